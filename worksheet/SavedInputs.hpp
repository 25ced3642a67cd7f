// The saved-inputs file beside the executable: the eight field texts of the
// last accepted computation, each followed by one blank, with no line end.
// The program writes it and deletes it but never reads it back.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/SafeFiles.hpp"

namespace korvane {

inline constexpr int SavedFieldCount = 8;
using FieldTexts = std::array<std::string, SavedFieldCount>;

// The program folder, the platform's separator and SavedInputsFileName.
std::string SavedInputsPath(std::string_view programDirectory);

// Replaces the file with the field texts (field 1 first), each followed by
// one blank. Whatever non-directory entry is at the path goes first (a link,
// never the file it names) and the new file is created where no link can
// lead it elsewhere. Raises EInOutError when the file cannot be created,
// written or closed, a directory at the path included, which stays as it
// is; a file left behind then may be empty or incomplete.
void SaveCurrentData(const std::string& path, const FieldTexts& texts);

// Clear Data: deletes the entry at the path if it is not a directory (a
// link, never the file it names). A failed deletion is silent.
void DeleteSavedInputs(const std::string& path);

// Start-up: if a file is at the path, opens it for reading and closes it
// again (nothing is read). Raises EInOutError when something is there that
// is not a regular file (a pipe, a socket, a device, a folder: none of them
// is opened, so start-up never blocks) or a file that cannot be opened.
void CheckSavedInputs(const std::string& path);

}  // namespace korvane
