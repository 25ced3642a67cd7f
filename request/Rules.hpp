// What every way in says the same way: method lookup by name, the rules
// among a method and its options, and the refusal texts of those rules.
// Each rule is one function with one message; the caller gives the names
// its users know the options by ("--c3" on the command line, "c3" in a
// batch file or a keyword argument).
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/TieModels.hpp"
#include "compute/Interval.hpp"

namespace korvane::request {

// The method name a method is given by on the command line, or all.
inline constexpr std::string_view AllMethods = "all";
// Index 0 to 11 of a method name; nullopt for an unknown one.
std::optional<int> FindMethod(std::string_view name);
std::string MethodNameList();  // "wald, agresti-coull, ..., user-beta"
// The names of the methods the standard continuity correction applies to,
// from the method table: "wald, agresti-coull and wilson".
std::string CorrectionMethodNames();
// Names joined by ", " and a last " and ".
std::string JoinNames(const std::vector<std::string_view>& names);

// The standard continuity correction, asked for by the given name, for a
// method it does not apply to.
std::string CorrectionRuleError(std::string_view correctionName, int methodIndex);

// Full precision solves the uniform tie average only: the refusal of a
// weighted or bounding tie model beside it.
inline constexpr const char* FullPrecisionTieModelError =
    "--precision full applies to the uniform tie model only: give one or the other.";
// The same refusal where precision is a keyword argument (Python, R).
inline constexpr const char* FullPrecisionTieModelArgumentError =
    "precision=\"full\" applies to the uniform tie model only: give one or the other.";
// The names a way in gives the interval's tie model and its theta by:
// "--tie-model" and "--tie-theta" on the command line, "tie_model" and
// "tie_theta" in a batch file or a keyword argument.
struct TieModelNames {
  std::string_view Model;
  std::string_view Theta;
};
inline constexpr TieModelNames TieModelFlags{"--tie-model", "--tie-theta"};
inline constexpr TieModelNames TieModelColumns{"tie_model", "tie_theta"};

// The interval's tie model from its texts as given (nullopt: not given).
// The theta is read by, and required by, binomial: one number, or a range
// "LO:HI" (the union of the intervals over it). Sets model (nullopt when
// neither text was given) and returns empty, or returns the refusal.
std::string ReadTieModel(const std::optional<std::string>& modelText,
                         const std::optional<std::string>& thetaText, TieModelNames names,
                         std::optional<analysis::IntervalTieModel>& model);
// The refusal of counts the model cannot use, or empty: drop with no
// successes and no failures.
std::string TieModelCountsError(const std::optional<analysis::IntervalTieModel>& model,
                                const IntervalInputs& in);

// An option given to a method other than the one method that reads it.
std::string ForeignOptionError(std::string_view optionName, int ownerIndex, int methodIndex);
// The options a method needs that were not given (names in the method
// table's order).
std::string MissingOptionsError(int methodIndex, const std::vector<std::string_view>& missing);

// The message for a fault of the engine on accepted inputs.
std::string NotComputedMessage(int methodIndex, const std::exception& failure);

// The warning for computed limits with the lower above the upper, or empty.
std::string CrossedLimitsWarning(int methodIndex, const IntervalInputs& in,
                                 const IntervalResult& result);

// Control characters (below 0x20, other than a tab) written as \xHH, so
// that text quoted in a message cannot move a terminal's cursor or end a
// line; the rest byte for byte.
std::string VisibleControls(std::string_view text);
// A message's carriage returns as line feeds (for standard error and
// exceptions), its other control characters as VisibleControls writes them.
std::string MessageLines(std::string_view message);
// A message on one line: every run of carriage returns becomes one blank,
// other control characters as VisibleControls writes them.
std::string MessageOneLine(std::string_view message);

}  // namespace korvane::request
