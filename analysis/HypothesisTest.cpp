#include "analysis/HypothesisTest.hpp"

#include <algorithm>

namespace korvane::analysis {

std::string NullProportionError(long double p0) {
  if (p0 > 0 && p0 < 1) return {};
  return "p0 must lie strictly between 0 and 1.";
}

TestResult TestProportion(IntervalInputs inputs, Sides sides, const IntervalTieModel& model,
                          long double p0) {
  if (sides != Sides::Two) inputs.TailTarget = TailTargetFor(sides, inputs.ConfidenceLevel);
  TestResult result;
  result.PUpper = TailAverage(inputs, model, Pass::Successes, p0);
  // The failures' proportion 1 - p0 is exact for p0 of 1/2 or more and on
  // the limits' grid; below that it rounds as the interval's 1 - q does.
  result.PLower = TailAverage(inputs, model, Pass::Failures, 1 - p0);
  switch (sides) {
    case Sides::Two: result.PValue = std::min(1.0L, 2 * std::min(result.PLower, result.PUpper)); break;
    case Sides::Lower: result.PValue = result.PLower; break;
    case Sides::Upper: result.PValue = result.PUpper; break;
  }
  return result;
}

}  // namespace korvane::analysis
