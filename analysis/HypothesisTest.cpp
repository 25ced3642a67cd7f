#include "analysis/HypothesisTest.hpp"

#include <algorithm>

#include "analysis/Precision.hpp"

namespace korvane::analysis {

std::string NullProportionError(long double p0) {
  if (p0 > 0 && p0 < 1) return {};
  return "p0 must lie strictly between 0 and 1.";
}

namespace {

// The failures' tail average at 1 - p0 for a p0 whose 1 - p0 rounds to 1.
// The uniform and bound models evaluate it through the mirror (the bound's
// failures' pass is the split with every tie a failure); the binomial
// model takes each split's limit at 1 (see TailAverage); drop is the
// case without its ties.
long double FailuresTailNextToOne(const IntervalInputs& inputs, const IntervalTieModel& model,
                                  long double p0) {
  switch (model.Kind) {
    case TieModelKind::Uniform: return FullTieAverage(inputs, false, static_cast<double>(p0));
    case TieModelKind::Bound: {
      IntervalInputs split = inputs;
      split.Failures += inputs.Ties;
      split.Ties = 0;
      return FullTieAverage(split, false, static_cast<double>(p0));
    }
    case TieModelKind::Drop: {
      IntervalInputs kept = inputs;
      kept.Ties = 0;
      return FullTieAverage(kept, false, static_cast<double>(p0));
    }
    case TieModelKind::Binomial: break;
  }
  return TailAverage(inputs, model, Pass::Failures, 1);
}

}  // namespace

TestResult TestProportion(IntervalInputs inputs, Sides sides, const IntervalTieModel& model,
                          long double p0) {
  if (sides != Sides::Two) inputs.TailTarget = TailTargetFor(sides, inputs.ConfidenceLevel);
  TestResult result;
  result.PUpper = TailAverage(inputs, model, Pass::Successes, p0);
  // The failures' proportion 1 - p0 is exact for p0 of 1/2 or more and on
  // the limits' grid; below that it rounds as the interval's 1 - q does.
  // Below 2^-65 it rounds to 1, the end of the support, where nothing of p0
  // is left: there the failures' pass is taken through the mirror of each
  // probability at p0 itself, as full precision takes a lower limit.
  if (1 - p0 < 1) {
    result.PLower = TailAverage(inputs, model, Pass::Failures, 1 - p0);
  } else {
    result.PLower = FailuresTailNextToOne(inputs, model, p0);
  }
  switch (sides) {
    case Sides::Two: result.PValue = std::min(1.0L, 2 * std::min(result.PLower, result.PUpper)); break;
    case Sides::Lower: result.PValue = result.PLower; break;
    case Sides::Upper: result.PValue = result.PUpper; break;
  }
  return result;
}

}  // namespace korvane::analysis
