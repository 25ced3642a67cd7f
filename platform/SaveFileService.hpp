// The save-file question: which file the results go to.
#pragma once

#include <optional>

#include <QString>

class QWidget;

namespace korvane {

class SaveFileService {
 public:
  virtual ~SaveFileService() = default;
  // Asks for the name of the file to write; nullopt when the user cancels.
  virtual std::optional<QString> AskSaveFileName(QWidget* parent) = 0;
};

// A modal QFileDialog that offers "results.txt" at first and then the last
// name chosen, filters on "*.txt", asks before overwriting, and takes the
// name as typed (no extension is added).
class QtSaveFileService : public SaveFileService {
 public:
  static constexpr const char* InitialFileName = "results.txt";

  std::optional<QString> AskSaveFileName(QWidget* parent) override;
  const QString& LastFileName() const { return lastFileName_; }

 private:
  QString lastFileName_ = QString::fromLatin1(InitialFileName);
};

}  // namespace korvane
