// Measures QuantileError and the normal quantile's error behind
// kNormalQuantileWiden (compute/Margins.hpp): Boost.Math's double-precision
// quantiles as the closed-form brackets call them (BetaUpperQuantile,
// NormalUpperQuantile) against Boost's long double inverses, relative in p.
//
//   measure_quantile_error [COUNT [SEED]]   (default 5000, seed 1)
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <numbers>
#include <random>

#include "Measure.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/Margins.hpp"

using namespace korvane;

int main(int argc, char** argv) {
  const margins::Options options = margins::ReadOptions(argc, argv, 5000);
  std::mt19937_64 rng(options.seed);
  margins::Record beta, normal;
  auto drawTarget = [&] { return margins::LogSpread(rng, std::log10(5e-12), std::log10(0.5)); };
  for (long i = 0; i < options.count; ++i) {
    long double a = 0, b = 0;
    margins::DrawShapes(rng, a, b);
    const double q = static_cast<double>(drawTarget());
    const double quick = interval::BetaUpperQuantile(static_cast<double>(a), static_cast<double>(b), q);
    long double exact = 0;
    try {
      exact = boost::math::ibetac_inv(a, b, static_cast<long double>(q));
    } catch (...) {
      continue;
    }
    if (!(exact > 1e-7L) || !std::isfinite(quick)) continue;
    beta.Add(a + b, std::fabs(quick / exact - 1), interval::QuantileError(a + b),
             margins::Case(a, b, q));
  }
  int status = beta.Print("Beta quantile in double, relative error in p:");
  for (long i = 0; i < 60 * options.count; ++i) {
    const double q = static_cast<double>(drawTarget());
    const double quick = interval::NormalUpperQuantile(q);
    const long double exact =
        std::numbers::sqrt2_v<long double> * boost::math::erfc_inv(2 * static_cast<long double>(q));
    normal.Add(1, std::fabs(quick / exact - 1), interval::kNormalQuantileWiden, margins::Case(0, 0, q));
  }
  std::printf("\n");
  status |= normal.Print("Normal quantile in double, relative error in z (a, b unused):");
  return status;
}
