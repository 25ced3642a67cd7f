#include "request/TwoGroupsCase.hpp"

namespace korvane::request {

TwoGroupsOutcome ComputeTwoGroups(const CaseTexts& first, const CaseTexts& second, int methodIndex,
                                  bool ratio, Naming naming) {
  TwoGroupsOutcome outcome;
  outcome.Ratio = ratio;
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
  if (ratio) {
    outcome.Error = analysis::MoverRatioError(outcome.Second.Result);
    if (!outcome.Ok()) return outcome;
  }
  outcome.Contrast = ratio ? analysis::MoverRatio(outcome.First.Result, outcome.Second.Result)
                           : analysis::MoverDifference(outcome.First.Result, outcome.Second.Result);
  return outcome;
}

}  // namespace korvane::request
