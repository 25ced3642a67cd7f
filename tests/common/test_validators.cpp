// The field validators: what they accept, what they refuse, and the exact
// words of every message.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/Metrics_Papers.hpp"
#include "tests/common/RecordingMessageService.hpp"

namespace korvane {
namespace {

using testing::RecordedMessage;
using testing::RecordingMessageService;
using Kind = RecordedMessage::Kind;

const std::string Successes = "Number of successes :";

// --- ReadFieldValue: accepted texts --------------------------------------

struct AcceptedText {
  std::string text;
  double value;  // the double the reader must build, step by step
  bool negative;
};

class ReadFieldValueAccepts : public ::testing::TestWithParam<AcceptedText> {};

TEST_P(ReadFieldValueAccepts, GivesTheDoubleValueWithoutMessage) {
  const AcceptedText& c = GetParam();
  RecordingMessageService ui;
  InputErrorFlag = true;  // must be cleared by the call
  const long double value = ReadFieldValue(c.text, Successes, ui);
  EXPECT_FALSE(InputErrorFlag);
  EXPECT_TRUE(ui.log.empty());
  EXPECT_EQ(value, static_cast<long double>(c.value));
  EXPECT_EQ(std::signbit(value), c.negative);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadFieldValueAccepts,
    ::testing::Values(AcceptedText{"12", 12.0, false}, AcceptedText{"0.25", 0.25, false},
                      AcceptedText{".25", 0.25, false}, AcceptedText{"5.", 5.0, false},
                      AcceptedText{" 1 2 ", 12.0, false}, AcceptedText{".", 0.0, false},
                      AcceptedText{"-", -0.0, true}, AcceptedText{"-0", -0.0, true},
                      AcceptedText{"   ", 0.0, false}, AcceptedText{"-3", -3.0, true},
                      AcceptedText{"-2.5", -2.5, true},
                      // digit by digit: 0.9 then + 5/100, one step above 0.95
                      AcceptedText{"0.95", 0.95000000000000006661, false},
                      // each step is rounded to a double once: adding 3/100 in
                      // doubles would give 0.32999999999999996
                      AcceptedText{"0.33", 0.33, false},
                      AcceptedText{"0.331", 0.331, false},
                      AcceptedText{"123456", 123456.0, false},
                      // ten fraction digits: each digit has its exact weight
                      AcceptedText{".0000000001", 1e-10, false},
                      AcceptedText{"0.1", 0.1, false}));

TEST(ReadFieldValue, BuildsTheValueInDoublePrecision) {
  RecordingMessageService ui;
  // 0.1 as a double differs from 0.1 in extended precision.
  const long double value = ReadFieldValue("0.1", Successes, ui);
  EXPECT_EQ(value, static_cast<long double>(0.1));
  EXPECT_NE(value, 0.1L);
  // Digit by digit with rounding to double after each step: 0.3 is
  // 0 + 3/10, which is the double nearest 0.3.
  EXPECT_EQ(ReadFieldValue("0.3", Successes, ui), static_cast<long double>(0.3));
  // 0.12 is 1/10 + 2/100 in doubles, which is not the double nearest 0.12.
  EXPECT_EQ(ReadFieldValue("0.12", Successes, ui), static_cast<long double>(0.1 + 2 / 100.0));
  EXPECT_NE(ReadFieldValue("0.12", Successes, ui), static_cast<long double>(0.12));
}

// --- ReadFieldValue: refused texts ----------------------------------------

struct RefusedText {
  std::string text;
  std::string message;
};

class ReadFieldValueRefuses : public ::testing::TestWithParam<RefusedText> {};

TEST_P(ReadFieldValueRefuses, ShowsItsWarningAndSetsTheFlag) {
  const RefusedText& c = GetParam();
  RecordingMessageService ui;
  InputErrorFlag = false;
  ReadFieldValue(c.text, Successes, ui);
  EXPECT_TRUE(InputErrorFlag);
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_EQ(ui.log[0].kind, Kind::Warning);
  EXPECT_EQ(ui.log[0].text, c.message);
}

std::string NotNumeric(const std::string& text) {
  return "INPUT ERROR\r(  Number of successes :  " + text + "  )\r\rEnter numeric data only.";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadFieldValueRefuses,
    ::testing::Values(
        RefusedText{"", "INPUT ERROR\r\r(  Number of successes :  )\r\r"
                        "Data have not been entered in this field."},
        RefusedText{" -3", NotNumeric(" -3")},      // minus sign not first
        RefusedText{"3-", NotNumeric("3-")},        // minus sign not first
        RefusedText{"--3", NotNumeric("--3")},      // second minus sign
        RefusedText{"1.2.3", NotNumeric("1.2.3")},  // second point
        RefusedText{"..", NotNumeric("..")},        // second point
        RefusedText{"1,5", NotNumeric("1,5")},      // comma
        RefusedText{"1e5", NotNumeric("1e5")},      // exponent
        RefusedText{"+1", NotNumeric("+1")},        // plus sign
        RefusedText{"abc", NotNumeric("abc")},      // letters
        RefusedText{"\t1", NotNumeric("\t1")},      // a tab is not a blank
        RefusedText{" 1 x ", NotNumeric(" 1 x ")}   // quoted with its blanks
        ));

TEST(ReadFieldValue, EveryCallDescribesItselfInTheFlag) {
  RecordingMessageService ui;
  InputErrorFlag = false;  // whatever an earlier test left, the empty text must set it
  ReadFieldValue("", Successes, ui);
  EXPECT_TRUE(InputErrorFlag);
  EXPECT_EQ(ReadFieldValue("7", Successes, ui), 7.0L);
  EXPECT_FALSE(InputErrorFlag);
  ReadFieldValue("7x", Successes, ui);
  EXPECT_TRUE(InputErrorFlag);
}

// A text as long as one command-line argument may be (128 KiB): digits far
// beyond a double's precision change nothing, and the walk takes one step
// per character (a power of ten built afresh for each digit made this text
// take many minutes).
TEST(ReadFieldValue, AVeryLongTextReadsLikeItsLeadingDigits) {
  RecordingMessageService ui;
  const std::size_t length = 131072;
  const long double ones = ReadFieldValue("0.11111111111111111111", Successes, ui);
  EXPECT_EQ(ReadFieldValue("0." + std::string(length - 2, '1'), Successes, ui), ones);
  EXPECT_FALSE(InputErrorFlag);
  EXPECT_EQ(ReadFieldValue("." + std::string(length - 2, '0') + "7", Successes, ui), 0.0L);
  EXPECT_FALSE(InputErrorFlag);
  EXPECT_TRUE(ui.log.empty());
}

// 309 digits overflow a double: refused rather than read as infinity.
TEST(ReadFieldValue, ANumberTooLargeForADoubleIsRefused) {
  RecordingMessageService ui;
  InputErrorFlag = false;
  const std::string digits(309, '9');
  ReadFieldValue(digits, Successes, ui);
  EXPECT_TRUE(InputErrorFlag);
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_EQ(ui.log[0].kind, Kind::Warning);
  EXPECT_EQ(ui.log[0].text, "INPUT ERROR\r(  " + std::string(Successes) + "  " + digits +
                                "  )\r\rThe number is too large.");
  ui.log.clear();
  const long double largest = ReadFieldValue(std::string(308, '9'), Successes, ui);
  EXPECT_GT(largest, 9.9e307L);
  EXPECT_LE(largest, static_cast<long double>(std::numeric_limits<double>::max()));
  EXPECT_FALSE(InputErrorFlag);
  EXPECT_TRUE(ui.log.empty());
}

TEST(ReadFieldValue, EmptyTextReturnsZero) {
  RecordingMessageService ui;
  EXPECT_EQ(ReadFieldValue("", Successes, ui), 0.0L);
}

// --- Range checks -----------------------------------------------------------

using Check = bool (*)(std::string_view, double, MessageService&);

struct RangeCase {
  const char* name;
  Check check;
  double value;
  bool passes;
  std::string number;  // the "%3.3f" text of a refused value
};

const std::string CountReason = "Value must be a positive integer or zero.";
const std::string OpenReason = " Value must be greater than 0 and less than 1.0 ";
const std::string FromZeroReason =
    " Value must be greater than or equal to zero and less than 1.0 ";
const std::string NotNegativeReason = "Value must not be negative.";

std::string ReasonOf(Check check) {
  if (check == &CheckCountValue) return CountReason;
  if (check == &CheckOpenUnitInterval) return OpenReason;
  if (check == &CheckUnitIntervalFromZero) return FromZeroReason;
  return NotNegativeReason;
}

class RangeChecks : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeChecks, PassSilentlyOrShowTheValueAndReason) {
  const RangeCase& c = GetParam();
  RecordingMessageService ui;
  InputErrorFlag = false;
  EXPECT_EQ(c.check("Label :", c.value, ui), c.passes);
  EXPECT_FALSE(InputErrorFlag);  // the checks report through their result only
  if (c.passes) {
    EXPECT_TRUE(ui.log.empty());
    return;
  }
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_EQ(ui.log[0].kind, Kind::Warning);
  EXPECT_EQ(ui.log[0].text, "INPUT ERROR\r(  Label :  " + c.number + "  )\r" + ReasonOf(c.check));
}

const double Two63 = 9223372036854775808.0;
const double Infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, RangeChecks,
    ::testing::Values(
        RangeCase{"CountZero", CheckCountValue, 0.0, true, ""},
        RangeCase{"CountThree", CheckCountValue, 3.0, true, ""},
        RangeCase{"CountNegativeZero", CheckCountValue, -0.0, true, ""},
        RangeCase{"CountTwoPow62", CheckCountValue, 4611686018427387904.0, true, ""},
        RangeCase{"CountHalf", CheckCountValue, 2.5, false, "2.500"},
        RangeCase{"CountMinusOne", CheckCountValue, -1.0, false, "-1.000"},
        RangeCase{"CountMinusHalf", CheckCountValue, -0.5, false, "-0.500"},
        RangeCase{"CountTwoPow63", CheckCountValue, Two63, false, "9223372036854775808.000"},
        RangeCase{"CountMinusTwoPow63", CheckCountValue, -Two63, false,
                  "-9223372036854775808.000"},
        RangeCase{"CountHuge", CheckCountValue, 1e20, false, "100000000000000000000.000"},
        RangeCase{"CountInfinite", CheckCountValue, Infinity, false, "inf"},
        RangeCase{"OpenZero", CheckOpenUnitInterval, 0.0, false, "0.000"},
        RangeCase{"OpenNegativeZero", CheckOpenUnitInterval, -0.0, false, "-0.000"},
        RangeCase{"OpenOne", CheckOpenUnitInterval, 1.0, false, "1.000"},
        RangeCase{"OpenLevel", CheckOpenUnitInterval, 0.95, true, ""},
        // 1.0005 is stored a little below 1.0005: it rounds down
        RangeCase{"OpenJustAboveOne", CheckOpenUnitInterval, 1.0005, false, "1.000"},
        RangeCase{"FromZeroZero", CheckUnitIntervalFromZero, 0.0, true, ""},
        RangeCase{"FromZeroOne", CheckUnitIntervalFromZero, 1.0, false, "1.000"},
        RangeCase{"FromZeroNegative", CheckUnitIntervalFromZero, -0.25, false, "-0.250"},
        RangeCase{"NotNegativeZero", CheckNotNegative, 0.0, true, ""},
        RangeCase{"NotNegativeNegativeZero", CheckNotNegative, -0.0, true, ""},
        RangeCase{"NotNegativeSmall", CheckNotNegative, -0.001, false, "-0.001"},
        // an exact halfway value rounds to even, as printf does
        RangeCase{"NotNegativeHalfway", CheckNotNegative, -0.0625, false, "-0.062"},
        RangeCase{"NotNegativeLarge", CheckNotNegative, -1234.5678, false, "-1234.568"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST(RangeChecks, LevelMessageReadsAsThreeLines) {
  RecordingMessageService ui;
  EXPECT_FALSE(CheckOpenUnitInterval("Level of confidence required (e.g., 0.95):", 1.5, ui));
  ASSERT_EQ(ui.log.size(), 1u);
  EXPECT_EQ(ui.log[0].text,
            "INPUT ERROR\r(  Level of confidence required (e.g., 0.95):  1.500  )\r"
            " Value must be greater than 0 and less than 1.0 ");
}

// --- Keystroke filter -----------------------------------------------------

TEST(FilterNumericKey, PassesWhatCanBelongToANumber) {
  for (char32_t key : {U'0', U'1', U'5', U'9', U'-', U'.', char32_t{8}, char32_t{9}, char32_t{13}}) {
    RecordingMessageService ui;
    EXPECT_EQ(FilterNumericKey(key, ui), key) << static_cast<unsigned>(key);
    EXPECT_TRUE(ui.log.empty());
  }
}

TEST(FilterNumericKey, TurnsACommaIntoAPoint) {
  RecordingMessageService ui;
  EXPECT_EQ(FilterNumericKey(U',', ui), U'.');
  EXPECT_TRUE(ui.log.empty());
}

TEST(FilterNumericKey, DropsEverythingElseWithBeepAndWarning) {
  // letters, blank, plus sign, exponent, clipboard shortcuts (Ctrl+C, Ctrl+V,
  // Ctrl+X), escape, a letter outside ASCII
  for (char32_t key : {U'a', U'e', U'E', U' ', U'+', char32_t{3}, char32_t{22}, char32_t{24},
                       char32_t{27}, char32_t{0xE9}}) {
    RecordingMessageService ui;
    EXPECT_EQ(FilterNumericKey(key, ui), U'\0') << static_cast<unsigned>(key);
    ASSERT_EQ(ui.log.size(), 2u);
    EXPECT_EQ(ui.log[0].kind, Kind::Beep);
    EXPECT_EQ(ui.log[1].kind, Kind::Warning);
    EXPECT_EQ(ui.log[1].text, "INPUT ERROR\r\rEnter numeric data only.");
  }
}

// --- Length limit -------------------------------------------------------------

TEST(LimitInputLength, KeepsTheFirstSixCharactersAfterBeepAndMessage) {
  RecordingMessageService ui;
  EXPECT_EQ(LimitInputLength("1234567", ui), "123456");
  ASSERT_EQ(ui.log.size(), 2u);
  EXPECT_EQ(ui.log[0].kind, Kind::Beep);
  EXPECT_EQ(ui.log[1].kind, Kind::Warning);
  EXPECT_EQ(ui.log[1].text, "Maximum length of input is 6 characters.");
}

TEST(LimitInputLength, CountsCharactersNotBytes) {
  RecordingMessageService ui;
  // seven two-byte characters keep six of them, none cut in half
  EXPECT_EQ(LimitInputLength("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ui),
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(ui.log.size(), 2u);
}

TEST(LimitInputLength, LeavesSixCharactersAloneWithoutMessage) {
  RecordingMessageService ui;
  EXPECT_EQ(LimitInputLength("123456", ui), "123456");
  EXPECT_TRUE(ui.log.empty());
}

}  // namespace
}  // namespace korvane
