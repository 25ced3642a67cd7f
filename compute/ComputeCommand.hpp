// The Compute command: reads and checks the worksheet's fields, applies the
// method checks, saves the inputs, runs the computation and appends the
// report. Written against a small view of the worksheet so that it runs
// without a window; the worksheet implements the view.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageService.hpp"
#include "compute/Interval.hpp"

namespace korvane {

class WorksheetView {
 public:
  virtual ~WorksheetView() = default;

  // Input field k (1 to 8) and the label beside it.
  virtual std::string FieldText(int k) const = 0;
  virtual std::string LabelCaption(int k) const = 0;
  virtual bool FieldVisible(int k) const = 0;
  virtual void FocusField(int k) = 0;

  // The method group: selected item (0 to 11) and the MethodCode it set.
  virtual int MethodIndex() const = 0;
  virtual long double MethodCode() const = 0;

  // The continuity-correction group: enabled state and selected item
  // (0 "No", 1 "Yes").
  virtual bool CorrectionEnabled() const = 0;
  virtual int CorrectionIndex() const = 0;

  // The notes box, one string per line (UTF-8), and its label's caption.
  virtual std::vector<std::string> NotesLines() const = 0;
  virtual std::string NotesCaption() const = 0;

  // Where the saved-inputs file goes (see SavedInputsLocation), and making
  // its folder when the location asks for that (the user's state folder).
  virtual std::string SavedInputsPath() const = 0;
  virtual void MakeSavedInputsFolder() = 0;

  virtual void SetBusyCursor(bool busy) = 0;

  // The results window: whether its text holds no line, showing it with the
  // given caption while hiding the worksheet, and appending report lines.
  virtual bool ResultsEmpty() const = 0;
  virtual void ShowResults(const std::string& caption) = 0;
  virtual void AppendResults(const std::vector<std::string>& lines) = 0;
};

using IntervalComputation = std::function<IntervalResult(const IntervalInputs&)>;

// A method check's refusal: the message of its error box and the field
// (1 to 8) that gets the focus.
struct MethodRefusal {
  std::string Message;
  int FocusField = 1;
};

// The texts of the fields that the method checks compare with a bound, as
// typed (each one already accepted by the field reader).
struct TypedFields {
  std::optional<std::string> Level;
  std::optional<std::string> NominalSuccesses;
  std::optional<std::string> NominalSampleSize;
  std::optional<std::string> C3;

  // Keeps the text of the method field that fills member, when a bound
  // check compares it; any other field is not needed.
  void Set(long double IntervalInputs::*member, const std::string& text) {
    if (member == &IntervalInputs::NominalSuccesses) NominalSuccesses = text;
    if (member == &IntervalInputs::NominalSampleSize) NominalSampleSize = text;
    if (member == &IntervalInputs::C3) C3 = text;
  }
};

// Totals from this one on are refused: the distribution library's range
// (its largest signed 32-bit integer), and every count the engine forms
// stays far from overflow below it.
inline constexpr long double TotalLimit = 2147483647.0L;

// The total S + F + T: refused when it is zero (every method divides by it)
// or TotalLimit or more, with the focus in field 1.
std::optional<MethodRefusal> CheckSampleTotal(const IntervalInputs& in);

// Whether a positive prior parameter of the user-defined beta prior vanishes
// beside the total n where its count (successes for a, failures for b) is
// zero: prior + n rounds to n in extended precision, so the engine's shape
// (prior + n) - count is exactly 0. The method checks refuse such inputs.
bool PriorVanishes(long double prior, std::int64_t count, long double total);

// The checks that belong to the selected method, in their order, then the
// total (CheckSampleTotal), then the user-defined prior's shapes: a positive prior
// too small to change the total, where its count is zero, would leave a beta
// shape of exactly 0 (the engine forms prior + total - count in extended
// precision), and is refused with the focus in its field. All on inputs
// whose fields were all accepted. The tailored exact form's C3 is held
// against the tail target: (1 - level) / 2, or in.TailTarget where it is set
// (1 - level for a one-sided bound). A value
// equal to its bound passes. Where the texts a bound check needs are given,
// it compares the decimals as typed, exactly (level 0.99 with C3 0.005
// passes, though the doubles read from them do not meet); otherwise it
// compares the values in extended precision.
std::optional<MethodRefusal> CheckMethodInputs(int methodIndex, const IntervalInputs& in,
                                               const TypedFields& typed = {});

// Runs the command. A refused input shows its message through ui, puts the
// focus into its field and returns false with nothing saved, computed or
// reported. An accepted run saves the inputs, computes, shows the results
// window and appends the report, and returns true. A failure to save
// (EInOutError) or an exception from the computation propagates: no report
// is written, and the busy cursor is restored on every path.
bool RunComputeCommand(WorksheetView& sheet, MessageService& ui,
                       const IntervalComputation& compute);

}  // namespace korvane
