#include "compute/ComputeCommand.hpp"

#include <stdexcept>

#include "common/ExactDecimal.hpp"
#include "common/Metrics_Papers.hpp"
#include "common/NumberFormat.hpp"
#include "common/SavedInputs.hpp"
#include "compute/Methods.hpp"
#include "compute/Report.hpp"

namespace korvane {

namespace {

// Sets the busy cursor for its lifetime, so that the default one comes back
// also when the computation raises.
class BusyCursor {
 public:
  explicit BusyCursor(WorksheetView& sheet) : sheet_(sheet) { sheet_.SetBusyCursor(true); }
  ~BusyCursor() { sheet_.SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  WorksheetView& sheet_;
};

class Command {
 public:
  Command(WorksheetView& sheet, MessageService& ui) : sheet_(sheet), ui_(ui) {}

  // Reads field k with the caption its label shows now; false (focus in the
  // field) when the text or, if a check is given, the value is refused.
  bool Read(int k, RangeCheck check, long double& value) {
    return Keep(ReadCheckedField(sheet_.FieldText(k), sheet_.LabelCaption(k), check, ui_), k,
                value);
  }

  bool ReadCount(int k, std::int64_t& count) {
    return Keep(ReadCountField(sheet_.FieldText(k), sheet_.LabelCaption(k), ui_), k, count);
  }

  bool Refuse(const std::string& message, int focusField) {
    ui_.Error(message);
    sheet_.FocusField(focusField);
    return false;
  }

 private:
  template <typename T>
  bool Keep(const std::optional<T>& read, int k, T& value) {
    if (!read) {
      sheet_.FocusField(k);
      return false;
    }
    value = *read;
    return true;
  }

  WorksheetView& sheet_;
  MessageService& ui_;
};

// The decimal a field's text stands for, when the text is given.
std::optional<ExactDecimal> Typed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ExactDecimal::FromFieldText(*text);
}

}  // namespace

bool PriorVanishes(long double prior, std::int64_t count, long double total) {
  return count == 0 && prior > 0 && prior + total == total;
}

std::optional<MethodRefusal> CheckSampleTotal(const IntervalInputs& in) {
  // Each count is below 2^63; their sum in extended precision cannot overflow.
  const long double total = static_cast<long double>(in.Successes) +
                            static_cast<long double>(in.Failures) +
                            static_cast<long double>(in.Ties);
  if (total == 0)
    return MethodRefusal{
        " The total number of observations (successes + failures + ties) must be greater than "
        "zero",
        1};
  if (total >= TotalLimit)
    return MethodRefusal{
        " The total number of observations (successes + failures + ties) must be less than "
        "2147483647",
        1};
  return std::nullopt;
}

std::optional<MethodRefusal> CheckMethodInputs(int methodIndex, const IntervalInputs& in,
                                               const TypedFields& typed) {
  const auto method = static_cast<MethodItem>(methodIndex);
  // The counts convert to extended precision exactly.
  const long double S = static_cast<long double>(in.Successes);
  const long double F = static_cast<long double>(in.Failures);
  const long double T = static_cast<long double>(in.Ties);
  if (method == MethodItem::BetaZeroZero && (in.Successes == 0 || in.Failures == 0))
    return MethodRefusal{
        " An uninformative, i.e., beta(0,0), prior cannot be used if the number of successes or "
        "number of failures is zero ",
        1};
  if (method == MethodItem::UserBeta && in.PriorA == 0 && in.Successes == 0)
    return MethodRefusal{
        " The user-specified value for the a parameter of the beta prior cannot be zero if the "
        "number of successes is zero ",
        5};
  if (method == MethodItem::UserBeta && in.PriorB == 0 && in.Failures == 0)
    return MethodRefusal{
        " The user-specified value for the b parameter of the beta prior cannot be zero if the "
        "number of failures is zero ",
        6};
  if (method == MethodItem::TailoredWald) {
    const auto nominalSuccesses = Typed(typed.NominalSuccesses);
    const auto nominalSampleSize = Typed(typed.NominalSampleSize);
    if (nominalSuccesses ? *nominalSuccesses < ExactDecimal(in.Successes)
                         : in.NominalSuccesses < S)
      return MethodRefusal{
          " The nominal successes must not be smaller than the number of successes", 5};
    if (nominalSuccesses && nominalSampleSize
            ? *nominalSampleSize <
                  ExactDecimal(in.Failures) + *nominalSuccesses + ExactDecimal(in.Ties)
            : in.NominalSampleSize < F + in.NominalSuccesses + T)
      return MethodRefusal{
          " The nominal sample size must be greater than or equal to the sum of the number of "
          "failures, number of ties, and nominal number of successes",
          6};
  }
  if (method == MethodItem::TailoredExact) {
    // C3 against the tail target: (1 - level) / 2, or the one the inputs
    // set (1 - level for a one-sided bound).
    const long double twoSided = (1 - in.ConfidenceLevel) / 2;
    const long double alpha = in.TailTarget ? *in.TailTarget : twoSided;
    const auto c3 = Typed(typed.C3);
    const auto level = Typed(typed.Level);
    bool below = in.C3 < alpha;
    if (c3 && level) {
      // C3 < (1 - level) / 2 exactly when 2 C3 + level < 1, and C3 < 1 - level
      // when C3 + level < 1.
      if (alpha == twoSided)
        below = *c3 + *c3 + *level < ExactDecimal(1);
      else if (alpha == 1 - in.ConfidenceLevel)
        below = *c3 + *level < ExactDecimal(1);
    }
    if (below)
      return MethodRefusal{" c3 must be greater than alpha ( " + FormatFixed(alpha, 3, 1) +
                               " ) for the specified confidence level",
                           5};
  }
  if (auto refusal = CheckSampleTotal(in)) return refusal;
  if (method == MethodItem::UserBeta) {
    // The engine's shapes are prior + count and (prior + n) - count. Where a
    // count is zero and the prior vanishes beside n, the second is exactly 0.
    const long double n = S + F + T;  // exact: below TotalLimit
    struct Side {
      std::int64_t count;
      long double prior;
      const char* parameter;
      const char* counted;
      int field;
    };
    for (const Side& side : {Side{in.Successes, in.PriorA, "a", "successes", 5},
                             Side{in.Failures, in.PriorB, "b", "failures", 6}})
      if (PriorVanishes(side.prior, side.count, n))
        return MethodRefusal{std::string(" The user-specified value for the ") + side.parameter +
                                 " parameter of the beta prior is too small to count beside the "
                                 "total number of observations; with no " +
                                 side.counted + " it must be more than the total times 5.43e-20",
                             side.field};
  }
  return std::nullopt;
}

bool RunComputeCommand(WorksheetView& sheet, MessageService& ui,
                       const IntervalComputation& compute) {
  const int method = sheet.MethodIndex();
  if (method < 0 || method >= MethodCount)
    throw std::logic_error("No interval method is selected (item " + std::to_string(method) +
                           ")");
  Command command(sheet, ui);
  IntervalInputs in;
  in.MethodCode = sheet.MethodCode();
  in.ContinuityCorrection = sheet.CorrectionIndex() == 1;

  if (!command.ReadCount(1, in.Successes)) return false;
  if (!command.ReadCount(2, in.Failures)) return false;
  if (!command.ReadCount(3, in.Ties)) return false;
  if (!command.Read(4, CheckOpenUnitInterval, in.ConfidenceLevel)) return false;

  // The method's own fields, by the selected item and not by what is shown.
  TypedFields typed;
  typed.Level = sheet.FieldText(4);
  const MethodInfo& info = MethodAt(method);
  for (int row = 0; row < ExtraFieldCount; ++row) {
    const MethodField& field = info.Fields[static_cast<std::size_t>(row)];
    if (!field.Used()) continue;
    if (!command.Read(FirstExtraField + row, field.Check, in.*field.Member)) return false;
    typed.Set(field.Member, sheet.FieldText(FirstExtraField + row));
  }

  if (const auto refusal = CheckMethodInputs(method, in, typed))
    return command.Refuse(refusal->Message, refusal->FocusField);

  FieldTexts texts;
  for (int k = 1; k <= SavedFieldCount; ++k) texts[static_cast<std::size_t>(k - 1)] = sheet.FieldText(k);
  sheet.MakeSavedInputsFolder();
  SaveCurrentData(sheet.SavedInputsPath(), texts);

  IntervalResult result;
  {
    BusyCursor busy(sheet);
    result = compute(in);
    sheet.ShowResults("Results viewer: " + ProgramTitle);
  }

  ReportSnapshot snapshot;
  snapshot.MethodIndex = method;
  snapshot.CorrectionEnabled = sheet.CorrectionEnabled();
  snapshot.CorrectionIndex = sheet.CorrectionIndex();
  for (int k = 1; k <= SavedFieldCount; ++k)
    if (sheet.FieldVisible(k)) snapshot.VisibleFields.push_back({sheet.LabelCaption(k), sheet.FieldText(k)});
  snapshot.NotesLines = sheet.NotesLines();
  snapshot.NotesCaption = sheet.NotesCaption();
  snapshot.ConfidenceLevel = in.ConfidenceLevel;
  snapshot.Result = result;
  snapshot.ResultsEmpty = sheet.ResultsEmpty();
  sheet.AppendResults(ReportLines(snapshot));
  return true;
}

}  // namespace korvane
