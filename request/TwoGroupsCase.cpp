#include "request/TwoGroupsCase.hpp"

#include <exception>

namespace korvane::request {

namespace {

// The precision of a group's limits: full only where it was asked for and
// the uniform model computed it (the other models stay on the grid).
analysis::Precision LimitsPrecision(const CaseOutcome& group) {
  return analysis::OtherThanUniform(group.TieModel) ? analysis::Precision::Grid : group.Precision;
}

// The limits the recovery takes, and their precision. On the grid a group
// whose interval lies at 0 or 1 beyond its own estimate (every limit within
// 2^-21 of the end) leaves the contrast nothing to recover: then both
// groups' limits are solved in full for the recovery, the groups' reported
// limits staying the grid's. A fault of the full solution leaves the grid's.
analysis::Precision RecoveryLimits(const CaseOutcome& first, const CaseOutcome& second,
                                   IntervalResult& one, IntervalResult& two) {
  const analysis::Precision precision = LimitsPrecision(first);
  if (precision == analysis::Precision::Full || analysis::OtherThanUniform(first.TieModel) ||
      !(analysis::GridLimitsLeaveEstimateAtEnd(one) || analysis::GridLimitsLeaveEstimateAtEnd(two)))
    return precision;
  try {
    const IntervalResult fullOne = analysis::ComputeSided(first.Inputs, first.Sides, analysis::Precision::Full);
    const IntervalResult fullTwo =
        analysis::ComputeSided(second.Inputs, second.Sides, analysis::Precision::Full);
    one = fullOne;
    two = fullTwo;
    return analysis::Precision::Full;
  } catch (const std::exception&) {
    return precision;
  }
}

}  // namespace

TwoGroupsOutcome ComputeTwoGroups(const CaseTexts& first, const CaseTexts& second, int methodIndex,
                                  bool ratio, Naming naming) {
  TwoGroupsOutcome outcome;
  outcome.Ratio = ratio;
  // MOVER recovers the contrast from each group's one estimate; a range of
  // theta gives each group two.
  for (const CaseTexts* texts : {&first, &second})
    if (texts->TieModel && texts->TieModel->IsRange()) {
      outcome.Error = std::string(naming == Naming::Flags ? "--tie-theta" : "tie_theta") +
                      " takes one theta for two groups, not a range: the difference is built "
                      "from each group's one estimate.";
      return outcome;
    }
  auto group = [&](const CaseTexts& texts, CaseOutcome& into, const char* which) {
    into = ComputeCase(texts, methodIndex, naming);
    if (into.Ok()) return true;
    std::string reason = MessageOneLine(into.Error);
    reason.erase(0, reason.find_first_not_of(' '));
    reason.erase(reason.find_last_not_of(' ') + 1);
    outcome.Error = std::string(which) + " group: " + reason;
    return false;
  };
  if (!group(first, outcome.First, "First") || !group(second, outcome.Second, "Second")) return outcome;
  IntervalResult one = outcome.First.Result, two = outcome.Second.Result;
  const analysis::Precision precision = RecoveryLimits(outcome.First, outcome.Second, one, two);
  if (ratio) {
    outcome.Error = analysis::MoverRatioError(two, precision);
    if (!outcome.Ok()) return outcome;
  }
  outcome.Contrast = ratio ? analysis::MoverRatio(one, two, precision)
                           : analysis::MoverDifference(one, two, precision);
  return outcome;
}

}  // namespace korvane::request
