// Where the saved-inputs file lives: the program folder when it can be
// written, otherwise the user's state folder, and the making of that folder
// before the first save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/Metrics_Papers.hpp"
#include "worksheet/SavedInputs.hpp"
#include "worksheet/SavedInputsLocation.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

struct LocationCase {
  const char* name;
  std::string programDirectory;
  bool programFolderWritable;
  std::map<std::string, std::string> environment;  // an absent name is unset
  std::string folder;
  bool createOnDemand;
};

std::ostream& operator<<(std::ostream& os, const LocationCase& c) { return os << c.name; }

class LocationCases : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationCases, ChoosesTheFolder) {
  const LocationCase& c = GetParam();
  std::vector<std::string> tested;
  const SavedInputsLocation location = ChooseSavedInputsLocation(
      c.programDirectory,
      [&](const std::string& folder) {
        tested.push_back(folder);
        return c.programFolderWritable;
      },
      [&](const char* name) -> std::optional<std::string> {
        const auto found = c.environment.find(name);
        if (found == c.environment.end()) return std::nullopt;
        return found->second;
      });
  EXPECT_EQ(location.Folder, c.folder);
  EXPECT_EQ(location.CreateOnDemand, c.createOnDemand);
  // Only the program folder is ever tested; the state folder need not exist yet.
  const std::string programFolder = c.programDirectory.empty() ? "/" : c.programDirectory;
  EXPECT_EQ(tested, std::vector<std::string>{programFolder});
}

const std::map<std::string, std::string> Home{{"HOME", "/home/ann"}};

INSTANTIATE_TEST_SUITE_P(
    Folders, LocationCases,
    ::testing::Values(
        LocationCase{"writable_program_folder", "/home/ann/korvane/bin", true,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/home/ann/state"}},
                     "/home/ann/korvane/bin", false},
        LocationCase{"writable_root_folder", "", true, Home, "", false},
        LocationCase{"state_home_set", "/usr/bin", false,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/var/tmp/ann-state"}},
                     "/var/tmp/ann-state/korvane", true},
        LocationCase{"state_home_with_trailing_separator", "/usr/bin", false,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/var/tmp/ann-state/"}},
                     "/var/tmp/ann-state/korvane", true},
        LocationCase{"state_home_unset", "/usr/bin", false, Home,
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_empty", "/usr/bin", false,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", ""}},
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_relative", "/usr/bin", false,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "state"}},
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_dot_relative", "/opt/korvane/bin", false,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "./state"}},
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"unwritable_root_folder", "", false, Home,
                     "/home/ann/.local/state/korvane", true},
        // With no absolute state folder to name, the file stays where the
        // save will fail with the file's name and the system's reason.
        LocationCase{"no_home_and_no_state_home", "/usr/bin", false, {}, "/usr/bin", false},
        LocationCase{"relative_home_and_relative_state_home", "/usr/bin", false,
                     {{"HOME", "ann"}, {"XDG_STATE_HOME", "state"}}, "/usr/bin", false}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(SavedInputsLocation, PathIsTheFolderThenTheFileName) {
  SetProgramTexts();
  EXPECT_EQ((SavedInputsLocation{"/home/ann/.local/state/korvane", true}).Path(),
            "/home/ann/.local/state/korvane/Single_PR_PIE.txt");
  // The program folder's path is the one the worksheet always built.
  EXPECT_EQ((SavedInputsLocation{"/opt/korvane/bin", false}).Path(),
            SavedInputsPath("/opt/korvane/bin"));
}

TEST(FolderIsWritable, TellsAFolderFromAMissingOne) {
  TempDirectory dir;
  EXPECT_TRUE(FolderIsWritable(dir.Path().string()));
  EXPECT_FALSE(FolderIsWritable((dir.Path() / "missing").string()));
}

mode_t Rights(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class PrepareFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramTexts(); }
  TempDirectory dir;
};

TEST_F(PrepareFolderTest, MakesAMissingStateFolderAndItsBaseThenSaves) {
  const fs::path base = dir.Path() / "home" / ".local" / "state";
  const SavedInputsLocation location{(base / "korvane").string(), true};
  const mode_t mask = ::umask(022);
  PrepareSavedInputsFolder(location);
  ::umask(mask);
  EXPECT_TRUE(fs::is_directory(base / "korvane"));
  EXPECT_EQ(Rights(base), 0700u);              // a new base folder is the user's alone
  EXPECT_EQ(Rights(base / "korvane"), 0755u);  // default rights under the umask
  SaveCurrentData(location.Path(), {"5", "3", "2", "0.95", "", "", "", ""});
  EXPECT_EQ(testing::ReadWholeFile(location.Path()), "5 3 2 0.95     ");
}

TEST_F(PrepareFolderTest, KeepsExistingFoldersAndTheirRights) {
  const fs::path base = dir.Path() / "state";
  fs::create_directories(base / "korvane");
  fs::permissions(base, fs::perms(0750));
  std::ofstream(base / "korvane" / "Single_PR_PIE.txt") << "1 2 3 0.9     ";
  const SavedInputsLocation location{(base / "korvane").string(), true};
  PrepareSavedInputsFolder(location);
  EXPECT_EQ(Rights(base), 0750u);
  EXPECT_EQ(testing::ReadWholeFile(location.Path()), "1 2 3 0.9     ");
}

TEST_F(PrepareFolderTest, LeavesTheProgramFolderAlone) {
  const SavedInputsLocation location{(dir.Path() / "missing").string(), false};
  PrepareSavedInputsFolder(location);
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

// The tests run as root, for whom rights stop nothing; a file where the
// base folder should be does.
TEST_F(PrepareFolderTest, AFileInTheWayRaisesWithTheSavedFileAndReason) {
  std::ofstream(dir.Path() / "local") << "x";
  const SavedInputsLocation location{(dir.Path() / "local" / "state" / "korvane").string(), true};
  try {
    PrepareSavedInputsFolder(location);
    FAIL() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.FileName(), location.Path());
    EXPECT_FALSE(error.Reason().empty());
    EXPECT_EQ(std::string(error.what()).rfind("Cannot create the file \"" + location.Path() + "\": ", 0), 0u);
  }
}

}  // namespace
}  // namespace korvane
