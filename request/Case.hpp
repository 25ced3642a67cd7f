// One computation as the user gave it (texts), read and checked with the
// worksheet's reader, range checks, captions and method checks, so that a
// refusal carries the worksheet's own message: a korvane-cli invocation or
// one row of its batch file.
#pragma once

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "request/MethodLists.hpp"
#include "request/Rules.hpp"

namespace korvane::request {

// The method options: every extra field of the method table, in the
// table's order; the value is the position in MethodParameters.
enum class MethodOption : int {};
inline constexpr int MethodOptionCount = MethodParameterCount;

const MethodField& OptionInfo(MethodOption option);
// Item index of the one method that reads the option.
int OptionMethod(MethodOption option);
std::vector<MethodOption> OptionsOfMethod(int methodIndex);
// The option of a batch column ("c1"); std::invalid_argument for a name
// that is none.
MethodOption OptionNamed(std::string_view column);

// The inputs of one computation as given. Ties and level carry their
// defaults; a method option that was not given is empty.
struct CaseTexts {
  std::string Successes;
  std::string Failures;
  std::string Ties = "0";
  std::string Level = "0.95";
  bool ContinuityCorrection = false;
  // A one-sided bound takes the passes at the tail target 1 - level.
  analysis::Sides Sides = analysis::Sides::Two;
  std::array<std::optional<std::string>, MethodOptionCount> Options;
  // The limits on the engine's grid, or solved in full.
  analysis::Precision Precision = analysis::Precision::Grid;
  // How the interval weighs the splits of the ties, when one was asked for;
  // without it the uniform average, and the output does not name a model.
  std::optional<analysis::IntervalTieModel> TieModel = std::nullopt;

  const std::optional<std::string>& Option(MethodOption o) const {
    return Options[static_cast<std::size_t>(o)];
  }
  std::optional<std::string>& Option(MethodOption o) { return Options[static_cast<std::size_t>(o)]; }
};

// How options are named in messages: "--c1" on the command line, "c1" in a
// batch file.
enum class Naming { Flags, Columns };

// The outcome for one method. Error holds the refusal in the worksheet's
// words (lines separated by carriage returns), or is empty on success.
struct CaseOutcome {
  int MethodIndex = 0;
  bool InputsRead = false;  // Inputs holds the accepted common inputs
  IntervalInputs Inputs;
  std::vector<MethodOption> UsedOptions;
  analysis::Sides Sides = analysis::Sides::Two;
  std::optional<analysis::IntervalTieModel> TieModel;  // as in CaseTexts
  analysis::Precision Precision = analysis::Precision::Grid;
  IntervalResult Result;  // for one side, the open end is exactly 0 or 1
  std::string Error;
  // Set when the computed limits cross (lower above upper), naming the
  // cause. The numbers stand: the method defines them so.
  std::string Warning;

  bool Ok() const { return Error.empty(); }
};

// The refusal of a value given with no digit in it ("inf", "NA", "-"): a
// missing value, as every way in says it, with the text as the caller
// wrote it (Python's inf, R's Inf).
std::string NoDigitError(std::string_view text, std::string_view caption);

// A level read and checked as a computation's level is, for the sides:
// false with the refusal (the worksheet's words) in error.
bool ReadLevel(const std::string& text, analysis::Sides sides, long double& level,
               std::string& error);

// One method: first the command-line rules (options required by and only by
// their method, the continuity correction where it applies), then the
// worksheet's order: the four common fields, the method's fields, the
// method checks, the total. Computes when everything passed.
CaseOutcome ComputeCase(const CaseTexts& texts, int methodIndex, Naming naming);

// Several methods, in the order given. The common fields, every method
// option given and the total are checked first, and a refusal there refuses
// the whole command (returned in wholeError). Then each method gets its row:
// a method whose options were not all given, or that its method checks
// refuse, carries the message in its row instead of numbers.
std::vector<CaseOutcome> ComputeMethods(const CaseTexts& texts, const std::vector<int>& methods,
                                        std::string& wholeError);
// The methods all stands for with the options given (MethodsOfAll), as
// ComputeMethods computes them.
std::vector<CaseOutcome> ComputeAllMethods(const CaseTexts& texts, std::string& wholeError);

// The worksheet's report for an accepted single-method outcome: the input
// lines from the captions and the texts as given, first report of a run.
std::vector<std::string> CaseReport(const CaseTexts& texts, const CaseOutcome& outcome);

}  // namespace korvane::request
