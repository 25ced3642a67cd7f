// Korvane's entry sequence: seed the generator, set the program's texts,
// read the command line (--help and --version only), choose where the
// saved-inputs file lives, create the worksheet and the hidden results
// window, run the event loop.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "app/TemplateForm.hpp"
#include "common/Metrics_Papers.hpp"
#include "worksheet/SavedInputsLocation.hpp"
#include "distrib/distrib.hpp"
#include "platform/Application.hpp"
#include "platform/PrintService.hpp"
#include "platform/SaveFileService.hpp"
#include "results/TemplateResults.hpp"

namespace {

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  korvane::SeedRandom();
  korvane::SetProgramTexts();
  QCoreApplication::setApplicationName(QStringLiteral("korvane"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
  // Ties the windows to the installed desktop entry (name and icon on Wayland).
  QGuiApplication::setDesktopFileName(QStringLiteral(KORVANE_APP_ID));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Interval estimates for a binomial proportion in the presence of ties.\n"
      "Opens the worksheet; korvane-cli gives the same intervals on the command line."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  // --help and --version answer before the window system is opened, so they
  // work without a display.
  parser.parse(ArgumentsOf(argc, argv));
  if (parser.isSet(help)) {
    // Without an application object the parser cannot name the program.
    std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QStringLiteral("korvane"))),
               stdout);
    return 0;
  }
  if (parser.isSet(version)) parser.showVersion();

  korvane::KorvaneApplication app(argc, argv);
  // The window system's own options (-platform, -display, ...) are gone by
  // now; anything else is refused with a message and status 1.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "korvane: unexpected argument \"%s\"; korvane takes no file or value.\n"
                         "Run korvane --help for the options.\n",
                 qPrintable(parser.positionalArguments().constFirst()));
    return 1;
  }
  korvane::MessageService& messages = app.Messages();

  const korvane::SavedInputsLocation savedInputs = korvane::ChooseSavedInputsLocation(
      korvane::ProgramDirectory(korvane::ExecutablePath()), korvane::FolderIsUsersOwn,
      korvane::ProcessEnvironment);
  korvane::TfrmTemplate worksheet(messages, savedInputs);
  korvane::QtSaveFileService saveFiles;
  korvane::QtPrintService printer;
  korvane::TfrmTemplateResults results(messages, saveFiles, printer);
  results.SetWorksheet(&worksheet);
  worksheet.SetResultsWindow(&results);

  worksheet.show();
  return app.exec();
}
