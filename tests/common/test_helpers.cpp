// The report's input line, the program folder, the number formatter and the
// program's texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/Metrics_Papers.hpp"
#include "common/NumberFormat.hpp"
#include "common/ProgramTexts.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

// --- FormatInputLine --------------------------------------------------------

struct InputLineCase {
  std::string label;
  std::string value;
  std::string line;
};

class FormatInputLineCases : public ::testing::TestWithParam<InputLineCase> {};

TEST_P(FormatInputLineCases, BuildsTheLine) {
  const InputLineCase& c = GetParam();
  EXPECT_EQ(FormatInputLine(c.label, c.value), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, FormatInputLineCases,
    ::testing::Values(
        InputLineCase{"Number of successes :", "12", " Number of successes = 12"},
        InputLineCase{"Number of ties:", "3", " Number of ties= 3"},
        InputLineCase{"Level of confidence required (e.g., 0.95):", "0.95",
                      " Level of confidence required (e.g., 0.95)= 0.95"},
        InputLineCase{"Nominal sample size :", "40", " Nominal sample size = 40"},
        // surrounding blanks and control characters are trimmed
        InputLineCase{"  \tNumber of failures :\r\n ", "5", " Number of failures = 5"},
        // two colons: everything before the last one
        InputLineCase{"Prior: value for a :", "1", " Prior: value for a = 1"},
        InputLineCase{"    ", "7", " Unnamed input = 7"},
        InputLineCase{"", "7", " Unnamed input = 7"},
        // no colon: the label as passed, untrimmed, then the value
        InputLineCase{"Alpha", "0.5", " Unnamed input X = Alpha0.5"},
        InputLineCase{" Alpha ", "0.5", " Unnamed input X =  Alpha 0.5"},
        // the value is used as typed, even when empty
        InputLineCase{"Number of successes :", "", " Number of successes = "},
        InputLineCase{"Level of confidence required (e.g., 0.95):", ".95",
                      " Level of confidence required (e.g., 0.95)= .95"}));

// --- ProgramDirectory ---------------------------------------------------------

struct DirectoryCase {
  std::string path;
  std::string folder;
};

class ProgramDirectoryCases : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(ProgramDirectoryCases, GivesTheFolder) {
  EXPECT_EQ(ProgramDirectory(GetParam().path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramDirectoryCases,
    ::testing::Values(
        DirectoryCase{"C:\\Tools\\Korvane.exe", "C:\\Tools"},
        DirectoryCase{"C:\\Korvane.exe", "C:"},
        DirectoryCase{"D:\\Stats\\Bin\\Korvane.EXE", "D:\\Stats\\Bin"},
        DirectoryCase{"D:\\Stats\\Korvane.eXe", "D:\\Stats"},
        // the scan stops at the first ".exe" anywhere
        DirectoryCase{"C:\\a.exe.d\\Korvane.exe", "C:"},
        DirectoryCase{"Korvane.exe", ""},
        DirectoryCase{"C:\\Tools\\Korvane", ""},
        DirectoryCase{"C:\\Tools\\Korvane.ex", ""},
        DirectoryCase{"", ""},
        // paths with "/" separators: the part before the last "/"
        DirectoryCase{"/usr/local/bin/korvane", "/usr/local/bin"},
        DirectoryCase{"/opt/a.exe.d/korvane", "/opt/a.exe.d"},
        DirectoryCase{"/home/user/Korvane.exe", "/home/user"},
        DirectoryCase{"/korvane", ""},
        // a backslash inside a folder name does not make it a drive path
        DirectoryCase{"/home/ann/back\\slash/korvane", "/home/ann/back\\slash"},
        DirectoryCase{"/opt/a\\b.exe/korvane", "/opt/a\\b.exe"},
        DirectoryCase{"korvane", ""}));

TEST(ProgramDirectory, NeverEndsWithASeparator) {
  for (const char* path : {"C:\\Korvane.exe", "C:\\Tools\\Korvane.exe", "/opt/k//korvane"}) {
    const std::string folder = ProgramDirectory(path);
    ASSERT_FALSE(folder.empty()) << path;
    EXPECT_NE(folder.back(), '\\') << path;
    EXPECT_NE(folder.back(), '/') << path;
  }
}

// --- FormatFixed ------------------------------------------------------------------

struct FixedCase {
  long double value;
  int decimals;
  int width;
  std::string text;
};

class FormatFixedCases : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixedCases, WritesLikePrintf) {
  const FixedCase& c = GetParam();
  EXPECT_EQ(FormatFixed(c.value, c.decimals, c.width), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatFixedCases,
    ::testing::Values(FixedCase{0.5L, 4, 1, "0.5000"}, FixedCase{95.0L, 2, 2, "95.00"},
                      FixedCase{0.025L, 3, 1, "0.025"}, FixedCase{-0.0L, 3, 3, "-0.000"},
                      FixedCase{-0.0001L, 3, 3, "-0.000"},
                      // exact halfway values round to even
                      FixedCase{0.125L, 2, 1, "0.12"}, FixedCase{0.375L, 2, 1, "0.38"},
                      FixedCase{2.5L, 0, 1, "2"}, FixedCase{3.5L, 0, 1, "4"},
                      // 2^-21 is 0.000000476...
                      FixedCase{0.000000476837158203125L, 4, 1, "0.0000"},
                      // 0.95 as a double times 100 in extended precision
                      FixedCase{static_cast<long double>(0.95) * 100, 2, 2, "95.00"},
                      // padding to the width
                      FixedCase{1.5L, 1, 6, "   1.5"}, FixedCase{-1.5L, 1, 6, "  -1.5"}));

TEST(FormatFixed, AgreesWithPrintfInTheCLocale) {
  // Reference: glibc's printf, which rounds from the exact binary value.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  const long double values[] = {0.27195784L, 0.72804216L, 0.5L,        1.0L / 3,  2.0L / 3,
                                0.00005L,    0.00015L,    0.99995L,    1.0005L,   12345.6789L,
                                -0.0005L,    1e-10L,      123456789.0L, 0.0625L,  0.1L};
  for (long double v : values) {
    for (int decimals : {2, 3, 4}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*Lf", decimals, v);
      EXPECT_EQ(FormatFixed(v, decimals), expected) << decimals;
    }
  }
}

TEST(FormatFixed, WritesAPointWhateverTheLocale) {
  const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                "nl_NL.UTF-8", "ru_RU.UTF-8"};
  const char* chosen = nullptr;
  for (const char* name : commaLocales)
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  // Where none is installed (a bare container), compile one from the
  // system's locale sources into a folder of this test and load it from there.
  const testing::TempDirectory compiled;
  if (chosen == nullptr) {
    const std::string command = "localedef -i de_DE -f UTF-8 -c '" +
                                (compiled.Path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());  // warnings give a status too
    ::setenv("LOCPATH", compiled.Path().c_str(), 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) chosen = "de_DE.UTF-8, compiled here";
    ::unsetenv("LOCPATH");
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed or can be compiled";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const std::string printed = probe;
  const std::string formatted = FormatFixed(0.5L, 4);
  const std::string formattedLarge = FormatFixed(1234.5L, 2);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(printed, "0,5") << chosen;  // the locale is really in force
  EXPECT_EQ(formatted, "0.5000");
  EXPECT_EQ(formattedLarge, "1234.50");
}

// --- Program texts --------------------------------------------------------------

TEST(ProgramTexts, TitleAndFileName) {
  ProgramTitle.clear();
  SavedInputsFileName.clear();
  SetProgramTexts();
  EXPECT_EQ(ProgramTitle, "Korvane.exe: Binomial confidence intervals in the presence of ties");
  EXPECT_EQ(SavedInputsFileName, "Single_PR_PIE.txt");
}

TEST(ProgramTexts, DescriptionIsTheCitationThenTheWords) {
  const std::string& text = DescriptionText();
  const std::string citation = std::string(PaperCitation[0]) + " " + std::string(PaperCitation[1]);
  EXPECT_EQ(text.substr(0, citation.size() + 1), citation + " ");
  EXPECT_EQ(text.substr(citation.size() + 1, 41), "The program provides methods of obtaining");
  EXPECT_EQ(text.substr(text.size() - 22), " saved to a text file.");
  EXPECT_NE(text.find("binomial proportion.  They are"), std::string::npos);
  EXPECT_NE(text.find("additional uncertainty : the"), std::string::npos);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_GT(text.size(), 550u);  // the box gets its scroll bar
}

}  // namespace
}  // namespace korvane
