// The results window: layout, the report area, saving, printing, return and
// exit. Boxes go to a recording message service; the save question and the
// printer are fakes except where a test drives the real ones.
#include <QAction>
#include <QDir>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/PrintService.hpp"
#include "platform/SaveFileService.hpp"
#include "results/TemplateResults.hpp"
#include "tests/common/FailingFileCalls.hpp"
#include "tests/gui/ModalAnswer.hpp"
#include "tests/common/RecordingMessageService.hpp"

namespace korvane {
namespace {

using Kind = testing::RecordingMessageService::Kind;

// Answers the save question from a queue; an empty queue cancels.
class ScriptedSaveFiles : public SaveFileService {
 public:
  std::deque<std::optional<QString>> answers;
  int asked = 0;

  std::optional<QString> AskSaveFileName(QWidget*) override {
    ++asked;
    std::optional<QString> answer;
    if (!answers.empty()) {
      answer.swap(answers.front());
      answers.pop_front();
    }
    return answer;
  }
};

class RecordingPrints : public PrintService {
 public:
  std::vector<QString> printed;
  PrintOutcome outcome{true, {}};

  PrintOutcome PrintText(const QString& text) override {
    printed.push_back(text);
    return outcome;
  }
};

// Answers like ScriptedSaveFiles, but first takes the activation away to a
// window of its own and closes it without handing it back, as a window
// manager may do when a dialog closes.
class FocusTakingSaveFiles : public ScriptedSaveFiles {
 public:
  std::optional<QString> AskSaveFileName(QWidget* parent) override {
    QWidget dialog;
    dialog.resize(200, 100);
    dialog.show();
    dialog.activateWindow();
    stolen = QTest::qWaitForWindowActive(&dialog) && QApplication::activeWindow() == &dialog;
    dialog.hide();
    QCoreApplication::processEvents();
    return ScriptedSaveFiles::AskSaveFileName(parent);
  }
  bool stolen = false;
};

// One window with its services; the worksheet is a bare stand-in.
struct Fixture {
  testing::RecordingMessageService messages;
  ScriptedSaveFiles saveFiles;
  RecordingPrints prints;
  TfrmTemplateResults window{messages, saveFiles, prints};
  QWidget worksheet;

  Fixture() { window.SetWorksheet(&worksheet); }

  template <class T>
  T* Find(const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (child == nullptr) qFatal("no child named %s", name);
    return child;
  }
  QPlainTextEdit* Memo() { return Find<QPlainTextEdit>("memoResults"); }

  // Selects characters [from, to) of the report area.
  void Select(int from, int to) {
    QTextCursor cursor = Memo()->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    Memo()->setTextCursor(cursor);
  }
};

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return file.readAll();
}

bool WriteAll(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Pages in a PDF that QPrinter wrote: one "/Type /Page" object each (the
// page tree is "/Type /Pages").
int PdfPageCount(const QByteArray& pdf) {
  return static_cast<int>(pdf.count("/Type /Page")) - static_cast<int>(pdf.count("/Type /Pages"));
}

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(" line " + std::to_string(i));
  return lines;
}

}  // namespace

class TestResults : public QObject {
  Q_OBJECT

 public:
  // Runs before the application object exists. The real file dialog keeps
  // its history and last folder in the user's Qt settings: point those at a
  // folder of this run, so the test neither reads nor changes $HOME.
  static void initMain() {
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  }

 private slots:
  void layoutPositionsAndSizes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Panel1") << "Panel1" << QRect(12, 2, 765, 468);
    QTest::newRow("memoResults") << "memoResults" << QRect(8, 8, 749, 452);
    QTest::newRow("Panel2") << "Panel2" << QRect(12, 482, 765, 49);
    QTest::newRow("cmdSaveOutput") << "cmdSaveOutput" << QRect(28, 488, 161, 37);
    QTest::newRow("cmdClearResults") << "cmdClearResults" << QRect(220, 488, 161, 37);
    QTest::newRow("cmdReturn") << "cmdReturn" << QRect(411, 488, 161, 37);
    QTest::newRow("cmdExit") << "cmdExit" << QRect(603, 488, 161, 37);
  }
  void layoutPositionsAndSizes() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    Fixture f;
    auto* widget = f.window.findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), geometry);
    // The memo sits in Panel1; everything else in the client area.
    QCOMPARE(widget->parentWidget()->objectName(),
             name == "memoResults" ? QString("Panel1") : QString("ClientArea"));
  }

  void windowIsFixedCentredAndWithoutTitleBarButtons() {
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QCOMPARE(f.window.centralWidget()->size(), QSize(792, 554));
    QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
    QCOMPARE(f.window.height(), 554 + f.window.menuBar()->height());
    const Qt::WindowFlags flags = f.window.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType hint : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                      Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
      QVERIFY(!flags.testFlag(hint));
    const QPoint screenCentre = f.window.screen()->availableGeometry().center();
    QVERIFY((f.window.geometry().center() - screenCentre).manhattanLength() <= 2);
  }

  void captionsMenuAndButtons() {
    Fixture f;
    QCOMPARE(f.window.menuBar()->objectName(), QString("MainMenu1"));
    const QList<QAction*> menus = f.window.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.front()->text(), QString("Printer options..."));
    const QList<QAction*> items = menus.front()->menu()->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0]->objectName(), QString("mnuPrint"));
    QCOMPARE(items[0]->text(), QString("Print All"));
    QCOMPARE(items[1]->objectName(), QString("mnuPrintSelection"));
    QCOMPARE(items[1]->text(), QString("Print Selection"));
    QCOMPARE(f.Find<QPushButton>("cmdSaveOutput")->text(), QString("Save Output"));
    QCOMPARE(f.Find<QPushButton>("cmdClearResults")->text(), QString("Clear Results"));
    QCOMPARE(f.Find<QPushButton>("cmdReturn")->text(), QString("Return to Worksheet"));
    QCOMPARE(f.Find<QPushButton>("cmdExit")->text(), QString("Exit"));
    QCOMPARE(f.Find<QPushButton>("cmdExit")->font().pointSize(), 10);
    QVERIFY(f.Find<QPushButton>("cmdExit")->font().bold());
    QCOMPARE(f.Find<QFrame>("Panel2")->frameShadow(), QFrame::Sunken);
    f.window.SetCaption("Results viewer: x");
    QCOMPARE(f.window.windowTitle(), QString("Results viewer: x"));
  }

  void reportAreaSettings() {
    Fixture f;
    QPlainTextEdit* memo = f.Memo();
    QVERIFY(memo->toPlainText().isEmpty());
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->font().family(), QString("Courier New"));
    const QFontInfo face(memo->font());
    QVERIFY(face.fixedPitch());
    QCOMPARE(face.pointSize(), 9);
    // The face that stands in for it comes from the fonts installed here.
    if (QFontDatabase::hasFamily(QStringLiteral("Liberation Mono")))
      QCOMPARE(face.family(), QString("Liberation Mono"));
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QPalette palette = memo->palette();
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::Highlight),
             palette.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::HighlightedText),
             palette.color(QPalette::Active, QPalette::HighlightedText));
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text), QColor(Qt::black));
  }

  void tabOrderRunsFromTheReportThroughTheButtons() {
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.Memo()->setFocus();
    QCOMPARE(QApplication::focusWidget(), f.Memo());
    for (const char* name : {"cmdSaveOutput", "cmdClearResults", "cmdReturn", "cmdExit"}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString(name));
    }
  }

  void firstShowFocusesReturnAndEnterPressesIt() {
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QCOMPARE(QApplication::focusWidget(), f.Find<QPushButton>("cmdReturn"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!f.window.isVisible());
    QVERIFY(f.worksheet.isVisible());
  }

  void laterShowsKeepTheFocusWhereTheUserLeftIt() {
    Fixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.Find<QPushButton>("cmdExit")->setFocus();
    f.window.cmdReturnClick();
    f.worksheet.hide();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // The button that gets the keyboard when the window is activated.
    QCOMPARE(f.window.focusWidget(), f.Find<QPushButton>("cmdExit"));
  }

  void appendedLinesFollowTheText_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty area: the first line is the first line")
        << "" << "\n title\n";
    QTest::newRow("text without a final break: a new line")
        << "old" << "old\n\n title\n";
    QTest::newRow("text ending in a break: its empty line is used")
        << "old\n" << "old\n\n title\n";
  }
  void appendedLinesFollowTheText() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    Fixture f;
    f.Memo()->setPlainText(before);
    QCOMPARE(f.window.ReportIsEmpty(), before.isEmpty());
    f.window.AppendReportLines({"", " title", ""});
    QCOMPARE(f.window.ReportText(), after);
    QVERIFY(!f.window.ReportIsEmpty());
  }

  void theFocusComesBackAfterTheSaveDialog_data() {
    QTest::addColumn<QString>("answer");  // "cancel", "save" or "unwritable"
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("saved") << "save";
    QTest::newRow("save refused") << "unwritable";
  }
  void theFocusComesBackAfterTheSaveDialog() {
    QFETCH(QString, answer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    testing::RecordingMessageService messages;
    FocusTakingSaveFiles saveFiles;
    RecordingPrints prints;
    TfrmTemplateResults window{messages, saveFiles, prints};
    window.AppendReportLines({" a report"});
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* save = window.findChild<QPushButton*>(QStringLiteral("cmdSaveOutput"));
    QVERIFY(save);
    save->setFocus(Qt::TabFocusReason);
    if (answer == QLatin1String("save")) saveFiles.answers = {dir.filePath("out.txt")};
    if (answer == QLatin1String("unwritable")) saveFiles.answers = {dir.filePath("no/such/folder/out.txt")};
    QTest::keyClick(save, Qt::Key_Space);
    QCOMPARE(saveFiles.asked, 1);
    QVERIFY(saveFiles.stolen);
    QCOMPARE(messages.boxes.size(), std::size_t{answer == QLatin1String("unwritable") ? 1u : 0u});
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(QApplication::focusWidget(), save);
  }

  void saveWritesTheTextWithCrLfAndNoFinalBreak() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fileName = dir.filePath("out.txt");
    Fixture f;
    f.window.AppendReportLines({"", " Grüße, π ≈ 3.1416", " trailing blanks  "});
    // Typed by the user, a no-break space included.
    f.Memo()->appendPlainText(QString::fromUtf8("typed\u00a0text"));
    f.saveFiles.answers = {fileName};
    QTest::mouseClick(f.Find<QPushButton>("cmdSaveOutput"), Qt::LeftButton);
    QCOMPARE(f.saveFiles.asked, 1);
    QVERIFY(f.messages.boxes.empty());
    QCOMPARE(ReadAll(fileName),
             QByteArray("\r\n Gr\xc3\xbc\xc3\x9f" "e, \xcf\x80 \xe2\x89\x88 3.1416\r\n"
                        " trailing blanks  \r\ntyped\xc2\xa0text"));
  }

  void clearThenSaveWritesAnEmptyFile() {
    QTemporaryDir dir;
    const QString fileName = dir.filePath("results.txt");
    QVERIFY(WriteAll(fileName, "an older report\r\n"));
    Fixture f;
    f.window.AppendReportLines(NumberedLines(3));
    QTest::mouseClick(f.Find<QPushButton>("cmdClearResults"), Qt::LeftButton);
    QVERIFY(f.window.ReportIsEmpty());
    f.saveFiles.answers = {fileName};
    f.window.cmdSaveOutputClick();
    QVERIFY(f.messages.boxes.empty());
    QCOMPARE(QFileInfo(fileName).size(), 0);
  }

  void cancelledSaveChangesNothing() {
    QTemporaryDir dir;
    Fixture f;
    f.window.AppendReportLines(NumberedLines(2));
    f.window.cmdSaveOutputClick();
    QCOMPARE(f.saveFiles.asked, 1);
    QVERIFY(f.messages.boxes.empty());
    QCOMPARE(f.window.ReportText(), QString(" line 1\n line 2"));
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  void failedSaveNamesTheFileAndKeepsTheText_data() {
    QTest::addColumn<QString>("relativeName");
    QTest::newRow("missing folder") << "no such folder/results.txt";
    QTest::newRow("name of a folder") << "a folder";
  }
  void failedSaveNamesTheFileAndKeepsTheText() {
    QFETCH(QString, relativeName);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("a folder"));
    const QString fileName = dir.filePath(relativeName);
    Fixture f;
    f.window.AppendReportLines(NumberedLines(2));
    f.saveFiles.answers = {fileName};
    f.window.cmdSaveOutputClick();
    QCOMPARE(f.messages.boxes.size(), std::size_t{1});
    QCOMPARE(f.messages.boxes[0].kind, Kind::Error);
    const QString text = QString::fromStdString(f.messages.boxes[0].text);
    QVERIFY2(text.startsWith("The results could not be saved to \"" + fileName + "\": "),
             qPrintable(text));
    QVERIFY2(text.size() > fileName.size() + 40, qPrintable(text));  // a reason follows
    QCOMPARE(f.window.ReportText(), QString(" line 1\n line 2"));
    QVERIFY(!QFileInfo(fileName).isFile());
  }

  // Every step of the save failing in turn (a full disk, a device error, a
  // folder without room for a temporary file): the error box names the file
  // and the reason, and the file that was there stays byte for byte.
  void failedSaveLeavesTheOldFileWhole_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("shortWrite");
    using testing::Call;
    QTest::newRow("full disk at the first write") << int(Call::Write) << ENOSPC << 0;
    QTest::newRow("full disk after 4096 bytes") << int(Call::Write) << ENOSPC << 4096;
    QTest::newRow("device error at the flush") << int(Call::Fsync) << EIO << 0;
    QTest::newRow("quota at the close") << int(Call::Close) << EDQUOT << 0;
    QTest::newRow("rename refused") << int(Call::Rename) << EBUSY << 0;
    QTest::newRow("no temporary file in the folder") << int(Call::Open) << EACCES << 0;
  }
  void failedSaveLeavesTheOldFileWhole() {
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(int, shortWrite);
    QTemporaryDir dir;
    const QString fileName = dir.filePath("results.txt");
    QByteArray old;
    for (int i = 0; i < 400; ++i) old += " an older report, line " + QByteArray::number(i) + "\r\n";
    QVERIFY(WriteAll(fileName, old));
    Fixture f;
    testing::FailingCalls calls(static_cast<testing::Call>(call), error,
                                static_cast<std::size_t>(shortWrite));
    f.window.SetFileCalls(calls);
    f.window.AppendReportLines(NumberedLines(600));
    f.saveFiles.answers = {fileName};
    f.window.cmdSaveOutputClick();
    QCOMPARE(f.messages.boxes.size(), std::size_t{1});
    QCOMPARE(f.messages.boxes[0].kind, Kind::Error);
    const QString text = QString::fromStdString(f.messages.boxes[0].text);
    QVERIFY2(text.startsWith("The results could not be saved to \"" + fileName + "\": "),
             qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(SystemReason(error))), qPrintable(text));
    QCOMPARE(ReadAll(fileName), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"results.txt"});
    QCOMPARE(f.window.ReportText().count('\n'), 599);
  }

  void printAllAndSelectionToPdf_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("selectionOnly");
    QTest::addColumn<int>("minPages");
    QTest::addColumn<int>("maxPages");
    QTest::newRow("one report, all") << 20 << false << 1 << 1;
    QTest::newRow("long text pages by itself") << 300 << false << 3 << 10;
    QTest::newRow("one selected line") << 300 << true << 1 << 1;
  }
  void printAllAndSelectionToPdf() {
    QFETCH(int, lines);
    QFETCH(bool, selectionOnly);
    QFETCH(int, minPages);
    QFETCH(int, maxPages);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("printed.pdf");
    QtPrintService toPdf = QtPrintService::ToPdfFile(pdf);
    testing::RecordingMessageService messages;
    ScriptedSaveFiles saveFiles;
    TfrmTemplateResults window(messages, saveFiles, toPdf);
    std::vector<std::string> text = NumberedLines(lines);
    text.push_back(std::string(400, 'w') + " a line far wider than the page");
    window.AppendReportLines(text);
    if (selectionOnly) {
      QTextCursor cursor(window.findChild<QPlainTextEdit*>("memoResults")->document());
      cursor.movePosition(QTextCursor::NextBlock);
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      window.findChild<QPlainTextEdit*>("memoResults")->setTextCursor(cursor);
      window.findChild<QAction*>("mnuPrintSelection")->trigger();
    } else {
      window.findChild<QAction*>("mnuPrint")->trigger();
    }
    QVERIFY(messages.boxes.empty());
    const QByteArray bytes = ReadAll(pdf);
    QVERIFY(bytes.startsWith("%PDF-"));
    const int pages = PdfPageCount(bytes);
    QVERIFY2(pages >= minPages && pages <= maxPages, qPrintable(QString::number(pages)));
    QCOMPARE(window.ReportText().count('\n'), lines);
  }

  void printSelectionPrintsExactlyTheSelection() {
    Fixture f;
    f.window.AppendReportLines({" first", " second", " third"});
    f.Select(7, 14);  // " second"
    f.window.mnuPrintSelectionClick();
    f.Select(3, 12);  // across a line break
    f.window.mnuPrintSelectionClick();
    f.window.mnuPrintClick();
    QCOMPARE(f.prints.printed.size(), std::size_t{3});
    QCOMPARE(f.prints.printed[0], QString(" second"));
    QCOMPARE(f.prints.printed[1], QString("rst\n seco"));
    QCOMPARE(f.prints.printed[2], QString(" first\n second\n third"));
    QVERIFY(f.messages.boxes.empty());
  }

  void printSelectionWithoutSelectionWarns() {
    Fixture f;
    f.window.AppendReportLines({" first", " second"});
    f.Select(4, 4);  // a bare caret
    f.window.mnuPrintSelectionClick();
    QVERIFY(f.prints.printed.empty());
    QCOMPARE(f.messages.Texts(Kind::Warning),
             std::vector<std::string>{"You have not selected any text."});
    QCOMPARE(f.messages.boxes.size(), std::size_t{1});
  }

  void printFailureShowsAnErrorAndKeepsTheText_data() {
    QTest::addColumn<bool>("noPrinter");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("no default printer") << true << "No default printer is set up";
    QTest::newRow("job cannot start") << false << "The print job could not be started on";
  }
  void printFailureShowsAnErrorAndKeepsTheText() {
    QFETCH(bool, noPrinter);
    QFETCH(QString, expectedStart);
    QTemporaryDir dir;
    QtPrintService service = noPrinter
        ? QtPrintService([] { return QString(); })
        : QtPrintService::ToPdfFile(dir.filePath("no such folder/printed.pdf"));
    testing::RecordingMessageService messages;
    ScriptedSaveFiles saveFiles;
    TfrmTemplateResults window(messages, saveFiles, service);
    window.AppendReportLines(NumberedLines(2));
    window.mnuPrintClick();
    QCOMPARE(messages.boxes.size(), std::size_t{1});
    QCOMPARE(messages.boxes[0].kind, Kind::Error);
    QVERIFY2(QString::fromStdString(messages.boxes[0].text).startsWith(expectedStart),
             messages.boxes[0].text.c_str());
    QCOMPARE(window.ReportText(), QString(" line 1\n line 2"));
  }

  void returnHidesThisWindowAndShowsTheWorksheet() {
    Fixture f;
    f.window.AppendReportLines(NumberedLines(2));
    f.window.show();
    QTest::mouseClick(f.Find<QPushButton>("cmdReturn"), Qt::LeftButton);
    QVERIFY(!f.window.isVisible());
    QVERIFY(f.worksheet.isVisible());
    QCOMPARE(f.window.ReportText(), QString(" line 1\n line 2"));
  }

  void closeFromTheDesktopReturnsToTheWorksheet() {
    Fixture f;
    f.window.show();
    QCloseEvent fromDesktop;
    QSpontaneKeyEvent::setSpontaneous(&fromDesktop);
    // Straight to the handler: QApplication::sendEvent would clear the flag.
    static_cast<QObject&>(f.window).event(&fromDesktop);
    QVERIFY(!fromDesktop.isAccepted());
    QVERIFY(!f.window.isVisible());
    QVERIFY(f.worksheet.isVisible());
  }

  // The program's own close (the application shutting down) goes through.
  void closeFromTheProgramIsAccepted() {
    Fixture f;
    f.window.show();
    QVERIFY(f.window.close());
    QVERIFY(!f.window.isVisible());
    QVERIFY(!f.worksheet.isVisible());
  }

  void exitAnsweredNoLeavesEverything() {
    Fixture f;
    int ended = 0;
    f.window.SetProgramEnd([&ended] { ++ended; });
    f.window.AppendReportLines(NumberedLines(2));
    f.window.show();
    f.messages.answers = {false};
    QTest::mouseClick(f.Find<QPushButton>("cmdExit"), Qt::LeftButton);
    QCOMPARE(f.messages.Texts(Kind::Confirm), std::vector<std::string>{"Exit from program?"});
    QCOMPARE(f.messages.boxes.size(), std::size_t{1});
    QCOMPARE(ended, 0);
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.window.ReportText(), QString(" line 1\n line 2"));
  }

  void exitAnsweredYesEndsTheProgram() {
    Fixture f;
    int ended = 0;
    f.window.SetProgramEnd([&ended] { ++ended; });
    f.messages.answers = {true};
    f.window.cmdExitClick();
    QCOMPARE(ended, 1);
  }

  // The real file dialog: the first question offers "results.txt", the next
  // one the name chosen last, and saving over that file asks first.
  void realSaveDialogRemembersTheNameAndAsksBeforeOverwriting() {
    QTemporaryDir dir;
    const QString fileName = dir.filePath("kept.txt");
    testing::RecordingMessageService messages;
    QtSaveFileService saveFiles;
    RecordingPrints prints;
    TfrmTemplateResults window(messages, saveFiles, prints);
    window.AppendReportLines({" first report"});

    QString offered;
    ModalWatcher modals;
    modals.AnswerNext([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) {
        modal->close();
        return;
      }
      offered = dialog->selectedFiles().value(0);
      // selectFile leaves the name box alone while it has the focus.
      if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
      dialog->selectFile(fileName);
      static_cast<QDialog*>(dialog)->accept();
    });
    window.cmdSaveOutputClick();
    QCOMPARE(QFileInfo(offered).fileName(), QString("results.txt"));
    QCOMPARE(ReadAll(fileName), QByteArray(" first report"));

    window.AppendReportLines({" second report"});
    bool overwriteAsked = false;
    modals.AnswerNext([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog == nullptr) {
        modal->close();
        return;
      }
      offered = dialog->selectedFiles().value(0);
      modals.AnswerNext([&](QWidget* question) {
        auto* box = qobject_cast<QMessageBox*>(question);
        if (box == nullptr) {
          question->close();
          return;
        }
        overwriteAsked = true;
        box->button(QMessageBox::Yes)->click();
      });
      static_cast<QDialog*>(dialog)->accept();
    });
    window.cmdSaveOutputClick();
    QCOMPARE(offered, fileName);
    QVERIFY(overwriteAsked);
    QCOMPARE(ReadAll(fileName), QByteArray(" first report\r\n second report"));

    modals.AnswerNext([](QWidget* modal) {
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    window.cmdSaveOutputClick();
    // The first save's dialog, the second's dialog and its overwrite
    // question, the third's dialog: nothing else was shown.
    QCOMPARE(modals.Count(), 4);
    QCOMPARE(modals.Unused(), 0);
    QCOMPARE(saveFiles.LastFileName(), fileName);
    QVERIFY(messages.boxes.empty());
  }

  // Last: once the event loop has been told to stop, every later modal loop
  // (a file dialog's exec) returns at once.
  void exitAnsweredYesStopsTheEventLoop() {
    Fixture f;  // the default program end
    f.messages.answers = {true};
    QEventLoop loop;
    QTimer::singleShot(0, &f.window, [&f] { f.window.cmdExitClick(); });
    // Should the loop not stop, this ends it with a code the test rejects.
    QTimer::singleShot(5000, &loop, [&loop] { loop.exit(99); });
    QCOMPARE(loop.exec(), 0);
    QCOMPARE(f.messages.Texts(Kind::Confirm), std::vector<std::string>{"Exit from program?"});
  }
};

}  // namespace korvane

QTEST_MAIN(korvane::TestResults)
#include "test_results.moc"
