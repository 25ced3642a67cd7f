// The test that matches the interval: the p-values of p = p0 whose
// inversion gives the interval's limits.
//
// Each limit is where a pass's tail average (TailAverage, under the tie
// model) crosses the tail target. At p0 the same averages are the one-sided
// p-values: PUpper, the successes' pass at p0, is small when p0 lies above
// the data (the test of p >= p0 against p < p0, whose inversion is the upper
// limit); PLower, the failures' pass at 1 - p0, is small when p0 lies below
// them. The two-sided p-value is twice the smaller, at most 1. For the
// Bayesian methods these are posterior probabilities: PUpper that the
// proportion exceeds p0, PLower that it falls below p0. Each is a number in
// [0, 1] for every p0 strictly between 0 and 1: a tail below the range of
// a double prints as 0, and for a p0 below 2^-65, where 1 - p0 rounds to 1,
// PLower is taken through the mirror of each probability at p0 (the
// binomial tie model: each split's limit at 1).
//
// Consistency: p0 lies inside the two-sided interval at level L exactly
// when the two-sided p-value is at least 1 - L, up to the grid of the
// limits: a limit is the midpoint of the last bisection bracket, so the
// crossing lies within 2^-21 of it, and a p0 at least 2^-20 from a limit is
// decided as the interval decides it.
#pragma once

#include <string>

#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Interval.hpp"

namespace korvane::analysis {

struct TestResult {
  long double PValue = 1;  // the one for the sides: two-sided, PLower or PUpper
  long double PLower = 1;
  long double PUpper = 1;
};

// The message refusing p0, or empty: it must lie strictly between 0 and 1.
std::string NullProportionError(long double p0);

// Expects inputs the Compute command accepts, a level SidesLevelError
// accepts for the sides, and a p0 NullProportionError accepts. The tail
// target is that of the sides, as for the interval (Agresti-Coull's z and
// the tailored exact form's weight follow it).
TestResult TestProportion(IntervalInputs inputs, Sides sides, const IntervalTieModel& model,
                          long double p0);

}  // namespace korvane::analysis
