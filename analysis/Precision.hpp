// Limits to the precision of a double on request. The grid (the default) is
// the engine's twenty bisection steps, which put every limit on an odd
// multiple of 2^-21. Full solves the same tie average against the same tail
// target until the crossing lies between two neighbouring doubles, and puts
// a limit exactly at 0 or 1 where the tie average at that end already meets
// the target. Rare-event limits (a lower limit of 2.5e-7 after 1 success in
// 10^5) are then given to their last digits rather than as 4.8e-7.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/Sides.hpp"
#include "compute/Interval.hpp"

namespace korvane::analysis {

enum class Precision { Grid, Full };

std::string_view PrecisionName(Precision precision);  // "grid", "full"
std::optional<Precision> ParsePrecision(std::string_view name);
// The message refusing an unknown name: "The precision is grid or full."
std::string PrecisionNameError(std::string_view name);

// The interval with both limits solved in full (see the header comment).
// The point estimate is the engine's. The engine's grid result is computed
// first and its last bracket taken as the start, so that where the tie
// average crosses the target more than once, full refines the crossing the
// grid found. Expects inputs the Compute command accepts; throws what the
// engine throws for them.
IntervalResult ComputeIntervalFull(const IntervalInputs& inputs);

// ComputeSided at the precision asked for: Grid is ComputeSided unchanged.
IntervalResult ComputeSided(IntervalInputs inputs, Sides sides, Precision precision);

// The solver under ComputeIntervalFull, open to other tie averages.
//
// signedGap(y) has the sign of "the crossing lies above y": for the upper
// limit the tie average at p = y minus the target, for the lower limit the
// target minus the failures' tie average at p = 1 - y. [lo, hi] is a start
// bracket (lo < hi, both in [0, 1]); it is widened where the gap's signs at
// its ends do not hold it. Returns 1 where signedGap(1) >= 0, 0 where
// signedGap(0) <= 0, otherwise the one of two neighbouring doubles around
// the crossing whose gap is smaller (a gap of exactly 0 returns its y).
// Bisection on the doubles' bit patterns, which halves the count of doubles
// in the bracket, alternates with secant steps (Illinois), and a step that
// leaves more than half of them forces a bisection: at most 3 x 64
// evaluations, usually a dozen. A NaN gap throws std::domain_error.
double SolveCrossing(const std::function<long double(double)>& signedGap, double lo, double hi);

// The largest amount by which the evaluated tie average of a pass may
// differ from the sum of every split's tail through the splits it counts
// as exactly 0 or 1 without evaluating them: this fraction of the target.
inline constexpr long double kSaturationShare = 0x1p-70L;

// The tie average of one pass as ComputeIntervalFull evaluates it: the
// mean over k = 0 to ties of the method's tail for the count x0 + k, from
// Boost.Math's long double incomplete beta and complementary error
// functions. upperPass: the successes' pass at p = y; otherwise the
// failures' pass at p = 1 - y, evaluated through the mirror of each
// probability so that a lower limit near 0 keeps its relative precision.
long double FullTieAverage(const IntervalInputs& inputs, bool upperPass, double y);

}  // namespace korvane::analysis
