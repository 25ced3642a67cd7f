// Two groups read as two cases of the interval form (its readers, checks
// and messages) and combined by MOVER: what korvane-cli diff, its batch and
// the bindings share.
#pragma once

#include <string>

#include "analysis/TwoGroups.hpp"
#include "request/Case.hpp"

namespace korvane::request {

struct TwoGroupsOutcome {
  CaseOutcome First, Second;
  bool Ratio = false;
  analysis::TwoGroupsInterval Contrast;  // set when Error is empty
  // The refusal: a group's own message on one line after "First group: "
  // or "Second group: ", or the ratio's. Empty on success.
  std::string Error;

  bool Ok() const { return Error.empty(); }
};

// Each group is one computation of the interval form with the method (its
// level, correction, options, sides and tie model are the group's texts);
// the first group refused is named. A ratio whose second group leaves it
// undefined is refused, and so is a range of theta.
TwoGroupsOutcome ComputeTwoGroups(const CaseTexts& first, const CaseTexts& second, int methodIndex,
                                  bool ratio, Naming naming);

}  // namespace korvane::request
