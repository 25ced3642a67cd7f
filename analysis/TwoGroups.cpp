#include "analysis/TwoGroups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::analysis {

namespace {

// The engine's grid limits are multiples of 2^-21 inside (0, 1): the
// bisection stops a step short of either end, so 2^-21 stands for 0 and
// 1 - 2^-21 for 1. Limits in full precision are exactly 0 or 1 where they
// are, and are taken as they are. An interval that leaves out its own estimate (the equal-tailed
// Bayesian ones after no success or no failure) recovers its variances from
// the nearest point of the interval instead.
struct Recovered {
  long double P, L, U;
};

constexpr long double kStep = 1.0L / (1 << 21);

Recovered Recover(const IntervalResult& group, Precision precision) {
  auto toEnds = [&](long double x) {
    if (precision == Precision::Full) return x;
    return x <= kStep ? 0 : x >= 1 - kStep ? 1 : x;
  };
  Recovered r{0, toEnds(group.Lower), toEnds(group.Upper)};
  r.P = std::clamp(group.PointEstimate, std::min(r.L, r.U), std::max(r.L, r.U));
  return r;
}

}  // namespace

bool GridLimitsLeaveEstimateAtEnd(const IntervalResult& group) {
  return (group.Upper <= kStep && group.PointEstimate > 0) ||
         (group.Lower >= 1 - kStep && group.PointEstimate < 1);
}

TwoGroupsInterval MoverDifference(const IntervalResult& first, const IntervalResult& second,
                                  Precision precision) {
  const Recovered g1 = Recover(first, precision), g2 = Recover(second, precision);
  TwoGroupsInterval d;
  d.Estimate = first.PointEstimate - second.PointEstimate;
  const long double centre = g1.P - g2.P;
  d.Lower = centre - std::hypot(g1.P - g1.L, g2.U - g2.P);
  d.Upper = centre + std::hypot(g1.U - g1.P, g2.P - g2.L);
  return d;
}

std::string MoverRatioError(const IntervalResult& second, Precision precision) {
  const Recovered g2 = Recover(second, precision);
  if (second.PointEstimate == 0 && g2.U == 0)
    return "The ratio is undefined: the second group's proportion and its upper limit are both 0.";
  return {};
}

TwoGroupsInterval MoverRatio(const IntervalResult& first, const IntervalResult& second,
                             Precision precision) {
  constexpr long double kInfinity = std::numeric_limits<long double>::infinity();
  const Recovered g1 = Recover(first, precision), g2 = Recover(second, precision);
  const long double p1 = g1.P, p2 = g2.P;
  const long double l1 = g1.L, u1 = g1.U, l2 = g2.L, u2 = g2.U;
  const long double b = p1 * p2;
  TwoGroupsInterval r;
  const long double e1 = first.PointEstimate, e2 = second.PointEstimate;
  r.Estimate = e2 > 0 ? e1 / e2 : e1 > 0 ? kInfinity : std::numeric_limits<long double>::quiet_NaN();

  // The lower root of u2 (2 p2 - u2) x^2 - 2 b x + l1 (2 p1 - l1) = 0. A
  // discriminant below 0 by rounding is 0.
  const long double cLower = l1 * (2 * p1 - l1);
  const long double rootLower = std::sqrt(std::max<long double>(0, b * b - cLower * u2 * (2 * p2 - u2)));
  r.Lower = cLower == 0 ? 0 : cLower / (b + rootLower);

  // The upper root of l2 (2 p2 - l2) x^2 - 2 b x + u1 (2 p1 - u1) = 0; with
  // l2 = 0 the second proportion may be as small as one likes, and the
  // ratio unbounded unless the first group's upper limit is 0.
  const long double aUpper = l2 * (2 * p2 - l2);
  const long double cUpper = u1 * (2 * p1 - u1);
  if (u1 == 0) {
    r.Upper = 0;
  } else if (aUpper <= 0) {
    r.Upper = kInfinity;
  } else {
    const long double rootUpper = std::sqrt(std::max<long double>(0, b * b - cUpper * aUpper));
    r.Upper = (b + rootUpper) / aUpper;
  }
  return r;
}

}  // namespace korvane::analysis
