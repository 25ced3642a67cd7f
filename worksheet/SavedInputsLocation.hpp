// Where the saved-inputs file lives. Beside the program when the program's
// folder is the user's own (a copy run from its build folder or unpacked in
// a folder of the user's). An installed copy writes in the user's state
// folder instead, root included: $XDG_STATE_HOME/korvane, or
// ~/.local/state/korvane when that variable is unset, empty or not an
// absolute path. A copy is installed when its folder lies under a system
// prefix (/usr, /usr/local, /opt, ...), where a file it left would outlive
// the package, or when the user does not own its folder or cannot write in
// it. The program chooses once at start-up; the start-up check, Compute's
// save and Clear Data's deletion all use the one path.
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
  // Why an installed copy has no folder for the file (neither XDG_STATE_HOME
  // nor HOME is an absolute path); empty when Folder is the place. Without a
  // folder nothing is checked or deleted, and a save fails with this reason.
  std::string Unavailable{};

  // The folder, the platform's separator and SavedInputsFileName; without a
  // folder, the place the file would have in words, for the save's error.
  std::string Path() const;
  bool Available() const { return Unavailable.empty(); }
};

// Whether the folder is the user's own: the user owns it and may create and
// delete files in it.
using FolderOwnedTest = std::function<bool(const std::string& folder)>;
// The value of an environment variable, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// programDirectory as ProgramDirectory gives it (empty for the root folder),
// with links resolved, as the running program's own path has them. The
// ownership test is asked about a folder outside the system prefixes only.
SavedInputsLocation ChooseSavedInputsLocation(std::string_view programDirectory,
                                              const FolderOwnedTest& usersOwn,
                                              const EnvironmentLookup& environment);

// Whether the folder is the root folder or lies under one of the prefixes
// programs are installed in (/usr, /opt, /bin, /sbin, /lib*, /etc, /snap),
// compared folder by folder: /usrdata is none of them.
bool IsSystemFolder(std::string_view folder);

// The real tests: stat(2) for the owner against the real user id, access(2)
// for write and search rights (which root always has); getenv(3).
bool FolderIsUsersOwn(const std::string& folder);
std::optional<std::string> ProcessEnvironment(const char* name);

// Before a save: makes the state folder when the location asks for it and
// it is missing. A missing base folder ($XDG_STATE_HOME or ~/.local/state)
// gets rights 0700, as the base-directory rules ask; the korvane folder
// gets the user's default rights. Raises EInOutError naming the saved-inputs
// file when a folder cannot be made, or when the location has no folder.
void PrepareSavedInputsFolder(const SavedInputsLocation& location);

}  // namespace korvane
