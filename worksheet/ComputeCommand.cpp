#include "worksheet/ComputeCommand.hpp"

#include <stdexcept>

#include "common/Metrics_Papers.hpp"
#include "compute/Methods.hpp"
#include "compute/Report.hpp"
#include "worksheet/SavedInputs.hpp"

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

}  // namespace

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
