// The Compute command against a fake worksheet and a recording computation:
// its refusals, what it hands to the computation, the order of saving,
// computing and reporting, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Metrics_Papers.hpp"
#include "worksheet/SavedInputs.hpp"
#include "worksheet/ComputeCommand.hpp"
#include "compute/Methods.hpp"
#include "tests/common/RecordingMessageService.hpp"
#include "tests/common/TempDirectory.hpp"
#include "tests/worksheet/FakeWorksheet.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorksheet;
using testing::RecordedMessage;
using testing::RecordingMessageService;
using testing::ReadWholeFile;
using testing::TempDirectory;
using Kind = RecordedMessage::Kind;

// Stands in for ComputeInterval: records its inputs and whether the inputs
// were already saved when it ran.
struct RecordingComputation {
  std::vector<IntervalInputs> calls;
  std::vector<std::string> fileAtCall;
  std::string path;
  IntervalResult result{0.25L, 0.75L, 0.5L};
  bool raise = false;

  IntervalResult operator()(const IntervalInputs& in) {
    calls.push_back(in);
    fileAtCall.push_back(fs::exists(path) ? ReadWholeFile(path) : "(no file)");
    if (raise) throw std::runtime_error("");
    return result;
  }
};

class ComputeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProgramTexts();
    computation.path = path;
  }

  void Fill(int method, std::array<std::string, 7> fields) {
    sheet.SelectMethod(method);
    for (std::size_t i = 0; i < fields.size(); ++i) sheet.texts[i] = fields[i];
  }

  bool Run() {
    return RunComputeCommand(sheet, ui, [this](const IntervalInputs& in) { return computation(in); });
  }

  TempDirectory dir;
  std::string path = SavedInputsPath(dir.Path().string());
  FakeWorksheet sheet{path};
  RecordingMessageService ui;
  RecordingComputation computation;
};

// --- Refusals ---------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  int method;
  std::array<std::string, 7> fields;  // fields 1 to 7
  Kind kind;
  std::string message;
  int focus;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ComputeCommandRefuses : public ComputeCommandTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ComputeCommandRefuses, ShowsOneMessageFocusesAndDoesNothingElse) {
  const RefusalCase& c = GetParam();
  Fill(c.method, c.fields);
  EXPECT_FALSE(Run());
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_EQ(ui.log[0].kind, c.kind);
  EXPECT_EQ(ui.log[0].text, c.message);
  EXPECT_EQ(sheet.focus, std::vector<int>{c.focus});
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(computation.calls.empty());
  EXPECT_TRUE(sheet.events.empty());  // no cursor, no results window, no report
  EXPECT_EQ(sheet.foldersMade, 0);
  EXPECT_TRUE(sheet.results.empty());
}

const std::string TotalTooLarge =
    " The total number of observations (successes + failures + ties) must be less than "
    "2147483647";
const std::string PriorATooSmall =
    " The user-specified value for the a parameter of the beta prior is too small to count "
    "beside the total number of observations; with no successes it must be more than the total "
    "times 5.43e-20";
const std::string PriorBTooSmall =
    " The user-specified value for the b parameter of the beta prior is too small to count "
    "beside the total number of observations; with no failures it must be more than the total "
    "times 5.43e-20";

const std::string NotEntered1 =
    "INPUT ERROR\r\r(  Number of successes :  )\r\rData have not been entered in this field.";

INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeCommandRefuses,
    ::testing::Values(
        // only the first of four empty fields is reported
        RefusalCase{"AllEmpty", 8, {"", "", "", "", "", "", ""}, Kind::Warning, NotEntered1, 1},
        RefusalCase{"SuccessesNotWhole", 8, {"2.5", "3", "1", "0.95", "", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Number of successes :  2.500  )\r"
                    "Value must be a positive integer or zero.",
                    1},
        RefusalCase{"FailuresNotNumeric", 8, {"2", "3x", "1", "0.95", "", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Number of failures :  3x  )\r\rEnter numeric data only.", 2},
        RefusalCase{"TiesNegative", 8, {"2", "3", "-1", "0.95", "", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Number of ties:  -1.000  )\r"
                    "Value must be a positive integer or zero.",
                    3},
        RefusalCase{"LevelOne", 8, {"2", "3", "1", "1", "", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Level of confidence required (e.g., 0.95):  1.000  )\r"
                    " Value must be greater than 0 and less than 1.0 ",
                    4},
        RefusalCase{"LevelZero", 8, {"2", "3", "1", "0", "", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Level of confidence required (e.g., 0.95):  0.000  )\r"
                    " Value must be greater than 0 and less than 1.0 ",
                    4},
        RefusalCase{"LevelEmpty", 8, {"2", "3", "1", "", "", "", ""}, Kind::Warning,
                    "INPUT ERROR\r\r(  Level of confidence required (e.g., 0.95):  )\r\r"
                    "Data have not been entered in this field.",
                    4},
        RefusalCase{"NominalSuccessesEmpty", 2, {"7", "3", "2", "0.95", "", "14", "0"},
                    Kind::Warning,
                    "INPUT ERROR\r\r(  Nominal number of successes :  )\r\r"
                    "Data have not been entered in this field.",
                    5},
        RefusalCase{"NominalSampleSizeNotNumeric", 2, {"7", "3", "2", "0.95", "9", "1-4", "0"},
                    Kind::Warning,
                    "INPUT ERROR\r(  Nominal sample size :  1-4  )\r\rEnter numeric data only.", 6},
        RefusalCase{"C1One", 2, {"7", "3", "2", "0.95", "9", "14", "1"}, Kind::Warning,
                    "INPUT ERROR\r(  Continuity correction (C1) :  1.000  )\r"
                    " Value must be greater than or equal to zero and less than 1.0 ",
                    7},
        RefusalCase{"NominalSuccessesBelowSuccesses", 2, {"7", "3", "2", "0.95", "6", "14", "0"},
                    Kind::Error,
                    " The nominal successes must not be smaller than the number of successes", 5},
        RefusalCase{"NominalSampleSizeTooSmall", 2, {"7", "3", "2", "0.95", "9", "13", "0"},
                    Kind::Error,
                    " The nominal sample size must be greater than or equal to the sum of the "
                    "number of failures, number of ties, and nominal number of successes",
                    6},
        RefusalCase{"C2One", 4, {"7", "3", "2", "0.95", "1", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Continuity correction (C2) :  1.000  )\r"
                    " Value must be greater than or equal to zero and less than 1.0 ",
                    5},
        RefusalCase{"C3Negative", 7, {"7", "3", "2", "0.95", "-0.5", "", ""}, Kind::Warning,
                    "INPUT ERROR\r(  Weighting factor (C3) :  -0.500  )\r"
                    " Value must be greater than or equal to zero and less than 1.0 ",
                    5},
        RefusalCase{"C3BelowAlpha", 7, {"7", "3", "2", "0.90", "0.04", "", ""}, Kind::Error,
                    " c3 must be greater than alpha ( 0.050 ) for the specified confidence level",
                    5},
        // Just below a bound typed exactly: one unit in the last typed place.
        RefusalCase{"C3JustBelowAlphaAt99", 7, {"7", "3", "2", "0.99", ".00499", "", ""},
                    Kind::Error,
                    " c3 must be greater than alpha ( 0.005 ) for the specified confidence level",
                    5},
        RefusalCase{"NominalSampleSizeJustBelowTheSum", 2,
                    {"7", "3", "2", "0.95", "7.2", "12.19", "0"}, Kind::Error,
                    " The nominal sample size must be greater than or equal to the sum of the "
                    "number of failures, number of ties, and nominal number of successes",
                    6},
        RefusalCase{"BetaZeroZeroNoSuccesses", 9, {"0", "3", "2", "0.95", "", "", ""},
                    Kind::Error,
                    " An uninformative, i.e., beta(0,0), prior cannot be used if the number of "
                    "successes or number of failures is zero ",
                    1},
        RefusalCase{"BetaZeroZeroNoFailures", 9, {"3", "0", "2", "0.95", "", "", ""},
                    Kind::Error,
                    " An uninformative, i.e., beta(0,0), prior cannot be used if the number of "
                    "successes or number of failures is zero ",
                    1},
        RefusalCase{"PriorANegative", 11, {"3", "2", "1", "0.95", "-1", "1", ""}, Kind::Warning,
                    "INPUT ERROR\r(  User-defined beta(a,b) prior, value for a :  -1.000  )\r"
                    "Value must not be negative.",
                    5},
        RefusalCase{"PriorBEmpty", 11, {"3", "2", "1", "0.95", "1", "", ""}, Kind::Warning,
                    "INPUT ERROR\r\r(  User-defined beta(a,b) prior, value for b :  )\r\r"
                    "Data have not been entered in this field.",
                    6},
        RefusalCase{"PriorAZeroNoSuccesses", 11, {"0", "2", "1", "0.95", "0", "1", ""},
                    Kind::Error,
                    " The user-specified value for the a parameter of the beta prior cannot be "
                    "zero if the number of successes is zero ",
                    5},
        RefusalCase{"PriorBZeroNoFailures", 11, {"3", "0", "1", "0.95", "1", "0", ""},
                    Kind::Error,
                    " The user-specified value for the b parameter of the beta prior cannot be "
                    "zero if the number of failures is zero ",
                    6},
        RefusalCase{"TotalZero", 8, {"0", "0", "0", "0.95", "", "", ""}, Kind::Error,
                    " The total number of observations (successes + failures + ties) must be "
                    "greater than zero",
                    1},
        RefusalCase{"TotalZeroWilson", 3, {"0", "-0", "0", "0.95", "", "", ""}, Kind::Error,
                    " The total number of observations (successes + failures + ties) must be "
                    "greater than zero",
                    1},
        // Pasted counts skip the six-character limit; the total is checked
        // as korvane-cli checks it, before anything is saved or computed.
        RefusalCase{"TotalAtTheLimit", 0, {"2147483646", "1", "0", "0.95", "", "", ""},
                    Kind::Error, TotalTooLarge, 1},
        RefusalCase{"TiesAlonePastTheLimit", 8, {"0", "0", "1000000000000", "0.95", "", "", ""},
                    Kind::Error, TotalTooLarge, 1},
        RefusalCase{"CountsWhoseSumOverflows", 1,
                    {"5000000000000000000", "5000000000000000000", "0", "0.95", "", "", ""},
                    Kind::Error, TotalTooLarge, 1},
        // A positive prior that vanishes beside the total where its count is
        // zero: the beta shape (prior + n) - n would be exactly 0.
        RefusalCase{"PriorAVanishesWithNoSuccesses", 11,
                    {"0", "5", "0", "0.95", ".0000000000000000001", "1", ""}, Kind::Error,
                    PriorATooSmall, 5},
        RefusalCase{"PriorBVanishesWithNoFailures", 11,
                    {"1000", "0", "24", "0.95", "1", ".00000000000000001", ""}, Kind::Error, PriorBTooSmall,
                    6}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(ComputeCommandTest, ARefusalLeavesThePreviousFileUnchanged) {
  SaveCurrentData(path, {"1", "2", "3", "0.9", "", "", "", ""});
  Fill(8, {"1", "", "3", "0.9", "", "", ""});
  EXPECT_FALSE(Run());
  EXPECT_EQ(ReadWholeFile(path), "1 2 3 0.9     ");
}

// --- Accepted runs ------------------------------------------------------------------

TEST_F(ComputeCommandTest, SavesThenComputesThenShowsThenReports) {
  Fill(5, {"10", "10", "0", "0.95", "", "", ""});
  EXPECT_TRUE(Run());
  EXPECT_TRUE(ui.log.empty());
  EXPECT_TRUE(sheet.focus.empty());
  // the file holds the eight texts before the computation runs
  ASSERT_EQ(computation.calls.size(), 1u);
  EXPECT_EQ(computation.fileAtCall[0], "10 10 0 0.95     ");
  EXPECT_EQ(sheet.fileAtAppend, "10 10 0 0.95     ");
  EXPECT_EQ(sheet.foldersMade, 1);  // the saved-inputs folder is asked for once per save
  EXPECT_EQ(sheet.events,
            (std::vector<std::string>{"busy", "show results", "default cursor", "append"}));
  EXPECT_EQ(sheet.resultsCaption,
            "Results viewer: Korvane.exe: Binomial confidence intervals in the presence of ties");
  ASSERT_EQ(sheet.results.size(), 21u);
  EXPECT_EQ(sheet.results[0], "");
  EXPECT_EQ(sheet.results[8], " Method employed: Clopper-Pearson (exact) method");
  EXPECT_EQ(sheet.results[10], " Number of successes = 10");
  EXPECT_EQ(sheet.results[18], " Point (sample) estimate of proportion of successes =  0.5000");
  EXPECT_EQ(sheet.results[20],
            " 95.00% confidence interval on proportion of successes =  0.2500 to  0.7500  ");

  const IntervalInputs& in = computation.calls[0];
  EXPECT_EQ(in.Successes, 10);
  EXPECT_EQ(in.Failures, 10);
  EXPECT_EQ(in.Ties, 0);
  EXPECT_EQ(in.ConfidenceLevel, static_cast<long double>(0.9 + 0.05));
  EXPECT_EQ(in.MethodCode, 1.0L);
  EXPECT_FALSE(in.ContinuityCorrection);
}

TEST_F(ComputeCommandTest, ASecondRunAppendsBelowASeparator) {
  Fill(5, {"10", "10", "0", "0.95", "", "", ""});
  ASSERT_TRUE(Run());
  sheet.notes = {"first line", "second line"};
  ASSERT_TRUE(Run());
  ASSERT_EQ(sheet.results.size(), 21u + 1u + 21u + 3u);
  EXPECT_EQ(sheet.results[21], std::string(80, '-'));
  EXPECT_EQ(sheet.results[29], " User's Notes: first line");
  EXPECT_EQ(sheet.results[30], "               second line");
}

TEST_F(ComputeCommandTest, WilsonIgnoresWhateverTheExtraFieldsHold) {
  Fill(3, {"4", "5", "6", ".9", "abc", "", "1-"});
  sheet.texts[7] = "zz";
  sheet.correctionIndex = 1;
  EXPECT_TRUE(Run());
  ASSERT_EQ(computation.calls.size(), 1u);
  EXPECT_EQ(computation.calls[0].MethodCode, 9.0L);
  EXPECT_TRUE(computation.calls[0].ContinuityCorrection);
  EXPECT_EQ(computation.calls[0].ConfidenceLevel, static_cast<long double>(0.9));
  // all eight texts are saved, hidden ones included
  EXPECT_EQ(ReadWholeFile(path), "4 5 6 .9 abc  1- zz ");
  EXPECT_EQ(sheet.results[9], " Continuity correction: WAS applied");
  // four input lines, the level as typed
  EXPECT_EQ(sheet.results[14], " Level of confidence required (e.g., 0.95)= .9");
  EXPECT_EQ(sheet.results[15], "");
}

struct AcceptedCase {
  const char* name;
  int method;
  std::array<std::string, 7> fields;
  IntervalInputs expected;  // counts, level, code and the method constants
};

IntervalInputs Expected(std::int64_t s, std::int64_t f, std::int64_t t, long double level,
                        long double code) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = code;
  return in;
}

IntervalInputs With(IntervalInputs in, long double IntervalInputs::*member, long double value) {
  in.*member = value;
  return in;
}

class ComputeCommandAccepts : public ComputeCommandTest,
                              public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(ComputeCommandAccepts, HandsTheFieldsToTheComputation) {
  const AcceptedCase& c = GetParam();
  Fill(c.method, c.fields);
  EXPECT_TRUE(Run());
  EXPECT_TRUE(ui.log.empty());
  ASSERT_EQ(computation.calls.size(), 1u);
  const IntervalInputs& in = computation.calls[0];
  const IntervalInputs& e = c.expected;
  EXPECT_EQ(in.Successes, e.Successes);
  EXPECT_EQ(in.Failures, e.Failures);
  EXPECT_EQ(in.Ties, e.Ties);
  EXPECT_EQ(in.ConfidenceLevel, e.ConfidenceLevel);
  EXPECT_EQ(in.MethodCode, e.MethodCode);
  EXPECT_EQ(in.NominalSuccesses, e.NominalSuccesses);
  EXPECT_EQ(in.NominalSampleSize, e.NominalSampleSize);
  EXPECT_EQ(in.C1, e.C1);
  EXPECT_EQ(in.C2, e.C2);
  EXPECT_EQ(in.C3, e.C3);
  EXPECT_EQ(in.PriorA, e.PriorA);
  EXPECT_EQ(in.PriorB, e.PriorB);
  EXPECT_EQ(sheet.results.size(),
            17u + static_cast<std::size_t>(std::count(sheet.visible.begin(), sheet.visible.end(), true)) +
                (sheet.correctionEnabled ? 1u : 0u));
}

const long double Level95 = static_cast<long double>(0.9 + 0.05);  // "0.95" read digit by digit

INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeCommandAccepts,
    ::testing::Values(
        // bounds are accepted: nominal successes = S, sample size = F + nominal + T
        AcceptedCase{"TailoredWaldAtBounds", 2, {"7", "3", "2", "0.95", "7", "12", "0"},
                     With(With(Expected(7, 3, 2, Level95, 7), &IntervalInputs::NominalSuccesses, 7),
                          &IntervalInputs::NominalSampleSize, 12)},
        AcceptedCase{"TailoredWald", 2, {"7", "3", "2", "0.95", "9", "14", "0.5"},
                     With(With(With(Expected(7, 3, 2, Level95, 7), &IntervalInputs::NominalSuccesses, 9),
                               &IntervalInputs::NominalSampleSize, 14),
                          &IntervalInputs::C1, 0.5L)},
        AcceptedCase{"TailoredWaldFractionalNominal", 2, {"7", "3", "2", "0.95", "7.5", "12.5", "0"},
                     With(With(Expected(7, 3, 2, Level95, 7), &IntervalInputs::NominalSuccesses, 7.5L),
                          &IntervalInputs::NominalSampleSize, 12.5L)},
        AcceptedCase{"TailoredScore", 4, {"1", "2", "3", "0.95", "0.25", "", ""},
                     With(Expected(1, 2, 3, Level95, 10), &IntervalInputs::C2, 0.25L)},
        // C3 equal to alpha: (1 - 0.9) / 2 = 0.05 in the field's doubles
        AcceptedCase{"TailoredExactAtAlpha", 7, {"1", "2", "3", "0.90", "0.05", "", ""},
                     With(Expected(1, 2, 3, static_cast<long double>(0.9), 2.5L), &IntervalInputs::C3,
                          static_cast<long double>(0.05))},
        // Bounds typed exactly whose doubles do not meet: (1 - 0.99) / 2 lies
        // above the double read from 0.005, and 3 + 7.2 + 2 above the one
        // read from 12.2.
        AcceptedCase{"TailoredExactAtAlphaTypedAt99", 7, {"1", "2", "3", "0.99", "0.005", "", ""},
                     With(Expected(1, 2, 3, static_cast<long double>(0.9 + 0.09), 2.5L),
                          &IntervalInputs::C3, static_cast<long double>(0.005))},
        AcceptedCase{"TailoredWaldNominalSampleSizeTypedAtTheSum", 2,
                     {"7", "3", "2", "0.95", "7.2", "12.2", "0"},
                     With(With(Expected(7, 3, 2, Level95, 7), &IntervalInputs::NominalSuccesses,
                               static_cast<long double>(7 + 0.2)),
                          &IntervalInputs::NominalSampleSize, static_cast<long double>(12 + 0.2))},
        AcceptedCase{"BetaZeroZeroWithTies", 9, {"1", "1", "5", "0.95", "", "", ""},
                     Expected(1, 1, 5, Level95, 5)},
        AcceptedCase{"UserPriorAZeroWithSuccesses", 11, {"3", "0", "1", "0.95", "0", "0.5", ""},
                     With(Expected(3, 0, 1, Level95, 5.2L), &IntervalInputs::PriorB, 0.5L)},
        AcceptedCase{"OnlyTies", 8, {"0", "0", "4", "0.95", "", "", ""},
                     Expected(0, 0, 4, Level95, 3)},
        AcceptedCase{"LargeCounts", 0, {"123456", "654321", "0", "0.99", "", "", ""},
                     Expected(123456, 654321, 0, static_cast<long double>(0.9 + 0.09), 6)},
        AcceptedCase{"LargestTotal", 10, {"2147483000", "0", "646", "0.95", "", "", ""},
                     Expected(2147483000, 0, 646, Level95, 4)},
        // 3e-19 is above half the spacing of extended values at 5 (2^-62).
        AcceptedCase{"PriorAThatCountsBesideTheTotal", 11,
                     {"0", "5", "0", "0.95", ".0000000000000000003", "1", ""},
                     With(With(Expected(0, 5, 0, Level95, 5.2L), &IntervalInputs::PriorA,
                               static_cast<long double>(3e-19)),
                          &IntervalInputs::PriorB, 1)}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// --- Failures ------------------------------------------------------------------------

TEST_F(ComputeCommandTest, AFailedSaveLeavesNoComputationAndNoReport) {
  // A non-empty directory where the file should go: it can be neither
  // deleted nor opened for writing, also for root.
  fs::create_directory(path);
  std::ofstream(fs::path(path) / "keep") << "x";
  Fill(5, {"10", "10", "0", "0.95", "", "", ""});
  EXPECT_THROW(Run(), EInOutError);
  EXPECT_TRUE(computation.calls.empty());
  EXPECT_TRUE(sheet.events.empty());
  EXPECT_TRUE(sheet.results.empty());
  EXPECT_TRUE(ui.log.empty());  // the application's error box reports it
}

TEST_F(ComputeCommandTest, AFailingComputationRestoresTheCursorAndReportsNothing) {
  computation.raise = true;
  Fill(0, {"1", "999999", "0", "0.95", "", "", ""});
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_EQ(computation.calls.size(), 1u);
  EXPECT_EQ(ReadWholeFile(path), "1 999999 0 0.95     ");  // saved before computing
  EXPECT_EQ(sheet.events, (std::vector<std::string>{"busy", "default cursor"}));
  EXPECT_TRUE(sheet.results.empty());
}

TEST_F(ComputeCommandTest, NoSelectedMethodIsAProgrammingFault) {
  Fill(5, {"10", "10", "0", "0.95", "", "", ""});
  sheet.method = -1;
  EXPECT_THROW(Run(), std::logic_error);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(computation.calls.empty());
}

}  // namespace
}  // namespace korvane
