// The saved-inputs file: its path, its exact bytes, its deletion, and the
// error raised when it cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/Metrics_Papers.hpp"
#include "worksheet/SavedInputs.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TempDirectory;

class SavedInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramTexts();
    path = SavedInputsPath(dir.Path().string());
  }
  TempDirectory dir;
  std::string path;
};

TEST(SavedInputsPath, JoinsFolderSeparatorAndName) {
  SetProgramTexts();
  EXPECT_EQ(SavedInputsPath("/opt/korvane"), "/opt/korvane/Single_PR_PIE.txt");
  // an empty folder gives the file in the root
  EXPECT_EQ(SavedInputsPath(""), "/Single_PR_PIE.txt");
}

TEST_F(SavedInputsTest, WritesEachTextFollowedByOneBlank) {
  SaveCurrentData(path, {"12", "5", "3", "0.95", "", "", "", ""});
  const std::string content = ReadWholeFile(path);
  EXPECT_EQ(content, "12 5 3 0.95     ");
  EXPECT_EQ(content.size(), 2u + 1u + 1u + 4u + 8u);
}

TEST_F(SavedInputsTest, WritesHiddenFieldsAndTextsAsTheyStand) {
  SaveCurrentData(path, {"7", "3", "2", ".95", "7.5", " 14", "0", ""});
  EXPECT_EQ(ReadWholeFile(path), "7 3 2 .95 7.5  14 0  ");
}

TEST_F(SavedInputsTest, ReplacesALongerFile) {
  {
    std::ofstream old(path);
    old << "an older and much longer content\r\nwith two lines\r\n";
  }
  SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""});
  EXPECT_EQ(ReadWholeFile(path), "1 2 3 0.9     ");
}

TEST_F(SavedInputsTest, DeleteRemovesTheFileAndIgnoresAMissingOne) {
  SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""});
  ASSERT_TRUE(fs::exists(path));
  DeleteSavedInputs(path);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NO_THROW(DeleteSavedInputs(path));
}

TEST_F(SavedInputsTest, CheckAtStartUpReadsNothingAndChangesNothing) {
  EXPECT_NO_THROW(CheckSavedInputs(path));  // no file: nothing to do
  EXPECT_FALSE(fs::exists(path));
  SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""});
  EXPECT_NO_THROW(CheckSavedInputs(path));
  EXPECT_EQ(ReadWholeFile(path), "1 2 3 0.9     ");
}

// The tests run as root, for whom permissions do not stop a write; a
// directory in the file's place does.
TEST_F(SavedInputsTest, ADirectoryInTheWayRaisesWithFileAndReason) {
  fs::create_directory(path);
  std::ofstream(fs::path(path) / "keep") << "x";  // not empty, so it cannot be deleted
  try {
    SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""});
    FAIL() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.FileName(), path);
    EXPECT_EQ(error.Reason(), "Is a directory");
    EXPECT_EQ(std::string(error.what()), "Cannot create the file \"" + path + "\": Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(path));
}

// Whatever sits at the path before a save: the file is written at the path
// itself, nothing is written or deleted elsewhere, and a directory stays.
struct InTheWay {
  const char* name;
  void (*make)(const fs::path& path, const fs::path& elsewhere);
  bool saved;  // false: the save raises and the entry stays
};

void PrintTo(const InTheWay& c, std::ostream* out) { *out << c.name; }

class SavedInputsInTheWay : public SavedInputsTest, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(SavedInputsInTheWay, IsReplacedAtThePathOrReportedAndLeftAlone) {
  const fs::path elsewhere = dir.Path() / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "kept.txt") << "not the program's";
  GetParam().make(path, elsewhere);
  const fs::file_type before = fs::symlink_status(path).type();
  if (GetParam().saved) {
    SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""});
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(ReadWholeFile(path), "1 2 3 0.9     ");
  } else {
    EXPECT_THROW(SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""}), EInOutError);
    EXPECT_EQ(fs::symlink_status(path).type(), before);
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(elsewhere)) names.insert(entry.path().filename());
  EXPECT_EQ(names, std::set<std::string>{"kept.txt"});
  EXPECT_EQ(ReadWholeFile(elsewhere / "kept.txt"), "not the program's");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SavedInputsInTheWay,
    ::testing::Values(
        InTheWay{"DanglingLink",
                 [](const fs::path& p, const fs::path& e) { fs::create_symlink(e / "new.txt", p); },
                 true},
        InTheWay{"LinkToAFile",
                 [](const fs::path& p, const fs::path& e) { fs::create_symlink(e / "kept.txt", p); },
                 true},
        InTheWay{"LinkToAFolder",
                 [](const fs::path& p, const fs::path& e) { fs::create_directory_symlink(e, p); },
                 true},
        InTheWay{"NamedPipe",
                 [](const fs::path& p, const fs::path&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                 true},
        InTheWay{"EmptyDirectory",
                 [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, false}),
    [](const ::testing::TestParamInfo<InTheWay>& info) { return std::string(info.param.name); });

TEST_F(SavedInputsTest, ClearDataRemovesALinkButNotItsFileNorADirectory) {
  const fs::path target = dir.Path() / "someone-elses.txt";
  std::ofstream(target) << "kept";
  fs::create_symlink(target, path);
  DeleteSavedInputs(path);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(ReadWholeFile(target), "kept");
  fs::create_directory(path);
  DeleteSavedInputs(path);
  EXPECT_TRUE(fs::is_directory(path));
}

// A blocking open of a pipe with no writer never returns: the alarm ends
// the test program rather than leaving ctest to wait for its timeout.
TEST_F(SavedInputsTest, APipeAtStartUpIsReportedLikeAnUnopenableFileWithoutBlocking) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  alarm(20);
  try {
    CheckSavedInputs(path);
    ADD_FAILURE() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.FileName(), path);
    EXPECT_EQ(std::string(error.what()),
              "Cannot open the file \"" + path + "\": Is a named pipe, not a regular file");
  }
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(path));
}

TEST_F(SavedInputsTest, AMissingFolderRaisesWithFileAndReason) {
  const std::string missing = SavedInputsPath((dir.Path() / "no-such-folder").string());
  try {
    SaveCurrentData(missing, {"1", "2", "3", "0.9", "", "", "", ""});
    FAIL() << "no error raised";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.FileName(), missing);
    EXPECT_EQ(error.Reason(), "No such file or directory");
    EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
  }
}

}  // namespace
}  // namespace korvane
