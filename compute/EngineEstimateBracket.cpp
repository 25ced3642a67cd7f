// The engine: the bracket of a pass with ties, from Newton steps on the
// estimate of the tie average (the closed form without ties is in
// IntervalBracket.cpp).
#include "compute/IntervalEngine.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

/* EstimateBracket: midpoints decided by the fall of the true tie average.
 *
 * Domain: where every split's true tail falls with p: the beta families
 * (the exact family for a weight c in [0, 1], a mixture of two binomial
 * tails), Wald with a positive divisor, score with every centre x/n + A in
 * [0, 1]. Elsewhere, or where the Newton steps do not settle, the default
 * Bracket. For Wald and score the library's flat stretch around z = 0
 * (exactly 1/2) is the one place where it strays from the true tail by more
 * than kNormalLibraryError; the bracket's ends, and every midpoint it
 * decides, must have no split near it (NearFlatStretch).
 *
 * Newton steps on the estimate's normal quantile (nearly straight in p for a
 * mixture of tails), from CrossingGuess and kept inside the
 * bracket of the signs seen, find a point where the estimate is within half
 * the margin of the target, or a step too short to matter;
 * the bracket is that point widened until the estimate at its ends lies more
 * than the margin above and below the target. The margin at an end covers
 * the estimate's distance from the plain sum there (kEstimateMargin, or the
 * bound SumFromEnds gives) and, twice, the plain sum's distance from the
 * true average (BetaSumError): at a midpoint below the bracket the plain
 * sum is then above the true average at the bracket's lower end less that
 * distance, which is above the target.
 */
Bracket PassAverage::EstimateBracket(long double target) {
  long double library = 0;  // twice the plain sum's distance from the true average
  switch (k_.family) {
    case Family::Exact:
    case Family::Bayesian:
      if (k_.family == Family::Exact && !(k_.c >= 0 && k_.c <= 1)) return {};
      library = 2 * BetaSumError(Alpha(first_) + Beta(first_));
      break;
    case Family::Wald:
      if (!(k_.v > 0)) return {};
      library = 2 * kNormalLibraryError;
      break;
    case Family::Score: {
      const long double cFirst = x0_ / k_.n + k_.A;
      const long double cLast = (x0_ + static_cast<long double>(ties_)) / k_.n + k_.A;
      if (!(cFirst >= 0 && cLast <= 1)) return {};
      library = 2 * kNormalLibraryError;
      break;
    }
  }
  const long double margin = kEstimateMargin + library;
  const bool normal = !BetaFamily();

  long double lastStep = 0;  // the last Newton step, its end not evaluated
  const double targetQuantile = NormalUpperQuantile(static_cast<double>(target));
  long double lo = 0, hi = 1, p = CrossingGuess(target), slope = 0;
  if (!(p > 0 && p < 1)) p = 0.5L;
  bool settled = false;
  for (int step = 0; step < 80 && !settled; ++step) {
    const TieEstimate estimate = Estimate(p, true);
    slope = estimate.slope;
    const long double h = estimate.average - target;
    if (!std::isfinite(h)) return {};
    if (h > 0) {
      lo = p;
    } else {
      hi = p;
    }
    if (std::fabs(h) <= margin / 2 && slope < 0) {
      settled = true;
      break;
    }
    // Newton on the normal quantile of the average, which a mixture of
    // tails keeps much closer to straight than the average itself.
    long double next = (lo + hi) / 2;
    if (slope < 0) {
      next = p - h / slope;
      const long double q = h + target;
      const double u = NormalUpperQuantile(static_cast<double>(q));
      if (std::isfinite(u) && std::isfinite(targetQuantile) && q > 0 && q < 1) {
        const long double density =
            std::exp(-static_cast<long double>(u) * u / 2) * std::numbers::inv_sqrtpi_v<long double> /
            std::numbers::sqrt2_v<long double>;
        if (density > 0) next = p - (u - targetQuantile) * density / -slope;
      }
    }
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    if (next == p) break;
    // A Newton step this short leaves an error far below it: take its end
    // unevaluated and let the bracket's width cover that error.
    if (slope < 0 && std::fabs(next - p) < 1e-6L) {
      lastStep = std::fabs(next - p);
      p = next;
      settled = true;
      break;
    }
    p = next;
  }
  if (!settled) return {};

  // After a step s Newton's error is about C s^2, C = |g'' / 2g'|; 10^4 s^2
  // covers C up to a few thousand (the steepest tails, n near 10^6), and
  // the check below widens the bracket where it does not.
  long double width = std::max(3 * margin / -slope, 1e4L * lastStep * lastStep);
  for (int widen = 0; widen < 4; ++widen, width *= 8) {
    const Bracket bracket{p - width, p + width, normal};
    if (!(bracket.below > 0 && bracket.above < 1)) return {};
    if (normal && (NearFlatStretch(bracket.below) || NearFlatStretch(bracket.above))) return {};
    auto clears = [&](long double end, long double side) {
      const TieEstimate estimate = Estimate(end);
      return (estimate.average - target) * side > estimate.distance + library;
    };
    if (clears(bracket.below, 1) && clears(bracket.above, -1)) return bracket;
  }
  return {};
}

}  // namespace korvane::interval
