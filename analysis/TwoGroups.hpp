// Two groups: the difference p1 - p2 and the ratio p1 / p2 of two
// proportions, recovered from each group's own interval (the method of
// variance estimates recovery, MOVER).
//
// Each group's limits l and u are taken as what a variance estimate near
// the limit would have given: (p - l)^2 and (u - p)^2. The difference's
// lower limit recovers its variance from the first group's lower and the
// second group's upper side, and its upper limit from the other two sides:
//   L = p1 - p2 - sqrt((p1 - l1)^2 + (u2 - p2)^2),
//   U = p1 - p2 + sqrt((u1 - p1)^2 + (p2 - l2)^2)
// (Newcombe 1998, method 10, with Wilson's limits; Zou and Donner 2008 for
// any limits). The ratio's limits are the roots of the same recovery
// applied to p1 - theta p2 = 0 (Donner and Zou 2012, MOVER-R):
//   L = l1 (2 p1 - l1) / (p1 p2 + sqrt((p1 p2)^2 - l1 u2 (2 p1 - l1)(2 p2 - u2))),
//   U = (p1 p2 + sqrt((p1 p2)^2 - u1 l2 (2 p1 - u1)(2 p2 - l2))) / (l2 (2 p2 - l2)).
// L is written with its root moved into the denominator: the published
// form (p1 p2 - sqrt(...)) / (u2 (2 p2 - u2)) divides by 0 where u2 is
// 2 p2, and cancels where the root is close to p1 p2. With ties each
// group's estimate and limits are the tie average's, (S + T/2) / n and the
// engine's limits, so the construction carries over unchanged.
#pragma once

#include <string>

#include "analysis/Precision.hpp"
#include "compute/Interval.hpp"

namespace korvane::analysis {

struct TwoGroupsInterval {
  long double Estimate = 0;  // p1 - p2, or p1 / p2 (NaN for 0 / 0, +inf for p1 / 0)
  long double Lower = 0;
  long double Upper = 0;  // +inf for a ratio whose second group's lower limit is 0
};

// Each group as the engine gives it at the precision its limits were
// computed in: on the grid, limits that lie a bisection step from 0 or 1 are
// taken as 0 or 1 (the grid cannot tell them from the ends); in full, each
// limit as it is. An estimate outside its interval (as the equal-tailed
// Bayesian intervals leave 0 or 1 out) is replaced, for the recovery only
// (the centre and the variances), by the nearest point of the interval. The
// estimate is the difference of the groups' own estimates; the limits lie
// within [-1, 1].
TwoGroupsInterval MoverDifference(const IntervalResult& first, const IntervalResult& second,
                                  Precision precision = Precision::Grid);

// The message refusing a ratio, or empty: undefined where the second
// group's proportion and its upper limit are both 0 (every ratio fits).
std::string MoverRatioError(const IntervalResult& second, Precision precision = Precision::Grid);

// Expects what MoverRatioError accepts. The limits lie within [0, +inf].
TwoGroupsInterval MoverRatio(const IntervalResult& first, const IntervalResult& second,
                             Precision precision = Precision::Grid);

// Whether a group's grid interval, taken to the ends, lies at 0 or 1 on the
// far side of the group's own estimate: its upper limit a bisection step
// from 0 while the estimate is above 0 (3 successes in 10^8: every limit
// below 2^-20), or the mirror. The grid then says nothing of where the
// group lies, and the recovery needs its limits in full.
bool GridLimitsLeaveEstimateAtEnd(const IntervalResult& group);

}  // namespace korvane::analysis
