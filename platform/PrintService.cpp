#include "platform/PrintService.hpp"

#include <utility>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace korvane {

namespace {

QString SystemDefaultPrinter() { return QPrinterInfo::defaultPrinter().printerName(); }

// Lays the text out one line below the other in the painter's font,
// wrapping long lines at the page width and starting a new page whenever
// the next line would not fit.
void DrawText(QPainter& painter, QPrinter& printer, const QString& text) {
  const QFont font = painter.font();
  const QFontMetricsF metrics(font, &printer);
  const qreal pageWidth = printer.width();
  const qreal pageHeight = printer.height();

  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTabStopDistance(8 * metrics.horizontalAdvance(QLatin1Char(' ')));

  qreal y = 0;
  const auto advance = [&](qreal height) {
    if (y > 0 && y + height > pageHeight) {
      printer.newPage();
      y = 0;
    }
  };

  const QStringList paragraphs = text.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    if (paragraph.isEmpty()) {
      advance(metrics.lineSpacing());
      y += metrics.lineSpacing();
      continue;
    }
    QTextLayout layout(paragraph, font, &printer);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(pageWidth);
      line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      advance(line.height());
      line.draw(&painter, QPointF(0, y));
      y += line.height();
    }
  }
}

}  // namespace

QtPrintService::QtPrintService() : lookup_(&SystemDefaultPrinter) {}

QtPrintService::QtPrintService(DefaultPrinterLookup lookup) : lookup_(std::move(lookup)) {}

QtPrintService QtPrintService::ToPdfFile(const QString& fileName) {
  QtPrintService service(DefaultPrinterLookup{});
  service.pdfFileName_ = fileName;
  return service;
}

PrintOutcome QtPrintService::PrintText(const QString& text) {
  QPrinter printer(QPrinter::HighResolution);
  QString target;
  if (pdfFileName_.isEmpty()) {
    const QString printerName = lookup_ ? lookup_() : QString();
    if (printerName.isEmpty()) {
      return {false, QStringLiteral("No default printer is set up on this computer, "
                                    "so nothing was printed.")};
    }
    printer.setPrinterName(printerName);
    target = QStringLiteral("the printer \"%1\"").arg(printerName);
  } else {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfFileName_);
    target = QStringLiteral("the file \"%1\"").arg(pdfFileName_);
  }
  printer.setDocName(QStringLiteral("Korvane results"));

  QPainter painter;
  if (!painter.begin(&printer)) {
    return {false,
            QStringLiteral("The print job could not be started on %1, so nothing was printed.")
                .arg(target)};
  }
  QFont font(QString::fromLatin1(FontFamily));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSize(FontPointSize);
  painter.setFont(font);
  painter.setPen(Qt::black);

  DrawText(painter, printer, text);

  if (!painter.end() || printer.printerState() == QPrinter::Error) {
    return {false, QStringLiteral("The print job on %1 failed before it was finished.").arg(target)};
  }
  return {true, QString()};
}

}  // namespace korvane
