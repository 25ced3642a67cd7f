// Where the saved-inputs file lives: the program folder when it is the
// user's own and outside the system prefixes, otherwise the user's state
// folder, and the making of that folder before the first save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  bool usersOwnFolder;  // what the ownership test answers for the program folder
  std::map<std::string, std::string> environment;  // an absent name is unset
  std::string folder;
  bool createOnDemand;
  bool available = true;
};

std::ostream& operator<<(std::ostream& os, const LocationCase& c) { return os << c.name; }

class LocationCases : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationCases, ChoosesTheFolder) {
  const LocationCase& c = GetParam();
  std::vector<std::string> asked;
  const SavedInputsLocation location = ChooseSavedInputsLocation(
      c.programDirectory,
      [&](const std::string& folder) {
        asked.push_back(folder);
        return c.usersOwnFolder;
      },
      [&](const char* name) -> std::optional<std::string> {
        const auto found = c.environment.find(name);
        if (found == c.environment.end()) return std::nullopt;
        return found->second;
      });
  EXPECT_EQ(location.Folder, c.folder);
  EXPECT_EQ(location.CreateOnDemand, c.createOnDemand);
  EXPECT_EQ(location.Available(), c.available);
  // Only the program folder is ever asked about, and only outside the
  // system prefixes; the state folder need not exist yet.
  const std::vector<std::string> expectAsked =
      IsSystemFolder(c.programDirectory) ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.programDirectory};
  EXPECT_EQ(asked, expectAsked);
}

const std::map<std::string, std::string> Home{{"HOME", "/home/ann"}};
const std::map<std::string, std::string> RootHome{{"HOME", "/root"}};
const std::map<std::string, std::string> BothSet{{"HOME", "/home/ann"},
                                                 {"XDG_STATE_HOME", "/var/tmp/ann-state"}};

// The ownership answer "true" for a system folder is what root gets there:
// root owns /usr/bin and may write in it, and still the file goes to its
// state folder.
INSTANTIATE_TEST_SUITE_P(
    Folders, LocationCases,
    ::testing::Values(
        // A copy of the user's own: beside the program, whatever the environment.
        LocationCase{"build_folder", "/home/ann/korvane/build/release/app", true, BothSet,
                     "/home/ann/korvane/build/release/app", false},
        LocationCase{"build_folder_of_root", "/work/korvane/build/app", true, RootHome,
                     "/work/korvane/build/app", false},
        LocationCase{"unpacked_in_tmp", "/tmp/korvane-0.1.0/bin", true, {}, "/tmp/korvane-0.1.0/bin", false},
        LocationCase{"folder_named_like_a_prefix", "/usrdata/korvane", true, Home, "/usrdata/korvane", false},
        LocationCase{"prefix_name_deeper_down", "/home/ann/usr/bin", true, Home, "/home/ann/usr/bin", false},
        // Installed copies: the state folder, root included.
        LocationCase{"usr_bin", "/usr/bin", true, Home, "/home/ann/.local/state/korvane", true},
        LocationCase{"usr_bin_as_root", "/usr/bin", true, RootHome, "/root/.local/state/korvane", true},
        LocationCase{"usr_bin_not_writable", "/usr/bin", false, Home, "/home/ann/.local/state/korvane", true},
        LocationCase{"usr_local_bin", "/usr/local/bin", true, Home, "/home/ann/.local/state/korvane", true},
        LocationCase{"opt", "/opt/korvane/bin", true, Home, "/home/ann/.local/state/korvane", true},
        LocationCase{"bin", "/bin", true, RootHome, "/root/.local/state/korvane", true},
        LocationCase{"prefix_reached_through_dot_dot", "/home/../usr/local/bin", true, Home,
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"root_folder", "", true, RootHome, "/root/.local/state/korvane", true},
        LocationCase{"folder_of_another_user", "/home/bob/korvane/bin", false, Home,
                     "/home/ann/.local/state/korvane", true},
        // The state folder itself.
        LocationCase{"state_home_set", "/usr/bin", true, BothSet, "/var/tmp/ann-state/korvane", true},
        LocationCase{"state_home_with_trailing_separator", "/usr/bin", true,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/var/tmp/ann-state/"}},
                     "/var/tmp/ann-state/korvane", true},
        LocationCase{"state_home_unset", "/usr/local/bin", true, Home, "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_empty", "/usr/bin", true, {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", ""}},
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_relative", "/opt/korvane/bin", true,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "state"}},
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_dot_relative", "/opt/korvane/bin", true,
                     {{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "./state"}},
                     "/home/ann/.local/state/korvane", true},
        LocationCase{"state_home_without_home", "/usr/bin", true, {{"XDG_STATE_HOME", "/srv/state"}},
                     "/srv/state/korvane", true},
        // With no absolute state folder to name, an installed copy has no
        // place for the file: never the program folder.
        LocationCase{"no_home_and_no_state_home", "/usr/bin", true, {}, "", false, false},
        LocationCase{"relative_home_and_relative_state_home", "/usr/bin", true,
                     {{"HOME", "ann"}, {"XDG_STATE_HOME", "state"}}, "", false, false}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(SavedInputsLocation, PathIsTheFolderThenTheFileName) {
  SetProgramTexts();
  EXPECT_EQ((SavedInputsLocation{"/home/ann/.local/state/korvane", true}).Path(),
            "/home/ann/.local/state/korvane/Single_PR_PIE.txt");
  // The program folder's path is the one the worksheet always built.
  EXPECT_EQ((SavedInputsLocation{"/opt/korvane/bin", false}).Path(),
            SavedInputsPath("/opt/korvane/bin"));
}

TEST(SavedInputsLocation, WithoutAFolderThePathSaysWhereTheFileWouldGo) {
  SetProgramTexts();
  const SavedInputsLocation location{"", false, "no home"};
  EXPECT_FALSE(location.Available());
  EXPECT_EQ(location.Path(), "~/.local/state/korvane/Single_PR_PIE.txt");
}

TEST(FolderIsUsersOwn, TellsTheUsersFolderFromAnotherUsersAndAMissingOne) {
  TempDirectory dir;
  EXPECT_TRUE(FolderIsUsersOwn(dir.Path().string()));
  EXPECT_FALSE(FolderIsUsersOwn((dir.Path() / "missing").string()));
  std::ofstream(dir.Path() / "file") << "x";
  EXPECT_FALSE(FolderIsUsersOwn((dir.Path() / "file").string()));
  // Only root can give a folder away; the tests run as root.
  if (::getuid() == 0) {
    const fs::path others = dir.Path() / "others";
    fs::create_directory(others);
    ASSERT_EQ(::chown(others.c_str(), ::getuid() + 1000, ::getgid()), 0);
    EXPECT_FALSE(FolderIsUsersOwn(others.string()));  // root may write in it, yet it is not root's
  }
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

TEST_F(PrepareFolderTest, NoFolderRaisesWithTheReasonAndMakesNothing) {
  const SavedInputsLocation location{"", false, "neither XDG_STATE_HOME nor HOME names an absolute folder"};
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  try {
    PrepareSavedInputsFolder(location);
    ADD_FAILURE() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.FileName(), "~/.local/state/korvane/Single_PR_PIE.txt");
    EXPECT_EQ(error.Reason(), location.Unavailable);
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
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
