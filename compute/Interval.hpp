// The interval engine: the tie-averaged tail probability of each method,
// bisected for the upper limit (successes) and the lower limit (failures).
#pragma once

#include <cstdint>
#include <optional>

namespace korvane {

struct IntervalInputs {
  std::int64_t Successes = 0;
  std::int64_t Failures = 0;
  std::int64_t Ties = 0;
  long double ConfidenceLevel = 0;
  long double MethodCode = 3;
  bool ContinuityCorrection = false;
  long double NominalSuccesses = 0;
  long double NominalSampleSize = 0;
  long double C1 = 0;
  long double C2 = 0;
  long double C3 = 0;
  long double PriorA = 0;
  long double PriorB = 0;
  // When set, the tail target of both passes in place of
  // (1 - ConfidenceLevel) / 2, taken as it stands: a one-sided bound at
  // level L is the limit of the passes run at 1 - L. Agresti-Coull's z
  // follows it.
  std::optional<long double> TailTarget;
};

struct IntervalResult {
  long double Lower = 0;
  long double Upper = 0;
  long double PointEstimate = 0;
};

// Totals from this one on are refused: the distribution library's range
// (its largest signed 32-bit integer), and every count the engine forms
// stays far from overflow below it.
inline constexpr long double TotalLimit = 2147483647.0L;

// Whether a positive prior parameter of the user-defined beta prior vanishes
// beside the total n where its count (successes for a, failures for b) is
// zero: prior + n rounds to n in extended precision, so the engine's shape
// (prior + n) - count is exactly 0. The method checks refuse such inputs,
// and the analyses count no interval for such an outcome.
inline bool PriorVanishes(long double prior, std::int64_t count, long double total) {
  return count == 0 && prior > 0 && prior + total == total;
}

// Expects inputs the Compute command has accepted: counts whole and not
// negative with a positive total, 0 < level < 1, method constants in range.
IntervalResult ComputeInterval(const IntervalInputs& inputs);

}  // namespace korvane
