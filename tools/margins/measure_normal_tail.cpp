// Measures the library's standard normal tail behind kNormalLibraryError,
// kNormalClosedFormMargin and the flat stretch (compute/Margins.hpp): 1 - Φ(z)
// against erfc in long double on an even grid of [-12, 12], and the double
// erfc the engine's estimate takes against the library; then the edge of
// the stretch where the library's tail is exactly 1/2.
//
//   measure_normal_tail [COUNT]   (default 2000000 points)
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Measure.hpp"
#include "compute/Margins.hpp"
#include "distrib/raw.hpp"

using namespace korvane;

int main(int argc, char** argv) {
  const margins::Options options = margins::ReadOptions(argc, argv, 2000000);
  long double worstLibrary = 0, worstAt = 0, worstDouble = 0, worstDoubleAt = 0;
  for (long i = 0; i <= options.count; ++i) {
    const long double z = -12 + 24 * static_cast<long double>(i) / static_cast<long double>(options.count);
    const long double library = raw::StandardNormalUpperTail(z);
    if (std::fabs(z) < interval::kFlatStretchZ) continue;
    const long double truth = 0.5L * std::erfc(z / std::numbers::sqrt2_v<long double>);
    if (std::fabs(library - truth) > worstLibrary) {
      worstLibrary = std::fabs(library - truth);
      worstAt = z;
    }
    const long double quick =
        0.5L * static_cast<long double>(std::erfc(static_cast<double>(z) / std::numbers::sqrt2));
    if (std::fabs(quick - library) > worstDouble) {
      worstDouble = std::fabs(quick - library);
      worstDoubleAt = z;
    }
  }
  std::printf("library against erfcl, |z| >= %.3Lg: largest %.3Lg at z = %.12Lg\n",
              interval::kFlatStretchZ, worstLibrary, worstAt);
  std::printf("  share of kNormalLibraryError %.3Lg (headroom %.2Lg), of kNormalClosedFormMargin / 2 %.3Lg\n",
              worstLibrary / interval::kNormalLibraryError, interval::kNormalLibraryError / worstLibrary,
              2 * worstLibrary / interval::kNormalClosedFormMargin);
  std::printf("double erfc against the library: largest %.3Lg at z = %.12Lg\n", worstDouble,
              worstDoubleAt);
  // The flat stretch: the largest z at which the library gives exactly 1/2,
  // by bisection between a z inside it and one outside.
  long double inside = 0, outside = 1e-3L;
  for (int i = 0; i < 200; ++i) {
    const long double mid = (inside + outside) / 2;
    (raw::StandardNormalUpperTail(mid) == 0.5L ? inside : outside) = mid;
  }
  std::printf("flat stretch: 1 - Φ(z) is exactly 1/2 for |z| up to %.6Lg (kFlatStretchZ %.6Lg); "
              "the true tail there is 1/2 - %.6Lg (kFlatStretchTail %.6Lg)\n",
              inside, interval::kFlatStretchZ,
              0.5L - 0.5L * std::erfc(inside / std::numbers::sqrt2_v<long double>),
              interval::kFlatStretchTail);
  const bool ok = worstLibrary <= interval::kNormalLibraryError && inside <= interval::kFlatStretchZ &&
                  inside * 3 <= interval::kNearFlatZ;
  return ok ? 0 : 1;
}
