#include "common/SavedInputs.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "common/Metrics_Papers.hpp"

namespace korvane {

namespace {

std::string BuildMessage(std::string_view action, const std::string& fileName,
                         const std::string& reason) {
  std::string message{action};
  message += " the file \"";
  message += fileName;
  message += "\": ";
  message += reason;
  return message;
}

// The system's reason for the failure that just happened.
std::string SystemReason(int error) {
  if (error == 0) return "the system gave no reason";
  return std::generic_category().message(error);
}

}  // namespace

EInOutError::EInOutError(std::string_view action, std::string fileName, std::string reason)
    : std::runtime_error(BuildMessage(action, fileName, reason)),
      fileName_(std::move(fileName)),
      reason_(std::move(reason)) {}

std::string SavedInputsPath(std::string_view programDirectory) {
  std::string path{programDirectory};
  path += static_cast<char>(std::filesystem::path::preferred_separator);
  path += SavedInputsFileName;
  return path;
}

void SaveCurrentData(const std::string& path, const FieldTexts& texts) {
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) std::filesystem::remove(path, ignored);

  errno = 0;
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.is_open()) throw EInOutError("Cannot create", path, SystemReason(errno));
  for (const std::string& text : texts) {
    errno = 0;
    file << text << ' ';
    if (!file) throw EInOutError("Cannot write", path, SystemReason(errno));
  }
  errno = 0;
  file.close();
  if (file.fail()) throw EInOutError("Cannot close", path, SystemReason(errno));
}

void DeleteSavedInputs(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) std::filesystem::remove(path, ignored);
}

void CheckSavedInputs(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) return;
  errno = 0;
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) throw EInOutError("Cannot open", path, SystemReason(errno));
  errno = 0;
  file.close();
  if (file.fail()) throw EInOutError("Cannot close", path, SystemReason(errno));
}

}  // namespace korvane
