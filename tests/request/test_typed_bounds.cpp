// The two bound checks of the Compute command on every value typed at its
// bound: C3 against the tail target ((1 - level) / 2, or 1 - level for a
// one-sided bound) and the nominal sample size against
// F + nominal successes + T. A value typed equal to its bound passes, and
// one unit less in its last typed place is refused, whatever the doubles
// read from the texts do.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "common/Metrics_Papers.hpp"
#include "request/MethodChecks.hpp"
#include "compute/Methods.hpp"
#include "tests/common/RecordingMessageService.hpp"

namespace korvane {
namespace {

// A value as the worksheet's reader builds it from its text, which it must take.
long double Read(const std::string& text) {
  testing::RecordingMessageService ui;
  const long double value = ReadFieldValue(text, "", ui);
  EXPECT_TRUE(ui.log.empty()) << "refused: " << text;
  return value;
}

// The digits of n / 10^places as a field text: ".00500", "12.2".
std::string Decimal(long n, int places) {
  long unit = 1;
  for (int i = 0; i < places; ++i) unit *= 10;
  char text[32];
  if (places == 0) std::snprintf(text, sizeof text, "%ld", n);
  else std::snprintf(text, sizeof text, "%ld.%0*ld", n / unit, places, n % unit);
  return text;
}

std::optional<MethodRefusal> C3Check(const std::string& level, const std::string& c3,
                                     bool oneSided) {
  IntervalInputs in;
  in.Successes = 4;
  in.Failures = 6;
  in.Ties = 3;
  in.ConfidenceLevel = Read(level);
  in.C3 = Read(c3);
  in.MethodCode = 2.5L;
  TypedFields typed;
  typed.Level = level;
  typed.C3 = c3;
  if (oneSided) in.TailTarget = 1 - in.ConfidenceLevel;  // as a one-sided bound sets it
  return CheckMethodInputs(IndexOf(MethodItem::TailoredExact), in, typed);
}

bool C3Refused(const std::string& level, const std::string& c3) {
  return C3Check(level, c3, false).has_value();
}

TEST(TypedBounds, C3AtAlphaForEveryFourDecimalLevel) {
  // Level .kkkk and C3 = (1 - level) / 2 with five decimals: six-character
  // texts, as the worksheet's fields hold them.
  int wronglyRefused = 0, wronglyAccepted = 0;
  for (long k = 1; k <= 9999; ++k) {
    const std::string level = Decimal(k, 4);
    const long c3 = (10000 - k) * 5;  // in units of 1e-5
    if (C3Refused(level, Decimal(c3, 5))) ++wronglyRefused;
    if (!C3Refused(level, Decimal(c3 - 1, 5))) ++wronglyAccepted;
  }
  EXPECT_EQ(wronglyRefused, 0);
  EXPECT_EQ(wronglyAccepted, 0);
  // The pairs that were found refused.
  for (const auto& [level, c3] : {std::pair{"0.99", "0.005"}, {"0.98", "0.01"}, {"0.7", "0.15"},
                                  {"0.999", "0.0005"}})
    EXPECT_FALSE(C3Refused(level, c3)) << level << " " << c3;
  // Blanks, a bare point and trailing zeros stand for the same decimals.
  EXPECT_FALSE(C3Refused(" .9 9", "0.00500"));
  EXPECT_TRUE(C3Refused("0.99", "0.0049999999999999999999"));
}

// A one-sided bound at level L runs both passes at the tail target 1 - L,
// and C3 is held against that target, not against (1 - L) / 2.
TEST(TypedBounds, OneSidedC3AtTheTailTargetForEveryFourDecimalLevel) {
  int wronglyRefused = 0, wronglyAccepted = 0;
  for (long k = 5001; k <= 9999; ++k) {
    const std::string level = Decimal(k, 4);
    const long c3 = (10000 - k) * 10;  // 1 - level, in units of 1e-5
    if (C3Check(level, Decimal(c3, 5), true)) ++wronglyRefused;
    if (!C3Check(level, Decimal(c3 - 1, 5), true)) ++wronglyAccepted;
  }
  EXPECT_EQ(wronglyRefused, 0);
  EXPECT_EQ(wronglyAccepted, 0);

  // Between the two targets: accepted two-sided, refused one-sided, with the
  // one-sided target in the message.
  EXPECT_FALSE(C3Check("0.95", "0.03", false));
  const auto refusal = C3Check("0.95", "0.03", true);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->Message,
            " c3 must be greater than alpha ( 0.050 ) for the specified confidence level");
  EXPECT_EQ(refusal->FocusField, 5);
  EXPECT_FALSE(C3Check("0.99", "0.01", true));

  // Without texts the values are compared with the target as it is set.
  IntervalInputs in;
  in.Successes = 4;
  in.Failures = 6;
  in.ConfidenceLevel = 0.75L;
  in.MethodCode = 2.5L;
  in.TailTarget = 0.25L;
  in.C3 = 0.25L;
  EXPECT_FALSE(CheckMethodInputs(IndexOf(MethodItem::TailoredExact), in).has_value());
  in.C3 = 0.2499L;
  EXPECT_TRUE(CheckMethodInputs(IndexOf(MethodItem::TailoredExact), in).has_value());
}

bool NominalRefused(long s, long f, long t, const std::string& nominal, const std::string& size) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = Read("0.95");
  in.NominalSuccesses = Read(nominal);
  in.NominalSampleSize = Read(size);
  in.MethodCode = 7;
  TypedFields typed;
  typed.Level = "0.95";
  typed.NominalSuccesses = nominal;
  typed.NominalSampleSize = size;
  return CheckMethodInputs(IndexOf(MethodItem::TailoredWald), in, typed).has_value();
}

TEST(TypedBounds, NominalSampleSizeAtTheSum) {
  // Nominal successes from S up with one and with two decimals, the sample
  // size typed at F + nominal + T and one unit below.
  int wronglyRefused = 0, wronglyAccepted = 0;
  for (const auto& [s, f, t] : {std::tuple{7L, 3L, 2L}, {0L, 1L, 0L}, {123L, 45L, 678L}}) {
    for (int places = 1; places <= 2; ++places) {
      const long unit = places == 1 ? 10 : 100;
      for (long n = s * unit; n < (s + 50) * unit; ++n) {
        const std::string nominal = Decimal(n, places);
        const long sum = n + (f + t) * unit;
        if (NominalRefused(s, f, t, nominal, Decimal(sum, places))) ++wronglyRefused;
        if (!NominalRefused(s, f, t, nominal, Decimal(sum - 1, places))) ++wronglyAccepted;
      }
    }
  }
  EXPECT_EQ(wronglyRefused, 0);
  EXPECT_EQ(wronglyAccepted, 0);
  EXPECT_FALSE(NominalRefused(7, 3, 2, "7.2", "12.2"));
  // The nominal successes against S as typed, too.
  EXPECT_TRUE(NominalRefused(7, 3, 2, "6.99999999999999999999", "12"));
  EXPECT_FALSE(NominalRefused(7, 3, 2, "7.0", "12"));
}

TEST(TypedBounds, WithoutTextsTheValuesAreCompared) {
  // A caller with numbers only (no texts) gets the comparison of the values.
  IntervalInputs in;
  in.Successes = 4;
  in.Failures = 6;
  in.ConfidenceLevel = 0.75L;  // binary fractions: the values meet exactly
  in.MethodCode = 2.5L;
  in.C3 = 0.125L;
  EXPECT_FALSE(CheckMethodInputs(IndexOf(MethodItem::TailoredExact), in).has_value());
  in.C3 = 0.1249L;
  EXPECT_TRUE(CheckMethodInputs(IndexOf(MethodItem::TailoredExact), in).has_value());
}

// The Bayesian posterior shapes, prior plus count plus ties, against the
// distribution library's largest shape, 2147483647: one less passes and the
// engine computes it; the limit itself is refused with its reason, as the
// worksheet refuses a field's value, in the field of the count (of the prior
// for the user-defined prior), by every way in but the worksheet, whose method
// checks pass such inputs to the computation as they always have. Jeffreys' 0.5 cannot reach it below the
// total's own limit, nor beta(0,0)'s shapes (counts alone).
TEST(TypedBounds, PosteriorShapesStayBelowTheLibrarysLimit) {
  struct Case {
    MethodItem method;
    std::int64_t s, f, t;
    long double a, b;
    int field;  // 0: accepted
    const char* says;  // a part of the refusal
  };
  const Case cases[] = {
      {MethodItem::BetaOneOne, 0, 2147483646, 0, 0, 0, 2, "Number of failures :  2147483646.000  )\rValue plus the number of ties and the prior's b (1)"},
      {MethodItem::BetaOneOne, 0, 2147483645, 0, 0, 0, 0, ""},
      {MethodItem::BetaOneOne, 2147483000, 0, 646, 0, 0, 1, "Number of successes :  2147483000.000  )\rValue plus the number of ties and the prior's a (1)"},
      {MethodItem::BetaOneOne, 2147483000, 0, 645, 0, 0, 0, ""},
      {MethodItem::Jeffreys, 0, 2147483646, 0, 0, 0, 0, ""},
      {MethodItem::BetaZeroZero, 1, 2147483645, 0, 0, 0, 0, ""},
      {MethodItem::UserBeta, 2147483000, 0, 600, 47, 1, 5, "value for a :  47.000  )\rValue plus the number of successes and ties"},
      {MethodItem::UserBeta, 2147483000, 0, 600, 46.5L, 1, 0, ""},
      {MethodItem::UserBeta, 3, 2147483000, 0, 1, 647.25L, 6, "value for b :  647.250  )\rValue plus the number of failures and ties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << MethodAt(IndexOf(c.method)).CliName << " " << c.s << " " << c.f << " "
                                      << c.t);
    IntervalInputs in;
    in.Successes = c.s;
    in.Failures = c.f;
    in.Ties = c.t;
    in.ConfidenceLevel = 0.95L;
    in.MethodCode = MethodAt(IndexOf(c.method)).Code;
    in.PriorA = c.a;
    in.PriorB = c.b;
    EXPECT_FALSE(CheckMethodInputs(IndexOf(c.method), in).has_value());
    const std::optional<MethodRefusal> refusal = CheckPosteriorShapes(IndexOf(c.method), in);
    if (c.field == 0) {
      EXPECT_FALSE(refusal.has_value()) << refusal->Message;
      EXPECT_NO_THROW((void)ComputeInterval(in));
      continue;
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->FocusField, c.field);
    EXPECT_EQ(refusal->Message.rfind("INPUT ERROR\r(  ", 0), 0u) << refusal->Message;
    EXPECT_NE(refusal->Message.find(c.says), std::string::npos) << refusal->Message;
    EXPECT_NE(refusal->Message.find("2147483647"), std::string::npos);
    EXPECT_THROW((void)ComputeInterval(in), std::exception);
  }
}

}  // namespace
}  // namespace korvane
