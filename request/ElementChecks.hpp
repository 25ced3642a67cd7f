// The checks of one element of korvane.interval: the worksheet's range
// checks and method checks (the total among them) in korvane-cli's order,
// applied to the numbers given instead of to field texts.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"

namespace korvane::request {

// One element's numbers as given. Fields holds the values of the method's
// extra fields (rows 5 to 7 of the method table); unused rows are ignored.
struct ElementValues {
  double Successes = 0;
  double Failures = 0;
  double Ties = 0;
  double Level = 0;
  bool ContinuityCorrection = false;
  std::array<double, ExtraFieldCount> Fields{};
};

// Fills inputs and returns an empty text when the element passes; otherwise
// returns the refusal in the worksheet's words, lines separated by carriage
// returns. A NaN is a missing value, refused as the worksheet's reader
// refuses an empty field; an infinity as korvane-cli refuses the text
// "inf", a value with no digit (NoDigitError). A one-sided level must also lie
// above one half. The method checks compare a bound with the shortest
// decimal of each value, as the worksheet compares the decimals typed
// (level 0.99 with c3 0.005 passes). With a tie model, its refusal of the
// counts comes before the method checks, which under drop see the case
// without its ties, as korvane-cli checks it. Safe to call from any thread.
std::string CheckElement(int methodIndex, analysis::Sides sides, const ElementValues& values,
                         IntervalInputs& inputs,
                         const std::optional<analysis::IntervalTieModel>& model = std::nullopt);

}  // namespace korvane::request
