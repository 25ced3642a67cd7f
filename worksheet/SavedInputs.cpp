#include "worksheet/SavedInputs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/Metrics_Papers.hpp"

namespace korvane {

std::string SavedInputsPath(std::string_view programDirectory) {
  std::string path{programDirectory};
  path += static_cast<char>(std::filesystem::path::preferred_separator);
  path += SavedInputsFileName;
  return path;
}

void SaveCurrentData(const std::string& path, const FieldTexts& texts) {
  std::string content;
  for (const std::string& text : texts) {
    content += text;
    content += ' ';
  }
  CreateFileFresh(path, content);
}

void DeleteSavedInputs(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) ::unlink(path.c_str());
}

void CheckSavedInputs(const std::string& path) { CheckRegularFile(path); }

}  // namespace korvane
