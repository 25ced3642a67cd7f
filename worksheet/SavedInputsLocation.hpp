// Where the saved-inputs file lives. Beside the program when the user can
// write in the program's folder (a copy run from its build or unpacked
// folder), otherwise in the user's state folder: $XDG_STATE_HOME/korvane, or
// ~/.local/state/korvane when that variable is unset, empty or not an
// absolute path. The program chooses once at start-up; the start-up check,
// Compute's save and Clear Data's deletion all use the one path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct SavedInputsLocation {
  std::string Folder;  // without a trailing separator
  // True for the state folder, which the first save makes when it is missing.
  bool CreateOnDemand = false;

  // The folder, the platform's separator and SavedInputsFileName.
  std::string Path() const;
};

// Whether the user may create and delete files in the folder.
using FolderWritableTest = std::function<bool(const std::string& folder)>;
// The value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// programDirectory as ProgramDirectory gives it (empty for the root folder).
// When neither the program folder can be written nor a state folder named
// (no absolute HOME either), the program folder is kept, so that the save
// fails there with the file's name and the system's reason.
SavedInputsLocation ChooseSavedInputsLocation(std::string_view programDirectory,
                                              const FolderWritableTest& canWrite,
                                              const EnvironmentLookup& environment);

// The real tests: access(2) for write and search rights, getenv(3).
bool FolderIsWritable(const std::string& folder);
std::optional<std::string> ProcessEnvironment(const char* name);

// Before a save: makes the state folder when the location asks for it and
// it is missing. A missing base folder ($XDG_STATE_HOME or ~/.local/state)
// gets rights 0700, as the base-directory rules ask; the korvane folder
// gets the user's default rights. Raises EInOutError naming the saved-inputs
// file when a folder cannot be made.
void PrepareSavedInputsFolder(const SavedInputsLocation& location);

}  // namespace korvane
