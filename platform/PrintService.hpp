// The text stream on the default printer: a whole text laid out line by line
// in an 8-point fixed-pitch face, wrapped at the page width, new pages as
// the text runs on. The windows talk to the interface; tests either aim the
// real service at a PDF file or pass their own.
#pragma once

#include <functional>

#include <QString>

namespace korvane {

struct PrintOutcome {
  bool Printed = false;
  // What stopped the job, in the program's own words; empty when printed.
  QString Failure;
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  // Prints the text, its lines separated by '\n'. Shows nothing itself:
  // the caller reports a failure.
  [[nodiscard]] virtual PrintOutcome PrintText(const QString& text) = 0;
};

class QtPrintService : public PrintService {
 public:
  // Gives the name of the system's default printer, empty when there is none.
  using DefaultPrinterLookup = std::function<QString()>;

  // Jobs go to the system's default printer, without a print dialog.
  QtPrintService();
  // Jobs go to the default printer that the lookup names (a test stands in
  // for a machine without one).
  explicit QtPrintService(DefaultPrinterLookup lookup);
  // Jobs go to a PDF file instead of a printer.
  static QtPrintService ToPdfFile(const QString& fileName);

  [[nodiscard]] PrintOutcome PrintText(const QString& text) override;

  // Font of the printed text.
  static constexpr const char* FontFamily = "Courier New";
  static constexpr int FontPointSize = 8;

 private:
  DefaultPrinterLookup lookup_;
  QString pdfFileName_;
};

}  // namespace korvane
