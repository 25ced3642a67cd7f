#include "request/Case.hpp"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "common/MessageService.hpp"
#include "common/Metrics_Papers.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"
#include "compute/Report.hpp"
#include "request/MethodChecks.hpp"

namespace korvane::request {

namespace {

// The worksheet's reading of one field (the reader, then the range check),
// with the refusal's message kept in error instead of shown.
template <typename T>
bool Take(const std::optional<T>& read, const MessageCollector& messages, T& value,
          std::string& error) {
  if (!read) {
    error = messages.Message;
    return false;
  }
  value = *read;
  return true;
}

// A value given to a script with no digit in it is missing: empty after its
// blanks are removed, ".", "-", "NA" (how statistics packages write a
// missing number). The worksheet's reader makes 0 of some of these, on
// purpose, for a person typing; a file's missing cell must not become a
// count of 0. The message names the field as the other messages do.
}  // namespace

std::string NoDigitError(std::string_view text, std::string_view caption) {
  return "INPUT ERROR\r(  " + std::string(caption) + "  " + std::string(text) +
         "  )\r\rThe value is missing: a number needs at least one digit.";
}

namespace {

bool Missing(std::string_view text, std::string_view caption, std::string& error) {
  if (text.find_first_of("0123456789") != std::string_view::npos) return false;
  if (text.find_first_not_of(' ') == std::string_view::npos)
    error = "INPUT ERROR\r\r(  " + std::string(caption) +
            "  )\r\rData have not been entered in this field.";
  else
    error = NoDigitError(text, caption);
  return true;
}

bool ReadValue(const std::string& text, std::string_view caption, RangeCheck check,
               long double& value, std::string& error) {
  if (Missing(text, caption, error)) return false;
  MessageCollector messages;
  return Take(ReadCheckedField(text, caption, check, messages), messages, value, error);
}

bool ReadOption(const CaseTexts& texts, MethodOption option, IntervalInputs& in,
                std::string& error) {
  const MethodField& field = OptionInfo(option);
  return ReadValue(*texts.Option(option), field.Caption, field.Check, in.*field.Member, error);
}

// From 2^53 on, a double no longer holds every whole number, and the
// refusal of a count would show the double it became (9223372036854775807
// as 9223372036854777856.000): the text as typed is shown instead.
void ShowCountAsTyped(std::string_view text, std::string_view caption, std::string& error) {
  MessageCollector scratch;
  const auto value = static_cast<double>(ReadFieldValue(text, caption, scratch));
  if (InputErrorFlag || !(std::fabs(value) >= 9007199254740992.0)) return;
  const std::string shown = "  " + FormatFixed(value, 3, 3) + "  )";
  const std::size_t at = error.find(shown);
  if (at != std::string::npos) error.replace(at + 2, shown.size() - 5, text);
}

bool ReadCommon(const CaseTexts& texts, IntervalInputs& in, std::string& error) {
  const std::array<const std::string*, 3> counts{&texts.Successes, &texts.Failures, &texts.Ties};
  const std::array<std::int64_t*, 3> targets{&in.Successes, &in.Failures, &in.Ties};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (Missing(*counts[k], CommonFieldCaptions[k], error)) return false;
    MessageCollector messages;
    if (!Take(ReadCountField(*counts[k], CommonFieldCaptions[k], messages), messages,
              *targets[k], error)) {
      ShowCountAsTyped(*counts[k], CommonFieldCaptions[k], error);
      return false;
    }
  }
  return ReadValue(texts.Level, CommonFieldCaptions[3], CheckOpenUnitInterval, in.ConfidenceLevel,
                   error);
}

std::string_view NameOf(MethodOption option, Naming naming) {
  const MethodField& field = OptionInfo(option);
  return naming == Naming::Flags ? field.CliOption : field.Column;
}

std::string MissingOptions(int method, const CaseTexts& texts, Naming naming) {
  std::vector<std::string_view> missing;
  for (MethodOption option : OptionsOfMethod(method))
    if (!texts.Option(option)) missing.push_back(NameOf(option, naming));
  if (missing.empty()) return {};
  return request::MissingOptionsError(method, missing);
}

// The worksheet's method checks, in its order, on accepted inputs; the
// bounds are compared on the values as typed.
std::string MethodCheckError(int method, const IntervalInputs& in, const CaseTexts& texts) {
  TypedFields typed;
  typed.Level = texts.Level;
  for (int k = 0; k < MethodOptionCount; ++k) {
    const auto option = static_cast<MethodOption>(k);
    if (texts.Option(option)) typed.Set(OptionInfo(option).Member, *texts.Option(option));
  }
  if (const auto refusal = CheckMethodInputs(method, in, typed)) return refusal->Message;
  if (const auto refusal = CheckPosteriorShapes(method, in)) return refusal->Message;
  return {};
}

// The case the method checks see: under the drop model, the case without
// its ties, whose interval is computed.
IntervalInputs AsModelled(IntervalInputs in, const std::optional<analysis::IntervalTieModel>& model) {
  if (model && model->Kind == analysis::TieModelKind::Drop) in.Ties = 0;
  return in;
}

std::string TotalError(const IntervalInputs& in) {
  if (const auto refusal = CheckSampleTotal(in)) return refusal->Message;
  return {};
}

}  // namespace

bool ReadLevel(const std::string& text, analysis::Sides sides, long double& level, std::string& error) {
  if (!ReadValue(text, CommonFieldCaptions[3], CheckOpenUnitInterval, level, error)) return false;
  error = analysis::SidesLevelError(sides, level);
  return error.empty();
}

namespace {

// Runs the engine on accepted inputs; a fault of the engine becomes the
// outcome's error, so that one case cannot end a batch or a comparison.
void Compute(CaseOutcome& outcome) {
  try {
    outcome.Result = analysis::OtherThanUniform(outcome.TieModel)
                         ? analysis::ComputeSidedWithTieModel(outcome.Inputs, outcome.Sides,
                                                              *outcome.TieModel)
                         : analysis::ComputeSided(outcome.Inputs, outcome.Sides, outcome.Precision);
  } catch (const std::exception& e) {
    outcome.Error = NotComputedMessage(outcome.MethodIndex, e);
    return;
  }
  if (outcome.Sides == analysis::Sides::Two)
    outcome.Warning = CrossedLimitsWarning(outcome.MethodIndex, outcome.Inputs, outcome.Result);
}

// A one-sided bound's tail target, set before the method checks so that
// the tailored exact form's C3 is held against it; ComputeSided sets the
// same value.
void SetTailTarget(IntervalInputs& in, analysis::Sides sides) {
  if (sides != analysis::Sides::Two) in.TailTarget = analysis::TailTargetFor(sides, in.ConfidenceLevel);
}

void SetMethod(CaseOutcome& outcome, int method, bool correction) {
  outcome.MethodIndex = method;
  outcome.Inputs.MethodCode = MethodAt(method).Code;
  outcome.Inputs.ContinuityCorrection = correction && MethodAt(method).CorrectionApplies;
  outcome.UsedOptions = OptionsOfMethod(method);
}

}  // namespace

const MethodField& OptionInfo(MethodOption option) {
  return MethodParameters.at(static_cast<std::size_t>(option)).Field();
}

int OptionMethod(MethodOption option) {
  return MethodParameters.at(static_cast<std::size_t>(option)).Method;
}

std::vector<MethodOption> OptionsOfMethod(int methodIndex) {
  std::vector<MethodOption> options;
  for (int k = 0; k < MethodOptionCount; ++k)
    if (MethodParameters[static_cast<std::size_t>(k)].Method == methodIndex)
      options.push_back(static_cast<MethodOption>(k));
  return options;
}

MethodOption OptionNamed(std::string_view column) {
  for (int k = 0; k < MethodOptionCount; ++k)
    if (OptionInfo(static_cast<MethodOption>(k)).Column == column)
      return static_cast<MethodOption>(k);
  throw std::invalid_argument("No method option is named \"" + std::string(column) + "\"");
}

CaseOutcome ComputeCase(const CaseTexts& texts, int methodIndex, Naming naming) {
  CaseOutcome outcome;
  SetMethod(outcome, methodIndex, texts.ContinuityCorrection);
  outcome.Sides = texts.Sides;
  outcome.TieModel = texts.TieModel;
  outcome.Precision = texts.Precision;

  if (texts.ContinuityCorrection && !MethodAt(methodIndex).CorrectionApplies) {
    outcome.Error = CorrectionRuleError(naming == Naming::Flags ? "--cc" : "cc", methodIndex);
    return outcome;
  }
  for (int k = 0; k < MethodOptionCount; ++k) {
    const auto option = static_cast<MethodOption>(k);
    if (texts.Option(option) && OptionMethod(option) != methodIndex) {
      outcome.Error = ForeignOptionError(NameOf(option, naming), OptionMethod(option), methodIndex);
      return outcome;
    }
  }
  outcome.Error = MissingOptions(methodIndex, texts, naming);
  if (!outcome.Ok()) return outcome;

  if (!ReadCommon(texts, outcome.Inputs, outcome.Error)) return outcome;
  outcome.Error = analysis::SidesLevelError(texts.Sides, outcome.Inputs.ConfidenceLevel);
  if (!outcome.Ok()) return outcome;
  SetTailTarget(outcome.Inputs, texts.Sides);
  for (MethodOption option : outcome.UsedOptions)
    if (!ReadOption(texts, option, outcome.Inputs, outcome.Error)) return outcome;
  outcome.InputsRead = true;
  // Drop's refusal of ties alone comes first: the checks of the case
  // without them would only find it empty.
  outcome.Error = TieModelCountsError(outcome.TieModel, outcome.Inputs);
  if (outcome.Ok())
    outcome.Error = MethodCheckError(methodIndex, AsModelled(outcome.Inputs, outcome.TieModel), texts);
  if (outcome.Ok()) outcome.Error = TotalError(outcome.Inputs);
  if (outcome.Ok()) Compute(outcome);
  return outcome;
}

std::vector<CaseOutcome> ComputeAllMethods(const CaseTexts& texts, std::string& wholeError) {
  GivenOptions given{};
  for (int k = 0; k < MethodOptionCount; ++k)
    given[static_cast<std::size_t>(k)] = texts.Options[static_cast<std::size_t>(k)].has_value();
  return ComputeMethods(texts, MethodsOfAll(given), wholeError);
}

std::vector<CaseOutcome> ComputeMethods(const CaseTexts& texts, const std::vector<int>& methods,
                                        std::string& wholeError) {
  wholeError.clear();
  IntervalInputs common;
  if (!ReadCommon(texts, common, wholeError)) return {};
  wholeError = analysis::SidesLevelError(texts.Sides, common.ConfidenceLevel);
  if (!wholeError.empty()) return {};
  SetTailTarget(common, texts.Sides);
  for (int k = 0; k < MethodOptionCount; ++k) {
    const auto option = static_cast<MethodOption>(k);
    if (texts.Option(option) && !ReadOption(texts, option, common, wholeError)) return {};
  }
  wholeError = TieModelCountsError(texts.TieModel, common);
  if (wholeError.empty()) wholeError = TotalError(common);
  if (!wholeError.empty()) return {};

  std::vector<CaseOutcome> outcomes;
  for (const int method : methods) {
    CaseOutcome outcome;
    outcome.Inputs = common;
    outcome.InputsRead = true;
    SetMethod(outcome, method, texts.ContinuityCorrection);
    outcome.Sides = texts.Sides;
    outcome.TieModel = texts.TieModel;
    outcome.Precision = texts.Precision;
    outcome.Error = MissingOptions(method, texts, Naming::Flags);
    if (!outcome.Ok()) outcome.UsedOptions.clear();  // nothing of them was given
    if (outcome.Ok()) outcome.Error = MethodCheckError(method, AsModelled(outcome.Inputs, outcome.TieModel), texts);
    if (outcome.Ok()) Compute(outcome);
    outcomes.push_back(outcome);
  }
  return outcomes;
}

std::vector<std::string> CaseReport(const CaseTexts& texts, const CaseOutcome& outcome) {
  ReportSnapshot snapshot;
  snapshot.MethodIndex = outcome.MethodIndex;
  snapshot.CorrectionEnabled = MethodAt(outcome.MethodIndex).CorrectionApplies;
  snapshot.CorrectionIndex = texts.ContinuityCorrection ? 1 : 0;
  const std::array<const std::string*, 4> common{&texts.Successes, &texts.Failures, &texts.Ties,
                                                 &texts.Level};
  for (std::size_t k = 0; k < common.size(); ++k)
    snapshot.VisibleFields.push_back({std::string(CommonFieldCaptions[k]), *common[k]});
  for (MethodOption option : OptionsOfMethod(outcome.MethodIndex))
    snapshot.VisibleFields.push_back(
        {std::string(OptionInfo(option).Caption), texts.Option(option).value_or("")});
  snapshot.NotesCaption = "User's Notes:";
  snapshot.ConfidenceLevel = outcome.Inputs.ConfidenceLevel;
  snapshot.Result = outcome.Result;
  snapshot.ResultsEmpty = true;
  return ReportLines(snapshot);
}

}  // namespace korvane::request
