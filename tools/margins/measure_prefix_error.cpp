// Measures PrefixError (compute/Margins.hpp): how far the library's prefix
// x^a (1-x)^b / B(a, b) lies from the true one, relative, against Boost.Math's
// long double ibeta_derivative times x (1-x), as a share of the bound the
// sums from the end entries use: PrefixError of the magnitude of the terms
// the prefix's logarithm adds up.
//
//   measure_prefix_error [COUNT [SEED]]   (default 20000, seed 1)
#include <boost/math/special_functions/beta.hpp>
#include <random>

#include "Measure.hpp"
#include "compute/Margins.hpp"
#include "distrib/raw.hpp"

using namespace korvane;

int main(int argc, char** argv) {
  const margins::Options options = margins::ReadOptions(argc, argv, 20000);
  std::mt19937_64 rng(options.seed);
  margins::Record record;
  for (long i = 0; i < options.count; ++i) {
    long double a = 0, b = 0;
    margins::DrawShapes(rng, a, b);
    const long double x = margins::DrawPoint(rng, a, b);
    const long double lnX = std::log(x), ln1mX = std::log1p(-x);
    const long double lgSum = raw::LnGamma(a + b), lgA = raw::LnGamma(a), lgB = raw::LnGamma(b);
    const long double library =
        std::exp(raw::IncompleteBetaLogPrefix(lnX, ln1mX, a, b, lgSum, lgA, lgB));
    const long double truth = boost::math::ibeta_derivative(a, b, x) * x * (1 - x);
    if (!(truth > 1e-300L)) continue;
    const long double logTerms = std::fabs(b * ln1mX) + std::fabs(a * lnX) + std::fabs(lgSum) +
                                 std::fabs(lgA) + std::fabs(lgB);
    record.Add(a + b, std::fabs(library / truth - 1), interval::PrefixError(logTerms),
               margins::Case(a, b, x));
  }
  return record.Print("The library's prefix, relative error, random shapes and points:");
}
