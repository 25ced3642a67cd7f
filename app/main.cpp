// Korvane's entry sequence: seed the generator, set the program's texts,
// create the worksheet and the hidden results window, run the event loop.
#include "app/TemplateForm.hpp"
#include "common/Metrics_Papers.hpp"
#include "distrib/distrib.hpp"
#include "platform/Application.hpp"
#include "platform/PrintService.hpp"
#include "platform/SaveFileService.hpp"
#include "results/TemplateResults.hpp"

int main(int argc, char** argv) {
  korvane::SeedRandom();
  korvane::SetProgramTexts();
  korvane::KorvaneApplication app(argc, argv);
  korvane::MessageService& messages = app.Messages();

  korvane::TfrmTemplate worksheet(messages,
                                  korvane::ProgramDirectory(korvane::ExecutablePath()));
  korvane::QtSaveFileService saveFiles;
  korvane::QtPrintService printer;
  korvane::TfrmTemplateResults results(messages, saveFiles, printer);
  results.SetWorksheet(&worksheet);
  worksheet.SetResultsWindow(&results);

  worksheet.show();
  return app.exec();
}
