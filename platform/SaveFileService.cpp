#include "platform/SaveFileService.hpp"

#include <QFileDialog>
#include <QStringList>

namespace korvane {

std::optional<QString> QtSaveFileService::AskSaveFileName(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("*.txt"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setDefaultSuffix(QString());
  dialog.setSizeGripEnabled(true);
  // With no folder in the name, the dialog opens in its usual folder.
  dialog.selectFile(lastFileName_);
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) {
    return std::nullopt;
  }
  lastFileName_ = chosen.front();
  return lastFileName_;
}

}  // namespace korvane
