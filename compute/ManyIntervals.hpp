// Many intervals of one method, level and correction, as the Python module
// computes a column of counts: the engine's results bit for bit, with two
// shortcuts. Wald, Agresti-Coull and Wilson without ties take the grid point
// straight from their closed forms; every other pass is remembered by its
// counts, so a column whose counts repeat runs each distinct pass once.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "compute/Interval.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/Margins.hpp"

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
 * the same two solutions are formed in double. Both ends widened by
 * kNormalGridMargin (1 + |p|) (compute/Margins.hpp says why that covers
 * the engine's bracket) falling in one cell make that cell the engine's; an
 * end near a midpoint (about one interval in 2,500 at level 0.95, measured
 * by compute_many_intervals), or anything unusual, leaves the pass to the
 * engine.
 */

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
  // The same in double, where they are exact.
  bool Limits(std::int64_t successes, std::int64_t failures, double& lower,
              double& upper) const;

  // Limits and point estimates of count elements, written straight into
  // the caller's arrays, the same arithmetic in loops the processor can run
  // in vector registers. An element is taken where Limits decides it, its
  // counts are whole and not negative, its ties (none: ties is null) 0, its
  // total above 0 and below TotalLimit, with both counts above 0 where
  // bothCounts, and its limits do not cross; its point is PointWithoutTies.
  // Every other element gets NaN as its lower limit (upper and point
  // unspecified). True when every element was taken.
  bool Column(const double* successes, const double* failures, const double* ties,
              std::size_t count, bool bothCounts, double* lower, double* upper,
              double* point) const;

  // One element of Column, without vector registers.
  bool ColumnElement(double successes, double failures, double ties, bool bothCounts,
                     double& lower, double& upper, double& point) const;

  // The unwidened ends of the engine's bracket for the pass with count x0
  // of the total n, as solved here: within 1e-13 (1 + |p|) of the
  // engine's before it widens them, or exactly its [0, 0] and [1, 1] where
  // a Wald tail is constant. False where the engine has no such bracket.
  bool Ends(double x0, double n, double& low, double& high) const;

 private:
  // What the two passes of one total share.
  struct Total {
    double n = 0, perN = 0;    // n and 1/n
    double perV = 0;           // Wald: 1/v
    double z2n[2] = {0, 0};    // Wilson: z^2/n at each end
    double perDivisor[2] = {0, 0};  // Wilson: 1 / (1 + z^2/n)
  };
  Total TotalOf(double n) const;
  bool Ends(double x0, const Total& total, double& low, double& high) const;
  // The grid cell (0 to 2^20 - 1) of the pass with count x0, or -1.
  int Cell(double x0, const Total& total) const;

  bool applies_ = false;
  bool score_ = false;       // Wilson; otherwise Wald or Agresti-Coull
  bool correction_ = false;  // the continuity correction
  double z_[2] = {0, 0};  // the distances of the lower and the upper end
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

  // The same rounded to double, as the module stores it; true when the
  // limits do not cross.
  bool Compute(std::int64_t successes, std::int64_t failures, std::int64_t ties, double& lower,
               double& upper, double& point) const;

  // The engine's point estimate, as it forms it.
  static long double PointEstimate(std::int64_t successes, std::int64_t ties, std::int64_t total) {
    return (static_cast<long double>(successes) + static_cast<long double>(ties) / 2) /
           static_cast<long double>(total);
  }

 private:
  IntervalResult FromEngine(std::int64_t successes, std::int64_t failures, std::int64_t ties) const;
  long double Pass(std::int64_t x0, std::int64_t ties, std::int64_t n, bool failuresPass,
                   const MethodConstants& k) const;

  IntervalInputs settings_;
  NormalGrid grid_;
  std::uint64_t id_;
  int slotBits_;
};

// Every count below 2^31, so that the checks below are exact in double.
inline constexpr double kCountsBelow = 2147483648.0;

// Whether counts given as doubles pass every check of the counts: whole,
// not negative, a total above 0 and below TotalLimit, and with bothCounts
// (the beta(0,0) prior) successes and failures above 0; then the counts in
// counts. False leaves them to the checks, which say why or accept them.
inline bool PlainCounts(double successes, double failures, double ties, bool bothCounts,
                        std::int64_t counts[3]) {
  if (!(successes >= 0 && successes < kCountsBelow && failures >= 0 &&
        failures < kCountsBelow && ties >= 0 && ties < kCountsBelow))
    return false;
  counts[0] = static_cast<std::int64_t>(successes);
  counts[1] = static_cast<std::int64_t>(failures);
  counts[2] = static_cast<std::int64_t>(ties);
  if (static_cast<double>(counts[0]) != successes || static_cast<double>(counts[1]) != failures ||
      static_cast<double>(counts[2]) != ties)
    return false;
  const std::int64_t total = counts[0] + counts[1] + counts[2];
  if (total <= 0 || static_cast<long double>(total) >= TotalLimit) return false;
  return !(bothCounts && (counts[0] == 0 || counts[1] == 0));
}

// SameSettings::PointEstimate without ties, rounded to double, for whole
// counts with 0 <= successes <= total < 2^31: the quotient in double where
// that is the same number. With the quotient in [2^-j, 2^(1-j)), a double's
// ulp there is 2^(-j-52), and the quotient's distance from a midpoint of
// doubles is a nonzero multiple of 2^(-j-53) / total: at least 1/(2 total)
// of an ulp. Below a total of 2^11 that is more than the 2^-12 of an ulp by
// which long double's rounding can move it, so rounding it first to long
// double cannot carry it onto the midpoint, and both roundings agree.
inline double PointWithoutTies(double successes, double total) {
  if (total < 2048) return successes / total;
  return static_cast<double>(static_cast<long double>(successes) /
                             static_cast<long double>(total));
}

// ---------------------------------------------------------------------------
// The grid's arithmetic, inline for the loops over many counts.

namespace grid {
// The bisection's grid: twenty steps leave a cell of width 2^-20 and take
// its middle, an odd multiple of 2^-21.
inline constexpr double kCells = 1048576.0;  // 2^20
inline constexpr int kLastCell = 1048575;
inline constexpr double kHalfCell = 1.0 / 2097152;  // 2^-21

inline double MiddleOf(int cell) { return static_cast<double>(2 * cell + 1) * kHalfCell; }

// The cell K with K 2^-20 <= x < (K + 1) 2^-20, the first and last cells
// taking everything beyond them; x is not NaN. (Truncation is the floor of
// a number not negative, without a call for std::floor.)
inline int CellOf(double x) {
  x *= kCells;
  if (!(x > 0)) return 0;
  if (x >= kLastCell) return kLastCell;
  return static_cast<int>(x);
}
}  // namespace grid

inline NormalGrid::Total NormalGrid::TotalOf(double n) const {
  Total total;
  total.n = n;
  total.perN = 1 / n;
  if (score_) {
    for (int end = 0; end < 2; ++end) {
      total.z2n[end] = z_[end] * z_[end] * total.perN;
      total.perDivisor[end] = 1 / (1 + total.z2n[end]);
    }
  } else {
    total.perV = 1 / (n + added_);
  }
  return total;
}

inline bool NormalGrid::Ends(double x0, const Total& total, double& low, double& high) const {
  double p[2];
  if (score_) {
    if (correction_ && x0 == total.n) return false;
    const double c = (correction_ ? x0 + 0.5 : x0) * total.perN;
    const double spread = c * (1 - c) * total.perN;
    for (int end = 0; end < 2; ++end) {
      const double z2n = total.z2n[end];
      p[end] = (c + z2n / 2 + z_[end] * std::sqrt(spread + z2n * total.perN / 4)) *
               total.perDivisor[end];
    }
  } else {
    if (shift_ == 0 && (x0 == 0 || x0 == total.n)) {
      low = high = x0 == 0 ? 0 : 1;
      return true;
    }
    const double e = (x0 + shift_) * total.perV;
    const double r = e * (1 - e);
    if (!(r > 0 && e < 1)) return false;
    const double centre = correction_ ? e + 0.5 * total.perN : e;
    const double spread = std::sqrt(r * total.perV);
    for (int end = 0; end < 2; ++end) p[end] = centre + spread * z_[end];
  }
  low = p[0];
  high = p[1];
  return true;
}

inline int NormalGrid::Cell(double x0, const Total& total) const {
  double low = 0, high = 0;
  if (!Ends(x0, total, low, high)) return -1;
  const double lowEdge = low - kNormalGridMargin * (1 + std::fabs(low));
  const double highEdge = high + kNormalGridMargin * (1 + std::fabs(high));
  if (!(std::isfinite(lowEdge) && std::isfinite(highEdge))) return -1;
  const int cell = grid::CellOf(lowEdge);
  return cell == grid::CellOf(highEdge) ? cell : -1;
}

inline bool NormalGrid::Limits(std::int64_t successes, std::int64_t failures, double& lower,
                               double& upper) const {
  if (!applies_) return false;
  const Total total = TotalOf(static_cast<double>(successes + failures));
  const int up = Cell(static_cast<double>(successes), total);
  if (up < 0) return false;
  const int down = Cell(static_cast<double>(failures), total);
  if (down < 0) return false;
  upper = grid::MiddleOf(up);
  lower = 1 - grid::MiddleOf(down);  // exact: an odd multiple of 2^-21
  return true;
}

inline bool SameSettings::Compute(std::int64_t successes, std::int64_t failures,
                                  std::int64_t ties, double& lower, double& upper,
                                  double& point) const {
  if (ties == 0 && grid_.Limits(successes, failures, lower, upper)) {
    point = static_cast<double>(PointEstimate(successes, 0, successes + failures));
    return true;
  }
  const IntervalResult result = FromEngine(successes, failures, ties);
  lower = static_cast<double>(result.Lower);
  upper = static_cast<double>(result.Upper);
  point = static_cast<double>(result.PointEstimate);
  return !(result.Lower > result.Upper);
}

}  // namespace korvane::interval
