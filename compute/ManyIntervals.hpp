// Many intervals of one method, level and correction, as the Python module
// computes a column of counts: the engine's results bit for bit, with two
// shortcuts. Wald, Agresti-Coull and Wilson without ties take the grid point
// straight from their closed forms; every other pass is remembered by its
// counts, so a column whose counts repeat runs each distinct pass once.
#pragma once

#include <cstdint>

#include "compute/Interval.hpp"
#include "compute/IntervalEngine.hpp"

namespace korvane::interval {

/* NormalGrid: the limits of Wald, Agresti-Coull and Wilson without ties from
 * their closed forms, in double precision.
 *
 * Without ties the engine's pass takes ClosedFormBracket: the crossings of
 * the method's tail with t + M and t - M at the distances
 * NormalBracketQuantiles gives, solved in extended precision and widened by
 * kNormalQuantileWiden. Where no bisection midpoint (a multiple of 2^-20)
 * lies inside that bracket, the bracket decides all twenty steps, and the
 * limit is the middle of the grid cell of width 2^-20 that holds it. Here
 * the same two solutions are formed in double: every term is positive, so
 * each lies within 1e-13 (1 + |p|) of the engine's (a few hundred units of
 * 2^-53 at most), and the widening adds 1.001e-12 (1 + |p|). Both ends
 * widened by kNormalGridMargin (1 + |p|), a margin that covers both with
 * room, falling in one cell make that cell the engine's; an end near a
 * midpoint (a share of about 10^-5 of the counts), or anything unusual,
 * leaves the pass to the engine.
 */
inline constexpr double kNormalGridMargin = 4e-12;

class NormalGrid {
 public:
  // The settings' method, level, tail target and correction; counts ignored.
  explicit NormalGrid(const IntervalInputs& settings);

  // Whether the settings are Wald, Agresti-Coull or Wilson with a tail
  // target the closed-form bracket takes.
  bool Applies() const { return applies_; }

  // The engine's lower and upper limits for these counts and no ties, or
  // false where a pass is left to the engine. Counts as the checks accept
  // them: not negative, with a positive total below TotalLimit.
  bool Limits(std::int64_t successes, std::int64_t failures, long double& lower,
              long double& upper) const;

  // The unwidened ends of the engine's bracket for the pass with count x0
  // of the total n, as solved here: within 1e-13 (1 + |p|) of the
  // engine's before it widens them, or exactly its [0, 0] and [1, 1] where
  // a Wald tail is constant. False where the engine has no such bracket.
  bool Ends(double x0, double n, double& low, double& high) const;

 private:
  // The grid cell (0 to 2^20 - 1) of the pass with count x0, or -1.
  int Cell(double x0, double n) const;

  bool applies_ = false;
  bool score_ = false;       // Wilson; otherwise Wald or Agresti-Coull
  bool correction_ = false;  // the continuity correction
  double zBelow_ = 0, zAbove_ = 0;
  // Agresti-Coull: the shift z^2 / 2 and the added z^2; 0 for Wald.
  double shift_ = 0, added_ = 0;
};

// The engine's interval for many counts with the settings of one input:
// NormalGrid where it decides, otherwise each pass from the engine,
// remembered per thread by its counts (a pass is a function of the count,
// the ties and the total once the settings are fixed).
class SameSettings {
 public:
  // settings: an input the checks accepted (its counts are ignored).
  // expected: about how many intervals will be asked for, which sizes the
  // memory of passes.
  SameSettings(const IntervalInputs& settings, std::int64_t expected);

  // ComputeInterval of the settings with these counts, which the checks
  // accept. Safe to call from several threads at once.
  IntervalResult Compute(std::int64_t successes, std::int64_t failures, std::int64_t ties) const;

 private:
  long double Pass(std::int64_t x0, std::int64_t ties, std::int64_t n, bool failuresPass,
                   const MethodConstants& k) const;

  IntervalInputs settings_;
  NormalGrid grid_;
  std::uint64_t id_;
  int slotBits_;
};

}  // namespace korvane::interval
