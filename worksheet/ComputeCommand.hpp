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
#include "request/MethodChecks.hpp"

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

// Runs the command. A refused input shows its message through ui, puts the
// focus into its field and returns false with nothing saved, computed or
// reported. An accepted run saves the inputs, computes, shows the results
// window and appends the report, and returns true. A failure to save
// (EInOutError) or an exception from the computation propagates: no report
// is written, and the busy cursor is restored on every path.
bool RunComputeCommand(WorksheetView& sheet, MessageService& ui,
                       const IntervalComputation& compute);

}  // namespace korvane
