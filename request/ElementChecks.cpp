#include "request/ElementChecks.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/MessageService.hpp"
#include "common/Metrics_Papers.hpp"
#include "common/NumberFormat.hpp"
#include "request/Case.hpp"
#include "request/MethodChecks.hpp"

namespace korvane::request {

namespace {

// The reader's refusal of a value no field text can hold: NaN is a missing
// value, refused as an empty field; an infinity as the text "inf" is in a
// batch cell or on korvane-cli's command line, a number with no digit. The
// reader sets the process-wide error flag, so calls from several threads
// take turns.
std::string NotANumber(double value, std::string_view caption) {
  if (std::isinf(value)) return NoDigitError(value > 0 ? "inf" : "-inf", caption);
  static std::mutex reader;
  const std::lock_guard<std::mutex> lock(reader);
  MessageCollector messages;
  ReadFieldValue(std::isnan(value) ? "" : value > 0 ? "inf" : "-inf", caption, messages);
  return messages.Message;
}

// The worksheet's reading of one field whose value is already a number:
// refused when it is not finite, then the range check when there is one.
bool Accept(double value, std::string_view caption, RangeCheck check, std::string& error) {
  if (!std::isfinite(value)) {
    error = NotANumber(value, caption);
    return false;
  }
  MessageCollector messages;
  if (check != nullptr && !check(caption, value, messages)) {
    error = messages.Message;
    return false;
  }
  return true;
}

}  // namespace

std::string CheckElement(int method, analysis::Sides sides, const ElementValues& values,
                         IntervalInputs& in,
                         const std::optional<analysis::IntervalTieModel>& model) {
  std::string error;
  const std::array<double, 3> counts{values.Successes, values.Failures, values.Ties};
  const std::array<std::int64_t*, 3> targets{&in.Successes, &in.Failures, &in.Ties};
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (!Accept(counts[k], CommonFieldCaptions[k], CheckCountValue, error)) return error;
    *targets[k] = static_cast<std::int64_t>(counts[k]);  // whole and below 2^63 after the check
  }
  if (!Accept(values.Level, CommonFieldCaptions[3], CheckOpenUnitInterval, error)) return error;
  in.ConfidenceLevel = values.Level;
  if (sides != analysis::Sides::Two) {
    error = analysis::SidesLevelError(sides, in.ConfidenceLevel);
    if (!error.empty()) return error;
    // The method checks hold the tailored exact form's C3 against it.
    in.TailTarget = analysis::TailTargetFor(sides, in.ConfidenceLevel);
  }
  const MethodInfo& info = MethodAt(method);
  in.MethodCode = info.Code;
  in.ContinuityCorrection = values.ContinuityCorrection && info.CorrectionApplies;

  TypedFields typed;
  typed.Level = ShortestFixed(values.Level);
  for (std::size_t row = 0; row < info.Fields.size(); ++row) {
    const MethodField& field = info.Fields[row];
    if (!field.Used()) continue;
    const double value = values.Fields[row];
    if (!Accept(value, field.Caption, field.Check, error)) return error;
    in.*field.Member = value;
    typed.Set(field.Member, ShortestFixed(value));
  }
  error = TieModelCountsError(model, in);
  if (!error.empty()) return error;
  IntervalInputs modelled = in;
  if (model && model->Kind == analysis::TieModelKind::Drop) modelled.Ties = 0;
  if (const auto refusal = CheckMethodInputs(method, modelled, typed)) return refusal->Message;
  if (const auto refusal = CheckPosteriorShapes(method, modelled)) return refusal->Message;
  if (const auto refusal = CheckSampleTotal(in)) return refusal->Message;
  return {};
}

}  // namespace korvane::request
