#include "app/TemplateForm.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "app/LimitedTextEdit.hpp"
#include "common/Metrics_Papers.hpp"
#include "common/ProgramTexts.hpp"
#include "worksheet/SavedInputs.hpp"
#include "worksheet/ComputeCommand.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "platform/Application.hpp"
#include "results/TemplateResults.hpp"

namespace korvane {

long double MethodCode = MethodOf(DefaultMethod).Code;

namespace {

constexpr std::array<int, 7> LabelWidths{281, 305, 297, 305, 297, 313, 305};

constexpr int NotesTop = 86;
constexpr int NotesWidth = 666;
// Longest field text the key-release rule lets stand.
constexpr int FieldMaxLength = 6;

// The worksheet's sans face at a pixel size; Liberation Sans keeps the
// widths the layout was drawn for.
QFont SansFont(int pixels, bool bold) {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QFont CourierFont(int pixels) {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(pixels);
  return font;
}

QString FromStd(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFrame* MakePanel(QWidget* parent, const char* name, QRect geometry, QFrame::Shadow shadow) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setGeometry(geometry);
  panel->setFrameStyle(QFrame::Panel | shadow);
  panel->setLineWidth(1);
  return panel;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        QRect geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(geometry);
  button->setFont(SansFont(13, true));
  // Enter presses the button that has the focus, as Space does and as in
  // the results window. The worksheet is no dialog, so there is no default
  // button that Enter in a field would press.
  button->setAutoDefault(true);
  return button;
}

// Lays out the radio items of a group in one column, spread evenly below
// the group's title.
void ArrangeItems(QGroupBox* group, const std::vector<QRadioButton*>& items) {
  constexpr int top = 18;
  constexpr int left = 8;
  const int height = (group->height() - top - 4) / static_cast<int>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i]->setGeometry(left, top + static_cast<int>(i) * height, group->width() - 2 * left,
                          height);
}

// A radio group with one exclusive item per caption, laid out in one
// column: item i is named "<name>_i" and has id i in buttons. The window
// watches each item's events (tab focus lands on the selected item).
QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, const QString& title, QRect geometry,
                          const QStringList& captions, QObject* watcher, QButtonGroup*& buttons) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(QLatin1String(name));
  group->setGeometry(geometry);
  buttons = new QButtonGroup(watcher);
  buttons->setExclusive(true);
  std::vector<QRadioButton*> items;
  for (int i = 0; i < captions.size(); ++i) {
    auto* item = new QRadioButton(captions.at(i), group);
    item->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
    buttons->addButton(item, i);
    item->installEventFilter(watcher);
    items.push_back(item);
  }
  ArrangeItems(group, items);
  return group;
}

// Runs each typed character through the numeric rule; changed tells
// whether any of them was replaced or refused.
QString FilterTypedText(const QString& typed, MessageService& messages, bool& changed) {
  QString passed;
  changed = false;
  for (const char32_t character : typed.toUcs4()) {
    const char32_t result = FilterNumericKey(character, messages);
    if (result != character) changed = true;
    if (result != U'\0') passed.append(QString::fromUcs4(&result, 1));
  }
  return passed;
}

}  // namespace

TfrmTemplate::TfrmTemplate(MessageService& messages, SavedInputsLocation savedInputs,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), messages_(messages), savedInputs_(std::move(savedInputs)) {
  BuildControls();
  FormCreate();
}

TfrmTemplate::~TfrmTemplate() = default;

void TfrmTemplate::BuildControls() {
  setObjectName(QStringLiteral("frmTemplate"));
  // Fixed single border: title bar with system menu, minimise and close,
  // no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(792, 573);
  setFont(SansFont(13, false));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  DescripFld = new QPlainTextEdit(this);
  DescripFld->setObjectName(QStringLiteral("DescripFld"));
  DescripFld->setGeometry(12, 7, 768, 74);
  DescripFld->setReadOnly(true);
  DescripFld->setFocusPolicy(Qt::ClickFocus);  // no tab stop
  DescripFld->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  DescripFld->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  DescripFld->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette descriptionFace = DescripFld->palette();
  descriptionFace.setColor(QPalette::Base, descriptionFace.color(QPalette::Button));
  DescripFld->setPalette(descriptionFace);
  connect(DescripFld, &QPlainTextEdit::textChanged, this, [this] { DescripFldChange(); });

  Panel3 = MakePanel(this, "Panel3", QRect(12, 90, 768, 33), QFrame::Raised);
  lblComments = new QLabel(QStringLiteral("User's Notes:"), Panel3);
  lblComments->setObjectName(QStringLiteral("lblComments"));
  lblComments->setGeometry(6, 0, 89, 16);
  lblComments->setFont(SansFont(13, true));

  Panel1 = MakePanel(this, "Panel1", QRect(12, 128, 768, 377), QFrame::Raised);

  QStringList methodCaptions;
  for (const MethodInfo& method : Methods) methodCaptions << FromStd(method.Caption);
  RadioGroup1 = MakeRadioGroup(Panel1, "RadioGroup1", QStringLiteral("Select method..."),
                               QRect(8, 0, 401, 361), methodCaptions, this, methodButtons_);
  // The start state is built by FormCreate, not by the selection handler:
  // the item is set before the handler is connected.
  methodButtons_->button(DefaultMethodIndex)->setChecked(true);
  connect(methodButtons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) RadioGroup1Click();
  });

  RadioGroup2 = MakeRadioGroup(Panel1, "RadioGroup2",
                               QStringLiteral("Apply standard continuity correction?..."),
                               QRect(416, 16, 337, 65), {QStringLiteral("No"), QStringLiteral("Yes")},
                               this, correctionButtons_);
  correctionButtons_->button(0)->setChecked(true);

  for (int k = 1; k <= WorksheetFieldCount; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    auto* label = new QLabel(Panel1);
    label->setObjectName(QStringLiteral("Label%1").arg(k));
    if (k < WorksheetFieldCount)
      label->setGeometry(424, 108 + 40 * (k - 1), LabelWidths[i], 16);
    else
      label->setGeometry(106, 308, 495, 16);
    labels_[i] = label;

    auto* field = new QLineEdit(Panel1);
    field->setObjectName(k < WorksheetFieldCount ? QStringLiteral("txtInput%1").arg(k)
                                                 : QStringLiteral("txtinput8"));
    field->setGeometry(696, 104 + 40 * (k - 1), 56, 24);
    field->setFont(SansFont(13, true));
    field->installEventFilter(this);
    fields_[i] = field;
  }
  labels_[7]->hide();  // row 8 is never shown

  // The notes box lies over Panel3 and, when tall, over the top of Panel1.
  memoComments = new LimitedTextEdit(NotesMaxLength, this);
  memoComments->setObjectName(QStringLiteral("memoComments"));
  memoComments->setGeometry(112, NotesTop, NotesWidth, NotesShortHeight);
  memoComments->setFont(CourierFont(12));
  memoComments->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memoComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoComments->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memoComments->setTabChangesFocus(true);
  memoComments->document()->setDocumentMargin(2);
  memoComments->installEventFilter(this);

  pan1 = MakePanel(this, "pan1", QRect(12, 508, 768, 49), QFrame::Sunken);
  cmdCompute = MakeButton(this, "cmdCompute", QStringLiteral("Compute"), QRect(28, 528, 165, 23));
  btnclearData =
      MakeButton(this, "btnclearData", QStringLiteral("Clear Data "), QRect(220, 528, 161, 23));
  ExitBtn = MakeButton(this, "ExitBtn", QStringLiteral("Exit"), QRect(603, 528, 161, 23));
  connect(cmdCompute, &QPushButton::clicked, this, [this] { cmdComputeClick(); });
  connect(btnclearData, &QPushButton::clicked, this, [this] { btnclearDataClick(); });
  connect(ExitBtn, &QPushButton::clicked, this, [this] { ExitBtnClick(); });

  // Tab order: the fields, the method group, the correction group, the
  // notes, then the buttons. Hidden and disabled controls are skipped.
  QWidget* previous = fields_[0];
  auto chain = [&previous](QWidget* next) {
    QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (std::size_t i = 1; i < fields_.size(); ++i) chain(fields_[i]);
  for (QAbstractButton* item : methodButtons_->buttons()) chain(item);
  for (QAbstractButton* item : correctionButtons_->buttons()) chain(item);
  chain(memoComments);
  chain(cmdCompute);
  chain(btnclearData);
  chain(ExitBtn);
}

void TfrmTemplate::FormCreate() {
  memoComments->clear();
  for (QLineEdit* field : fields_) field->clear();
  setWindowTitle(QString::fromStdString(ProgramTitle));
  DescripFld->setPlainText(QString::fromStdString(DescriptionText()));
  for (std::size_t i = 0; i < CommonFieldCaptions.size(); ++i)
    labels_[i]->setText(FromStd(CommonFieldCaptions[i]));
  inputFieldCount_ = WorksheetFieldCount;
  for (int k = 5; k <= 7; ++k) ShowRow(k, false);
  fields_[7]->hide();
  MethodCode = MethodOf(DefaultMethod).Code;
  LoadPreviousData();
}

void TfrmTemplate::LoadPreviousData() {
  // The file is only checked, never read: every start has empty fields.
  try {
    if (savedInputs_.Available()) CheckSavedInputs(SavedInputsPath());
  } catch (...) {
    messages_.Error(UnhandledExceptionText(std::current_exception()));
  }
  // The start layout is set whether or not the check failed: left out, the
  // correction group would stay enabled under the Jeffreys method, and the
  // next report would claim a correction choice for a method that has none.
  for (int k = 1; k <= 7; ++k) ShowRow(k, k <= inputFieldCount_);
  fields_[7]->setVisible(inputFieldCount_ == WorksheetFieldCount);
  for (int k = 5; k <= 7; ++k) ShowRow(k, false);
  fields_[7]->hide();
  RadioGroup2->setEnabled(false);
}

void TfrmTemplate::ShowRow(int k, bool shown) {
  labels_[static_cast<std::size_t>(k - 1)]->setVisible(shown);
  fields_[static_cast<std::size_t>(k - 1)]->setVisible(shown);
}

QLineEdit* TfrmTemplate::Field(int k) const { return fields_.at(static_cast<std::size_t>(k - 1)); }

QLabel* TfrmTemplate::Caption(int k) const { return labels_.at(static_cast<std::size_t>(k - 1)); }

int TfrmTemplate::MethodIndex() const { return methodButtons_->checkedId(); }

int TfrmTemplate::CorrectionIndex() const { return correctionButtons_->checkedId(); }

bool TfrmTemplate::CorrectionEnabled() const { return RadioGroup2->isEnabled(); }

bool TfrmTemplate::FieldShown(int k) const { return !Field(k)->isHidden(); }

std::string TfrmTemplate::NotesCaption() const { return lblComments->text().toStdString(); }

std::string TfrmTemplate::SavedInputsPath() const { return savedInputs_.Path(); }

void TfrmTemplate::RadioGroup1Click() {
  const int index = MethodIndex();
  if (index < 0 || index >= MethodCount) return;
  const MethodInfo& method = MethodAt(index);
  MethodCode = method.Code;
  RadioGroup2->setEnabled(method.CorrectionApplies);
  for (int row = 0; row < ExtraFieldCount; ++row) {
    const MethodField& field = method.Fields[static_cast<std::size_t>(row)];
    const int k = FirstExtraField + row;
    if (field.Used()) Caption(k)->setText(FromStd(field.Caption));
    ShowRow(k, field.Used());
  }
  ShowRow(8, false);
}

void TfrmTemplate::btnclearDataClick() {
  for (QLineEdit* field : fields_) field->clear();
  memoComments->clear();
  if (savedInputs_.Available()) DeleteSavedInputs(SavedInputsPath());
  fields_[0]->setFocus(Qt::OtherFocusReason);
}

void TfrmTemplate::ExitBtnClick() {
  if (messages_.Confirm("Exit from program?")) QCoreApplication::exit(0);
}

// The worksheet as the Compute command sees it: the field texts and
// captions, the two groups, the notes, and the results window.
class TfrmTemplate::CommandView : public WorksheetView {
 public:
  explicit CommandView(TfrmTemplate& sheet) : sheet_(sheet) {}

  std::string FieldText(int k) const override { return sheet_.Field(k)->text().toStdString(); }
  std::string LabelCaption(int k) const override {
    return sheet_.Caption(k)->text().toStdString();
  }
  bool FieldVisible(int k) const override { return sheet_.FieldShown(k); }
  void FocusField(int k) override { sheet_.Field(k)->setFocus(Qt::OtherFocusReason); }
  int MethodIndex() const override { return sheet_.MethodIndex(); }
  long double MethodCode() const override { return korvane::MethodCode; }
  bool CorrectionEnabled() const override { return sheet_.CorrectionEnabled(); }
  int CorrectionIndex() const override { return sheet_.CorrectionIndex(); }
  std::vector<std::string> NotesLines() const override { return sheet_.NotesLines(); }
  std::string NotesCaption() const override { return sheet_.NotesCaption(); }
  std::string SavedInputsPath() const override { return sheet_.SavedInputsPath(); }
  void MakeSavedInputsFolder() override { PrepareSavedInputsFolder(sheet_.savedInputs_); }
  void SetBusyCursor(bool busy) override {
    if (busy)
      sheet_.busy_.emplace();
    else
      sheet_.busy_.reset();
  }
  bool ResultsEmpty() const override { return sheet_.results_->ReportIsEmpty(); }
  void ShowResults(const std::string& caption) override {
    sheet_.results_->show();
    sheet_.hide();
    sheet_.results_->SetCaption(caption);
  }
  void AppendResults(const std::vector<std::string>& lines) override {
    sheet_.results_->AppendReportLines(lines);
  }

 private:
  TfrmTemplate& sheet_;
};

void TfrmTemplate::SetResultsWindow(TfrmTemplateResults* results) { results_ = results; }

void TfrmTemplate::cmdComputeClick() {
  if (results_ == nullptr)
    throw std::logic_error("The results window is missing, so no report can be shown.");
  CommandView view(*this);
  // A failure to save the inputs or an error of the computation goes on to
  // the application object, which shows it in an error box.
  RunComputeCommand(view, messages_, ComputeInterval);
}

void TfrmTemplate::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from the task bar is not shown anew.
  if (event->spontaneous()) return;
  if (!centered_) {
    CenterOnScreen(*this);
    centered_ = true;
  }
  FormShow();
}

void TfrmTemplate::FormShow() {
  if (fields_[0]->text().isEmpty())
    fields_[0]->setFocus(Qt::OtherFocusReason);
  else
    BringToFront(*this);
}

void TfrmTemplate::closeEvent(QCloseEvent* event) {
  // Closing the worksheet by its title bar ends the program at once.
  event->accept();
  QCoreApplication::exit(0);
}

void TfrmTemplate::DescripFldChange() {
  const bool longText = DescripFld->document()->characterCount() - 1 > DescriptionScrollLength;
  DescripFld->setVerticalScrollBarPolicy(longText ? Qt::ScrollBarAlwaysOn
                                                  : Qt::ScrollBarAlwaysOff);
}

std::vector<std::string> TfrmTemplate::NotesLines() const {
  std::vector<std::string> lines;
  QTextDocument* document = memoComments->document();
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    layout->blockBoundingRect(block);  // lays the block out at the box's width
    const QString text = block.text();
    const QTextLayout* lineLayout = block.layout();
    if (lineLayout == nullptr || lineLayout->lineCount() == 0) {
      lines.push_back(text.toStdString());
      continue;
    }
    for (int i = 0; i < lineLayout->lineCount(); ++i) {
      const QTextLine line = lineLayout->lineAt(i);
      lines.push_back(text.mid(line.textStart(), line.textLength()).toStdString());
    }
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

int TfrmTemplate::NotesLineCount() const { return static_cast<int>(NotesLines().size()); }

void TfrmTemplate::memoCommentsEnter() {
  if (NotesLineCount() > 1) memoComments->resize(NotesWidth, NotesTallHeight);
}

void TfrmTemplate::memoCommentsKeyUp(int key) {
  if (NotesLineCount() > 1 || key == Qt::Key_Return || key == Qt::Key_Enter)
    memoComments->resize(NotesWidth, NotesTallHeight);
}

void TfrmTemplate::memoCommentsExit() { memoComments->resize(NotesWidth, NotesShortHeight); }

bool TfrmTemplate::FieldKeyPress(QLineEdit& field, const QKeyEvent& event) {
  const auto key = event.key();
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  QString typed = event.text();
  // Control with a letter types that letter's control character (Ctrl+C is
  // 3, Ctrl+V 22, Ctrl+X 24) on the desktop; some platforms report the
  // plain letter instead, so the character is made from the key.
  const bool control = (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier);
  if (control && key >= Qt::Key_A && key <= Qt::Key_Z)
    typed = QChar(static_cast<char16_t>(key - Qt::Key_A + 1));
  else if (control)
    return false;  // other shortcuts type no character
  // Control with Alt is AltGr on some desktops: a printable character it
  // types goes through the rule like any other, and the field would insert
  // it if let through.
  else if ((modifiers & Qt::ControlModifier) && (typed.isEmpty() || !typed.at(0).isPrint()))
    return false;
  // Navigation and editing keys type no character; Delete may carry DEL.
  if (typed.isEmpty() || key == Qt::Key_Delete) return false;

  bool changed = false;
  const QString passed = FilterTypedText(typed, messages_, changed);
  if (!changed) return false;  // the field takes the keystroke as it came
  if (!passed.isEmpty()) field.insert(passed);
  return true;
}

void TfrmTemplate::FieldInputMethod(QInputMethodEvent& event) {
  const QString commit = event.commitString();
  if (commit.isEmpty()) return;
  bool changed = false;
  const QString passed = FilterTypedText(commit, messages_, changed);
  if (changed) event.setCommitString(passed, event.replacementStart(), event.replacementLength());
}

void TfrmTemplate::FieldKeyUp(QLineEdit& field) {
  const QString text = field.text();
  if (text.toUcs4().size() <= FieldMaxLength) return;
  field.setText(QString::fromStdString(LimitInputLength(text.toStdString(), messages_)));
  field.selectAll();
}

bool TfrmTemplate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memoComments) {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        // Switching windows or opening a menu does not enter or leave the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
        if (event->type() == QEvent::FocusIn)
          memoCommentsEnter();
        else
          memoCommentsExit();
        break;
      }
      case QEvent::KeyRelease:
        memoCommentsKeyUp(static_cast<QKeyEvent*>(event)->key());
        break;
      default:
        break;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    // Tabbing into a radio group lands on its selected item, as on the
    // desktop the worksheet was drawn for; Qt would pick the first one.
    auto* item = qobject_cast<QAbstractButton*>(watched);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (item != nullptr && item->group() != nullptr && !item->isChecked() &&
        (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
      QAbstractButton* selected = item->group()->checkedButton();
      if (selected != nullptr && selected->isEnabled()) selected->setFocus(reason);
    }
  }
  for (QLineEdit* field : fields_) {
    if (watched != field) continue;
    if (event->type() == QEvent::KeyPress)
      return FieldKeyPress(*field, *static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::InputMethod)
      FieldInputMethod(*static_cast<QInputMethodEvent*>(event));
    if (event->type() == QEvent::KeyRelease) FieldKeyUp(*field);
    break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvane
