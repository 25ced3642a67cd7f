// Compute end to end through the worksheet's widgets: reports in the
// results window, refusals with their messages and focus, the saved-inputs
// file written before the report and left alone by a refused run, and an
// input-output failure shown by the application object's error box.
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "app/TemplateForm.hpp"
#include "common/Metrics_Papers.hpp"
#include "common/ProgramTexts.hpp"
#include "platform/Application.hpp"
#include "platform/PrintService.hpp"
#include "platform/QtMessageService.hpp"
#include "platform/SaveFileService.hpp"
#include "results/TemplateResults.hpp"
#include "tests/compute/ExampleReport.hpp"
#include "tests/common/RecordingMessageService.hpp"

namespace korvane {
namespace {

using Kind = testing::RecordingMessageService::Kind;

// Used both in the results window's caption and as a whole line of the report, so the two are
// checked against one source.
const QString Title = QString::fromStdString(testing::ReportTitle);
// Compared as a whole line, so its length of exactly 80 dashes is part of what the two-report test
// checks.
const QString Separator(80, QLatin1Char('-'));

// Save Output writes to a file the test chose.
class FixedSaveFile : public SaveFileService {
 public:
  // The path is fixed for the object's life, so init builds a new one for each test's folder.
  explicit FixedSaveFile(QString path) : path_(std::move(path)) {}
  // The optional always holds a path, so Save Output goes ahead without a dialog that would block
  // the run.
  std::optional<QString> AskSaveFileName(QWidget*) override { return path_; }

 private:
  QString path_;
};

// Fills the print service argument that the results window's constructor takes. Each print attempt
// reports failure with a reason, and no test here prints.
class NoPrinter : public PrintService {
 public:
  PrintOutcome PrintText(const QString&) override { return {false, QStringLiteral("no printer")}; }
};

// A file that cannot be opened reads as an empty array, the same as an empty file, so tests for
// absence use QFileInfo::exists instead. The file is opened without the Text flag, which keeps
// "\r\n" intact for byte comparisons.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

// Drives both windows by simulated clicks and keys. init gives each test, and each data row, a new
// folder, message recorder and pair of windows, and cleanup takes them down, so no boxes, reports
// or files carry over from one test to the next.
class TestWorksheetCompute : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<testing::RecordingMessageService> messages_;
  std::unique_ptr<FixedSaveFile> saveFile_;
  NoPrinter printer_;
  // Handed to the application object in cleanup, so that it no longer refers to a recorder about
  // to be destroyed.
  QtMessageService defaultMessages_;

  // Notes the cursor at the moment the results window is shown.
  class CursorAtShow : public QObject {
   public:
    // Empty until the first show event, so a window that was never shown differs from one shown
    // with a plain arrow.
    std::optional<Qt::CursorShape> shape;
    // An event filter runs before the widget handles the event, so the cursor is read while the
    // window is being shown. Returning false lets the event go on to the window; true would
    // swallow the show event.
    bool eventFilter(QObject*, QEvent* event) override {
      // overrideCursor() is null when no override is set, and that case is noted as the arrow.
      // Only the first show counts; later ones leave the value alone.
      if (event->type() == QEvent::Show && !shape)
        shape = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                               : Qt::ArrowCursor;
      return false;
    }
  };
  std::unique_ptr<TfrmTemplateResults> results_;
  std::unique_ptr<TfrmTemplate> sheet_;

  // The cast holds only because main creates a KorvaneApplication; under a plain QApplication it
  // would be invalid.
  KorvaneApplication& App() { return *static_cast<KorvaneApplication*>(qApp); }
  QString SavedPath() const { return folder_->filePath(QStringLiteral("Single_PR_PIE.txt")); }
  QString ResultsFile() const { return folder_->filePath(QStringLiteral("results.txt")); }

  // Fields count from 1, in step with Fill and with the focus column of the refusal table.
  QLineEdit* Field(int k) const { return sheet_->Field(k); }
  QPlainTextEdit* Report() const {
    return results_->findChild<QPlainTextEdit*>(QStringLiteral("memoResults"));
  }
  // Splitting on the line feed makes a final line feed yield one extra empty entry, so the line
  // counts in the tests also show that the report does not end with one.
  QStringList ReportLines() const { return results_->ReportText().split(QLatin1Char('\n')); }

  // The index counts from 0 in the order findChildren returns the buttons. The click lands 8
  // pixels from the left edge because a radio button may react only on its mark and label, and the
  // centre of a wide one can lie outside both.
  void SelectMethod(int index) {
    auto* item = sheet_->findChild<QGroupBox*>(QStringLiteral("RadioGroup1"))
                     ->findChildren<QRadioButton*>()
                     .at(index);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
  }
  // Types the texts into fields 1, 2, ... (an empty text leaves a field as
  // it is).
  void Fill(const QStringList& texts) {
    for (int k = 1; k <= texts.size(); ++k) {
      if (texts.at(k - 1).isEmpty()) continue;
      // Clearing comes first because typed keys are added to the text already there. keyClicks
      // then sends each character as a key event, so the field's own input handling takes part,
      // which setText would bypass.
      Field(k)->clear();
      Field(k)->setFocus();
      QTest::keyClicks(Field(k), texts.at(k - 1));
    }
  }
  // The click is delivered directly, so the handler has finished when this returns and the tests
  // can look at boxes, files and windows at once.
  void Compute() {
    QTest::mouseClick(sheet_->findChild<QPushButton*>(QStringLiteral("cmdCompute")),
                      Qt::LeftButton);
  }
  // Builds both windows and links them. make_unique finishes the new worksheet before the
  // assignment destroys an old one, so tests that reopen reset sheet_ first and never have two
  // worksheets at once.
  void Open(const SavedInputsLocation& savedInputs) {
    results_.reset();
    sheet_ = std::make_unique<TfrmTemplate>(*messages_, savedInputs);
    results_ = std::make_unique<TfrmTemplateResults>(*messages_, *saveFile_, printer_);
    // Each window gets a pointer to the other before anything is shown, since Compute leads from
    // the worksheet to the results and Return leads back.
    results_->SetWorksheet(sheet_.get());
    sheet_->SetResultsWindow(results_.get());
    sheet_->show();
    QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
  }
  void ReturnToWorksheet() {
    QTest::mouseClick(results_->findChild<QPushButton*>(QStringLiteral("cmdReturn")),
                      Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(sheet_.get()));
  }

 private slots:
  // Qt Test calls this once, ahead of the first init, so it runs before any window is built.
  void initTestCase() { SetProgramTexts(); }

  // The order matters: the folder supplies the results path, and the recorder must exist before
  // Open passes it to the windows. The application object and both windows share this one
  // recorder, so a count of its boxes covers messages from all of them.
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    messages_ = std::make_unique<testing::RecordingMessageService>();
    App().SetMessageService(*messages_);
    saveFile_ = std::make_unique<FixedSaveFile>(ResultsFile());
    Open(SavedInputsLocation{folder_->path().toStdString(), false});
  }

  // The application object is pointed elsewhere first, and the windows go before the recorder they
  // were given. Resetting the folder last deletes it from disk with whatever the test left inside.
  void cleanup() {
    App().SetMessageService(defaultMessages_);
    sheet_.reset();
    results_.reset();
    messages_.reset();
    folder_.reset();
  }

  // --- keyboard on the buttons ---------------------------------------------

  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    // Three buttons times three keys make nine rows. Qt::Key_Return is the main key and
    // Qt::Key_Enter the one on the keypad; Qt reports them as different keys, so each has its own
    // row.
    for (const char* name : {"cmdCompute", "btnclearData", "ExitBtn"}) {
      QTest::addRow("%s Return", name) << name << int(Qt::Key_Return);
      QTest::addRow("%s Enter", name) << name << int(Qt::Key_Enter);
      QTest::addRow("%s Space", name) << name << int(Qt::Key_Space);
    }
  }
  void enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // check below depends on this wait.
    sheet_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(sheet_.get()));
    // Set before the key press, because the question is asked and answered inside the click
    // handler.
    messages_->answers = {false};  // Exit answered No
    auto* pushButton = sheet_->findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    pushButton->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), pushButton);
    QSignalSpy clicked(pushButton, &QAbstractButton::clicked);
    QTest::keyClick(pushButton, Qt::Key(key));
    // Exactly one click, so a key handled twice, for example by both the button and its window,
    // would fail here.
    QCOMPARE(clicked.count(), 1);
    // Each command ran: Compute refuses the empty first field, Exit asks.
    if (button == QLatin1String("cmdCompute"))
      QCOMPARE(messages_->boxes.size(), std::size_t{1});
    if (button == QLatin1String("ExitBtn"))
      QCOMPARE(messages_->Texts(testing::RecordingMessageService::Kind::Confirm), std::vector<std::string>{"Exit from program?"});
  }

  void jeffreysExampleShowsItsInterval() {
    Fill({"5", "3", "2", "0.95"});
    CursorAtShow cursor;
    results_->installEventFilter(&cursor);
    Compute();
    results_->removeEventFilter(&cursor);
    // The wait cursor must be on at the moment the report appears; the check further down then
    // shows that it was taken off again.
    QCOMPARE(cursor.shape, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    QVERIFY(messages_->boxes.empty());
    QVERIFY(results_->isVisible());
    QVERIFY(!sheet_->isVisible());
    QCOMPARE(results_->windowTitle(), QStringLiteral("Results viewer: ") + Title);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    const QStringList lines = ReportLines();
    // Indexes run from 0 to 20, so the interval at index 20 is the last line of the report.
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines.at(8),
             QStringLiteral(" Method employed: Bayesian credible interval using Jeffrey's prior"));
    QCOMPARE(lines.at(20), QStringLiteral(
                               " 95.00% confidence interval on proportion of successes =  0.2722 "
                               "to  0.8739  "));
    // The bytes fit eight places, each followed by a space: four texts, then four empty places.
    // That leaves 1 + 4 = 5 spaces after 0.95, and no line end.
    QCOMPARE(ReadAll(SavedPath()), QByteArray("5 3 2 0.95     "));
  }

  void clopperPearsonReportIsReproducedInTheSavedResultsFile() {
    SelectMethod(5);
    Fill({"10", "10", "0", "0.95"});
    Compute();
    QVERIFY(messages_->boxes.empty());
    QTest::mouseClick(results_->findChild<QPushButton*>(QStringLiteral("cmdSaveOutput")),
                      Qt::LeftButton);
    QVERIFY(messages_->boxes.empty());
    // The 21 lines of the worked example, as the report test has them.
    QStringList expected;
    for (const std::string& line : testing::ClopperPearsonExampleReport())
      expected << QString::fromStdString(line);
    QCOMPARE(expected.size(), 21);
    // Joining puts "\r\n" between the lines only, so the saved file must not end with a line
    // break.
    QCOMPARE(QString::fromUtf8(ReadAll(ResultsFile())), expected.join(QStringLiteral("\r\n")));
  }

  void twoReportsInARowWithTheSeparator() {
    Fill({"5", "3", "2", "0.95"});
    // Two lines of notes lengthen the report by three: one for "a", one for "b" and the line
    // holding a single space after them.
    sheet_->findChild<QPlainTextEdit*>(QStringLiteral("memoComments"))
        ->setPlainText(QStringLiteral("a\nb"));
    Compute();
    ReturnToWorksheet();
    // The worksheet keeps its fields for the next computation.
    QCOMPARE(Field(1)->text(), QStringLiteral("5"));
    QCOMPARE(Field(4)->text(), QStringLiteral("0.95"));
    SelectMethod(3);
    // The second button of the group is the one that turns the continuity correction on.
    auto* yes = sheet_->findChild<QGroupBox*>(QStringLiteral("RadioGroup2"))
                    ->findChildren<QRadioButton*>()
                    .at(1);
    QTest::mouseClick(yes, Qt::LeftButton, {}, QPoint(8, yes->height() / 2));
    Compute();
    QVERIFY(messages_->boxes.empty());
    const QStringList lines = ReportLines();
    // First report: 21 lines and three of notes; second: the separator, the
    // same 24 and the correction line.
    QCOMPARE(lines.size(), 24 + 1 + 25);
    QCOMPARE(lines.at(7), QStringLiteral(" User's Notes: a"));
    QCOMPARE(lines.at(8), QStringLiteral("               b"));
    QCOMPARE(lines.at(9), QStringLiteral(" "));
    QCOMPARE(lines.at(24), Separator);
    QCOMPARE(lines.at(25), QString());
    QCOMPARE(lines.at(26), Title);
    // The separator is at index 24, so the second report starts at 25 and its lines sit 25 further
    // on: the notes move from 7 to 32. The method line is at 8 without notes, so at 8 + 3 + 25 =
    // 36 here.
    QCOMPARE(lines.at(32), QStringLiteral(" User's Notes: a"));
    QCOMPARE(lines.at(36), QStringLiteral(" Method employed: Wilson's (score form) method"));
    QCOMPARE(lines.at(37), QStringLiteral(" Continuity correction: WAS applied"));
    // One separator in all: none stands before the first report or after the last.
    QCOMPARE(lines.count(Separator), 1);
  }

  void refusedComputeShowsItsMessageAndFocusesTheField_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    // In these rows a value that is wrong by itself gives a warning, while one that conflicts with
    // another field gives an error.
    QTest::addColumn<bool>("warning");  // warning box, else error box
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("focus");
    QTest::newRow("all fields empty")
        << 8 << QStringList{} << true
        << "INPUT ERROR\r\r(  Number of successes :  )\r\rData have not been entered in this field."
        << 1;
    QTest::newRow("count with a fraction")
        << 8 << QStringList{"4", "2.5", "1", "0.95"} << true
        << "INPUT ERROR\r(  Number of failures :  2.500  )\rValue must be a positive integer or "
           "zero."
        << 2;
    // The upper limit is exclusive, so exactly 1 is refused. A number out of range is shown with
    // three decimals, while text that is not a number is shown as typed, as in the next row.
    QTest::newRow("level of 1")
        << 5 << QStringList{"4", "2", "1", "1"} << true
        << "INPUT ERROR\r(  Level of confidence required (e.g., 0.95):  1.000  )\r Value must be "
           "greater than 0 and less than 1.0 "
        << 4;
    QTest::newRow("second minus in the level")
        << 8 << QStringList{"4", "2", "1", "0.9-"} << true
        << "INPUT ERROR\r(  Level of confidence required (e.g., 0.95):  0.9-  )\r\rEnter numeric "
           "data only."
        << 4;
    QTest::newRow("nominal successes below the successes")
        << 2 << QStringList{"7", "3", "2", "0.95", "6", "20", "0"} << false
        << " The nominal successes must not be smaller than the number of successes" << 5;
    // The smallest size accepted is 3 failures + 2 ties + 9 nominal successes = 14, so 13 misses
    // it by one.
    QTest::newRow("nominal sample size too small")
        << 2 << QStringList{"7", "3", "2", "0.95", "9", "13", "0"} << false
        << " The nominal sample size must be greater than or equal to the sum of the number of "
           "failures, number of ties, and nominal number of successes"
        << 6;
    QTest::newRow("beta(0,0) prior without successes")
        << 9 << QStringList{"0", "3", "2", "0.95"} << false
        << " An uninformative, i.e., beta(0,0), prior cannot be used if the number of successes "
           "or number of failures is zero "
        << 1;
    QTest::newRow("user prior b of zero without failures")
        << 11 << QStringList{"3", "0", "2", "0.95", "1", "0"} << false
        << " The user-specified value for the b parameter of the beta prior cannot be zero if "
           "the number of failures is zero "
        << 6;
    // The alpha in the message is half of what the level leaves: (1 - 0.90) / 2 = 0.050, and 0.04
    // lies below it.
    QTest::newRow("C3 below alpha")
        << 7 << QStringList{"3", "2", "1", "0.90", "0.04"} << false
        << " c3 must be greater than alpha ( 0.050 ) for the specified confidence level" << 5;
    QTest::newRow("C2 of 1")
        << 4 << QStringList{"3", "2", "1", "0.90", "1"} << true
        << "INPUT ERROR\r(  Continuity correction (C2) :  1.000  )\r Value must be greater than "
           "or equal to zero and less than 1.0 "
        << 5;
  }
  void refusedComputeShowsItsMessageAndFocusesTheField() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(bool, warning);
    QFETCH(QString, message);
    QFETCH(int, focus);
    // Differs from the inputs of every row, so a refused run that saved its fields would show up.
    const QByteArray previous = "1 1 1 0.5     ";
    {
      // The inner block closes the file, so its bytes are on disk before Compute runs.
      QFile file(SavedPath());
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(previous);
    }
    // Rows with 8 click no method and run under the one the worksheet opens with.
    if (method != 8) SelectMethod(method);
    Fill(texts);
    // No row expects field 3, so the focus found afterwards must have been moved by the refusal
    // itself.
    Field(3)->setFocus();
    Compute();
    QCOMPARE(messages_->boxes.size(), std::size_t{1});
    QCOMPARE(messages_->boxes[0].kind, warning ? Kind::Warning : Kind::Error);
    QCOMPARE(QString::fromStdString(messages_->boxes[0].text), message);
    // Asks the window for its focus child, which works even when the window is not active.
    QCOMPARE(sheet_->focusWidget(), Field(focus));
    QVERIFY(sheet_->isVisible());
    QVERIFY(!results_->isVisible());
    QVERIFY(results_->ReportIsEmpty());
    QCOMPARE(ReadAll(SavedPath()), previous);  // untouched
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void savedInputsAreWrittenBeforeTheReport() {
    // Texts typed under the tailored Wald form stay in the hidden rows and
    // are saved with the rest.
    SelectMethod(2);
    // The four empty texts skip fields 1 to 4, so only fields 5 to 7 are typed while this method
    // shows them.
    Fill({"", "", "", "", "9", "14", ".5"});
    SelectMethod(10);
    Fill({"12", "5", "3", "0.95"});
    // A marker rather than an empty array, because ReadAll returns an empty array for a missing
    // file. It also limits the read to the first change of the report text.
    QByteArray atFirstReportLine = "(not read)";
    connect(Report(), &QPlainTextEdit::textChanged, this, [&] {
      if (atFirstReportLine == "(not read)") atFirstReportLine = ReadAll(SavedPath());
    });
    Compute();
    QVERIFY(messages_->boxes.empty());
    // Seven texts this time, so one empty place remains and two spaces follow .5.
    QCOMPARE(atFirstReportLine, QByteArray("12 5 3 0.95 9 14 .5  "));
    QCOMPARE(ReadAll(SavedPath()), QByteArray("12 5 3 0.95 9 14 .5  "));
  }

  void inputsThatCannotBeSavedAreReportedAndNothingIsComputed() {
    // A folder with something in it stands where the file should go: it can
    // be neither deleted nor replaced by a file.
    QVERIFY(QDir(folder_->path()).mkpath(QStringLiteral("Single_PR_PIE.txt/inside")));
    Fill({"5", "3", "2", "0.95"});
    Compute();  // the error leaves the click handler; the application object shows it
    QCOMPARE(messages_->boxes.size(), std::size_t{1});
    QCOMPARE(messages_->boxes[0].kind, Kind::Error);
    const QString text = QString::fromStdString(messages_->boxes[0].text);
    // The message must name the path that failed; on failure the whole text is printed.
    QVERIFY2(text.contains(SavedPath()), qPrintable(text));
    QVERIFY(sheet_->isVisible());
    QVERIFY(!results_->isVisible());
    QVERIFY(results_->ReportIsEmpty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // The worksheet still works: with the folder gone the next run goes through.
    QVERIFY(QDir(SavedPath()).removeRecursively());
    Compute();
    QVERIFY(results_->isVisible());
    QCOMPARE(ReadAll(SavedPath()), QByteArray("5 3 2 0.95     "));
  }

  // A program folder the user cannot write in sends the file to the state
  // folder, which the first save makes; Clear Data deletes the file there.
  void inputsGoToAStateFolderMadeOnDemand() {
    const QString state = folder_->filePath(QStringLiteral("state/korvane"));
    const QString saved = state + QStringLiteral("/Single_PR_PIE.txt");
    // The worksheet from init goes first, as its saved inputs belong to the other folder.
    sheet_.reset();
    // The flag is true here, together with a folder that does not exist yet; init passes false
    // with a folder that does.
    Open(SavedInputsLocation{state.toStdString(), true});
    QVERIFY(messages_->boxes.empty());          // no folder yet: nothing to check at start-up
    QVERIFY(!QFileInfo::exists(state));
    Fill({"5", "3", "2", "0.95"});
    Compute();
    QVERIFY(messages_->boxes.empty());
    QVERIFY(results_->isVisible());
    QCOMPARE(ReadAll(saved), QByteArray("5 3 2 0.95     "));
    QVERIFY(!QFileInfo::exists(SavedPath()));  // nothing beside the program
    ReturnToWorksheet();
    QTest::mouseClick(sheet_->findChild<QPushButton*>(QStringLiteral("btnclearData")),
                      Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(saved));
    QVERIFY(Field(1)->text().isEmpty());
  }

  // An installed copy with no state folder to name never falls back to the
  // program folder: start-up checks nothing, Compute stops with the reason
  // before computing, and Clear Data deletes nothing, even a file of that
  // name in the current folder.
  void inputsWithNoStateFolderAreRefusedWithTheReason() {
    const QString reason = QStringLiteral("neither XDG_STATE_HOME nor HOME names an absolute folder");
    sheet_.reset();
    const QString before = QDir::currentPath();
    // A relative path would now resolve inside the temporary folder, where the listing below would
    // reveal a file or folder created by mistake.
    QVERIFY(QDir::setCurrent(folder_->path()));
    Open(SavedInputsLocation{"", false, reason.toStdString()});
    QVERIFY(messages_->boxes.empty());
    Fill({"5", "3", "2", "0.95"});
    Compute();
    QCOMPARE(messages_->boxes.size(), std::size_t{1});
    QCOMPARE(messages_->boxes[0].kind, Kind::Error);
    const QString text = QString::fromStdString(messages_->boxes[0].text);
    QVERIFY2(text.contains(reason) && text.contains(QStringLiteral("~/.local/state/korvane/Single_PR_PIE.txt")),
             qPrintable(text));
    QVERIFY(!results_->isVisible());
    QVERIFY(results_->ReportIsEmpty());
    QCOMPARE(QDir(folder_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    // The words of the path, taken as a path from the current folder.
    const QString stranger = folder_->filePath(QStringLiteral("~/.local/state/korvane/Single_PR_PIE.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(stranger).path()));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QVERIFY(QFile(stranger).open(QIODevice::WriteOnly));
    QTest::mouseClick(sheet_->findChild<QPushButton*>(QStringLiteral("btnclearData")), Qt::LeftButton);
    QVERIFY(QFileInfo::exists(stranger));
    // The current folder belongs to the whole process, so it is put back before cleanup deletes
    // the folder it points to.
    QVERIFY(QDir::setCurrent(before));
  }
};

}  // namespace korvane

// Written out because App() needs a KorvaneApplication, where QTEST_MAIN would create a plain
// QApplication. The application object comes before the test object and so outlives it. qExec
// returns 0 when all tests pass, which becomes the exit code.
int main(int argc, char** argv) {
  korvane::KorvaneApplication app(argc, argv);
  korvane::TestWorksheetCompute test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_worksheet_compute.moc"
