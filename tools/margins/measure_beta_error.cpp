// Measures BetaSumError (compute/Margins.hpp): how far the library's
// incomplete beta function lies from the true one. The yardstick is
// Boost.Math's long double ibeta, within a hundredth of the bound of mpmath's
// values at 60 digits (the ctest compute_library_beta_error).
//
//   measure_beta_error [COUNT [SEED]]   (default 20000 random points, seed 1)
//
// First the worst cases found, a small first shape beside a second one near
// 2^31 (a = 0.5, b = 1,856,826,628: Jeffreys or the prior (0.5, 0) with
// S = 0; a = 2.5, b = 1,978,388,152: the prior (0.5, 0) with S = 2), on a
// fine grid of points across their mass; then COUNT random shapes and
// points, the largest error per decade of shape sum; then COUNT / 20 small
// first shapes beside large second ones, 20 points each.
#include <boost/math/special_functions/beta.hpp>
#include <random>

#include "Measure.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"

using namespace korvane;

namespace {

void Measure(margins::Record& record, long double a, long double b, long double x) {
  const long double library = IncompleteBeta(x, a, b);
  const long double truth = boost::math::ibeta(a, b, x);
  record.Add(a + b, std::fabs(library - truth), interval::BetaSumError(a + b), margins::Case(a, b, x));
}

}  // namespace

int main(int argc, char** argv) {
  const margins::Options options = margins::ReadOptions(argc, argv, 20000);
  margins::Record worst;
  const long double shapes[][2] = {{0.5L, 1856826628.0L}, {2.5L, 1978388152.0L}};
  for (const auto& [a, b] : shapes) {
    for (int i = 1; i <= 4000; ++i) {  // x across 8 (a + 1) / b
      const long double x = static_cast<long double>(i) * (a + 1) / b / 500;
      Measure(worst, a, b, x);
      Measure(worst, b, a, 1 - x);
    }
  }
  int status = worst.Print("The worst cases found and their mirrors, 4000 points each:");

  std::mt19937_64 rng(options.seed);
  margins::Record record;
  for (long i = 0; i < options.count; ++i) {
    long double sa = 0, sb = 0;
    margins::DrawShapes(rng, sa, sb);
    Measure(record, sa, sb, margins::DrawPoint(rng, sa, sb));
  }
  std::printf("\n");
  status |= record.Print("Random shapes and points within six standard deviations:");

  // Where the worst case lies: a small first shape (a prior of 0, 1/2 or 1
  // plus a few successes) beside a second one near 2^31, each at points
  // across its mass (the library's log-gamma of the large shape carries an
  // absolute rounding error near 2^-64 times 4e10).
  margins::Record small;
  for (long i = 0; i < options.count / 20; ++i) {
    const long double sa = 0.5L * static_cast<long double>(1 + rng() % 12);
    const long double sb =
        std::floor(static_cast<long double>(std::uniform_real_distribution<double>(1e9, 2147483646.0)(rng)));
    for (int j = 0; j < 20; ++j) {
      const long double x = static_cast<long double>(std::uniform_real_distribution<double>(0.02, 8)(rng)) * sa / sb;
      Measure(small, sa, sb, x);
    }
  }
  std::printf("\n");
  status |= small.Print("A first shape of 0.5 to 6 beside a second one from 1e9 to 2^31 - 1:");
  return status;
}
