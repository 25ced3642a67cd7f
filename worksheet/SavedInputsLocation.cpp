#include "worksheet/SavedInputsLocation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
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

std::string SavedInputsLocation::Path() const { return SavedInputsPath(Folder); }

SavedInputsLocation ChooseSavedInputsLocation(std::string_view programDirectory,
                                              const FolderWritableTest& canWrite,
                                              const EnvironmentLookup& environment) {
  const std::string programFolder{programDirectory};
  // An empty program folder puts the file in the root folder (see
  // SavedInputsPath), so that is the folder to test.
  if (canWrite(programFolder.empty() ? std::string(1, fs::path::preferred_separator) : programFolder))
    return {programFolder, false};

  fs::path base;
  if (const auto state = AbsoluteVariable(environment, "XDG_STATE_HOME"))
    base = *state;
  else if (const auto home = AbsoluteVariable(environment, "HOME"))
    base = *home / ".local" / "state";
  else
    return {programFolder, false};

  std::string folder = (base / "korvane").string();
  return {folder, true};
}

bool FolderIsWritable(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PrepareSavedInputsFolder(const SavedInputsLocation& location) {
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
