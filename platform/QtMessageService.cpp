#include "platform/QtMessageService.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace korvane {

QString MessageDisplayText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

namespace {

void ShowOkBox(QMessageBox::Icon icon, const QString& title, const std::string& text) {
  QMessageBox box(icon, title, MessageDisplayText(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace

void QtMessageService::Warning(const std::string& text) {
  ShowOkBox(QMessageBox::Warning, QStringLiteral("Warning"), text);
}

void QtMessageService::Error(const std::string& text) {
  ShowOkBox(QMessageBox::Critical, QStringLiteral("Error"), text);
}

bool QtMessageService::Confirm(const std::string& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), MessageDisplayText(text),
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  // Closing the box by its title bar counts as No.
  return box.exec() == QMessageBox::Yes;
}

void QtMessageService::Beep() { QApplication::beep(); }

}  // namespace korvane
