// The saved-inputs file beside the executable: the eight field texts of the
// last accepted computation, each followed by one blank, with no line end.
// The program writes it and deletes it but never reads it back.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// An input-output failure on a file: its message names the file and the
// system's reason, for example
//   Cannot create the file "/opt/korvane/Single_PR_PIE.txt": Permission denied
class EInOutError : public std::runtime_error {
 public:
  EInOutError(std::string_view action, std::string fileName, std::string reason);
  const std::string& FileName() const noexcept { return fileName_; }
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string fileName_;
  std::string reason_;
};

inline constexpr int SavedFieldCount = 8;
using FieldTexts = std::array<std::string, SavedFieldCount>;

// The program folder, the platform's separator and SavedInputsFileName.
std::string SavedInputsPath(std::string_view programDirectory);

// Replaces the file with the field texts (field 1 first), each followed by
// one blank. Raises EInOutError when the file cannot be created, written or
// closed; a file left behind then may be empty or incomplete.
void SaveCurrentData(const std::string& path, const FieldTexts& texts);

// Clear Data: deletes the file if there is one. A failed deletion is silent.
void DeleteSavedInputs(const std::string& path);

// Start-up: if the file exists, opens it for reading and closes it again
// (nothing is read). Raises EInOutError when it exists but cannot be opened.
void CheckSavedInputs(const std::string& path);

}  // namespace korvane
