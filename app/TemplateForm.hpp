// The worksheet: the program's main window, with the description, the notes
// box, the method and correction groups, the eight input fields and the
// Compute, Clear Data and Exit buttons.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/MessageService.hpp"
#include "worksheet/SavedInputsLocation.hpp"
#include "platform/BusyCursor.hpp"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QInputMethodEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

class LimitedTextEdit;
class TfrmTemplateResults;

// The selected method's code, rewritten by every selection; 3 (the
// Jeffreys-prior method) at start. The computation dispatches on it.
extern long double MethodCode;

inline constexpr int WorksheetFieldCount = 8;
inline constexpr int NotesMaxLength = 250;
inline constexpr int NotesShortHeight = 25;
inline constexpr int NotesTallHeight = 70;
// A description longer than this many characters gets a vertical scroll bar.
inline constexpr int DescriptionScrollLength = 550;

class TfrmTemplate : public QWidget {
  Q_OBJECT

 public:
  // savedInputs: where the saved-inputs file lives, chosen once at start-up
  // (a scratch folder in tests). Creating the window runs FormCreate.
  TfrmTemplate(MessageService& messages, SavedInputsLocation savedInputs,
               QWidget* parent = nullptr);
  ~TfrmTemplate() override;

  // Rows 1 to 8: txtInput1 ... txtInput7, txtinput8 and Label1 ... Label8.
  QLineEdit* Field(int k) const;
  QLabel* Caption(int k) const;
  // Selected item of RadioGroup1 (0 to 11) and of RadioGroup2 (0 "No", 1 "Yes").
  int MethodIndex() const;
  int CorrectionIndex() const;
  bool CorrectionEnabled() const;
  // Whether row k is shown in the worksheet's layout, also while the window
  // itself is hidden.
  bool FieldShown(int k) const;
  // The notes as the box displays them: one entry per displayed line, a
  // wrapped line counting as several, and an empty last line (the one Enter
  // has just started) left out. Empty notes have no line.
  std::vector<std::string> NotesLines() const;
  std::string NotesCaption() const;
  int InputFieldCount() const { return inputFieldCount_; }
  // The saved-inputs file, as the start-up check, Compute and Clear Data use it.
  std::string SavedInputsPath() const;
  MessageService& Messages() const { return messages_; }

  // The window that Compute shows its reports in.
  void SetResultsWindow(TfrmTemplateResults* results);
  TfrmTemplateResults* ResultsWindow() const { return results_; }

  // Commands, as the buttons and groups run them.
  void RadioGroup1Click();
  void btnclearDataClick();
  void ExitBtnClick();
  void cmdComputeClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The worksheet as the Compute command reads it.
  class CommandView;

  void BuildControls();
  void FormCreate();
  void LoadPreviousData();
  void FormShow();
  void DescripFldChange();
  void memoCommentsEnter();
  void memoCommentsKeyUp(int key);
  void memoCommentsExit();
  // The character handler and the key-release handler of every input field.
  bool FieldKeyPress(QLineEdit& field, const QKeyEvent& event);
  // Characters that an input method composes (dead keys, compose sequences)
  // arrive as a commit instead of key presses and pass the same rule.
  void FieldInputMethod(QInputMethodEvent& event);
  void FieldKeyUp(QLineEdit& field);
  void ShowRow(int k, bool shown);
  int NotesLineCount() const;

  MessageService& messages_;
  SavedInputsLocation savedInputs_;
  int inputFieldCount_ = 0;
  bool centered_ = false;
  TfrmTemplateResults* results_ = nullptr;
  // Held while a computation runs.
  std::optional<BusyCursor> busy_;

  QPlainTextEdit* DescripFld = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* lblComments = nullptr;
  LimitedTextEdit* memoComments = nullptr;
  QFrame* Panel1 = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* methodButtons_ = nullptr;
  QGroupBox* RadioGroup2 = nullptr;
  QButtonGroup* correctionButtons_ = nullptr;
  std::array<QLabel*, WorksheetFieldCount> labels_{};
  std::array<QLineEdit*, WorksheetFieldCount> fields_{};
  QFrame* pan1 = nullptr;
  QPushButton* cmdCompute = nullptr;
  QPushButton* btnclearData = nullptr;
  QPushButton* ExitBtn = nullptr;
};

}  // namespace korvane
