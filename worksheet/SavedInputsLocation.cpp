#include "worksheet/SavedInputsLocation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "worksheet/SavedInputs.hpp"

namespace fs = std::filesystem;

namespace korvane {

namespace {

// An absolute path taken from the environment, or nothing: the base-directory
// rules say a relative value is to be ignored, and so is an empty one.
std::optional<fs::path> AbsoluteVariable(const EnvironmentLookup& environment, const char* name) {
  const std::optional<std::string> value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path{*value};
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// mkdir(2) that counts an existing entry as done: whatever is in the way
// then stops the save itself, with the file's name and the system's reason.
void MakeFolder(const fs::path& folder, mode_t mode, const SavedInputsLocation& location) {
  if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return;
  throw EInOutError("Cannot create", location.Path(), std::generic_category().message(errno));
}

}  // namespace

std::string SavedInputsLocation::Path() const {
  if (!Available()) return SavedInputsPath("~/.local/state/korvane");
  return SavedInputsPath(Folder);
}

bool IsSystemFolder(std::string_view folder) {
  const fs::path path = fs::path(folder).lexically_normal();
  // ProgramDirectory gives the root folder as the empty text.
  if (folder.empty() || path == path.root_path()) return true;
  if (!path.is_absolute()) return false;
  const fs::path top = *std::next(path.begin());  // the first folder below the root
  static constexpr std::string_view Prefixes[] = {
      "usr", "opt", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc", "snap"};
  for (std::string_view prefix : Prefixes)
    if (top == fs::path(prefix)) return true;
  return false;
}

SavedInputsLocation ChooseSavedInputsLocation(std::string_view programDirectory,
                                              const FolderOwnedTest& usersOwn,
                                              const EnvironmentLookup& environment) {
  const std::string programFolder{programDirectory};
  // A file beside a program under a system prefix outlives its package, and
  // root may write there; in a folder of someone else's it is not the
  // user's to leave.
  if (!IsSystemFolder(programFolder) && usersOwn(programFolder)) return {programFolder, false, {}};

  fs::path base;
  if (const auto state = AbsoluteVariable(environment, "XDG_STATE_HOME"))
    base = *state;
  else if (const auto home = AbsoluteVariable(environment, "HOME"))
    base = *home / ".local" / "state";
  else
    return {{}, false, "neither XDG_STATE_HOME nor HOME names an absolute folder"};

  return {(base / "korvane").string(), true, {}};
}

bool FolderIsUsersOwn(const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  return status.st_uid == ::getuid() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PrepareSavedInputsFolder(const SavedInputsLocation& location) {
  if (!location.Available()) throw EInOutError("Cannot create", location.Path(), location.Unavailable);
  if (!location.CreateOnDemand) return;
  const fs::path folder{location.Folder};
  const fs::path base = folder.parent_path();
  std::error_code error;
  if (!fs::is_directory(base, error)) {
    // The folders above the base (~/.local for a new user) get default rights.
    fs::create_directories(base.parent_path(), error);
    if (error) throw EInOutError("Cannot create", location.Path(), error.message());
    MakeFolder(base, 0700, location);
  }
  MakeFolder(folder, 0777, location);
}

}  // namespace korvane
