// Two groups by MOVER: the difference against Newcombe's published table
// through the engine's Wilson limits, both constructions against an
// independent computation, and with ties the interval around the estimate
// narrowing as the ties fall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/MethodSetting.hpp"
#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TwoGroups.hpp"
#include "compute/Methods.hpp"
#include "request/TwoGroupsCase.hpp"

namespace korvane::analysis {
namespace {

constexpr long double kInf = std::numeric_limits<long double>::infinity();

IntervalResult Group(MethodItem method, std::int64_t s, std::int64_t f, std::int64_t t, long double level = 0.95L) {
  MethodSetting setting;
  setting.MethodIndex = IndexOf(method);
  return ComputeInterval(InputsFor(setting, s, f, t, level));
}

struct Published {
  std::int64_t s1, n1, s2, n2;
  double lower, upper;
};

// The data lines of a table of published figures: '#' comments and the
// header skipped, commas read as blanks.
std::vector<std::string> DataLines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    for (char& c : line)
      if (c == ',') c = ' ';
    lines.push_back(line);
  }
  return lines;
}

std::vector<Published> ReadPublished() {
  std::vector<Published> rows;
  for (const std::string& line : DataLines(KORVANE_NEWCOMBE_TABLE)) {
    std::istringstream fields(line);
    Published row{};
    fields >> row.s1 >> row.n1 >> row.s2 >> row.n2 >> row.lower >> row.upper;
    rows.push_back(row);
  }
  return rows;
}

TEST(TwoGroups, DifferenceWithWilsonReproducesNewcombesTable) {
  const std::vector<Published> rows = ReadPublished();
  ASSERT_EQ(rows.size(), 4u);
  for (const Published& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.s1 << "/" << row.n1 << " vs " << row.s2 << "/" << row.n2);
    const TwoGroupsInterval d = MoverDifference(Group(MethodItem::Wilson, row.s1, row.n1 - row.s1, 0),
                                                Group(MethodItem::Wilson, row.s2, row.n2 - row.s2, 0));
    // Rounded to four decimals as published (the engine's limits lie within
    // 2^-21 of the closed form's).
    EXPECT_NEAR(static_cast<double>(d.Lower), row.lower, 0.5e-4 + 1e-6);
    EXPECT_NEAR(static_cast<double>(d.Upper), row.upper, 0.5e-4 + 1e-6);
    EXPECT_DOUBLE_EQ(static_cast<double>(d.Estimate),
                     static_cast<double>(row.s1) / static_cast<double>(row.n1) -
                         static_cast<double>(row.s2) / static_cast<double>(row.n2));
  }
}

// A published MOVER-R example. The ratio's upper limit divides by the second
// group's lower limit squared in effect (0.0052 here), so the grid's 2^-21
// in that limit moves it by 0.0034; with each limit solved in full the
// printed four decimals come back.
TEST(TwoGroups, RatioWithWilsonReproducesAPublishedExample) {
  int checked = 0;
  for (const std::string& line : DataLines(KORVANE_MOVER_R_TABLE)) {
    std::istringstream fields(line);
    std::string contrast;
    std::int64_t s1 = 0, n1 = 0, s2 = 0, n2 = 0;
    double estimate = 0, lower = 0, upper = 0;
    fields >> contrast >> s1 >> n1 >> s2 >> n2 >> estimate >> lower >> upper;
    SCOPED_TRACE(contrast);
    MethodSetting setting;
    setting.MethodIndex = IndexOf(MethodItem::Wilson);
    const IntervalResult g1 = ComputeSided(InputsFor(setting, s1, n1 - s1, 0, 0.95L), Sides::Two, Precision::Full);
    const IntervalResult g2 = ComputeSided(InputsFor(setting, s2, n2 - s2, 0, 0.95L), Sides::Two, Precision::Full);
    const TwoGroupsInterval got = contrast == "ratio" ? MoverRatio(g1, g2) : MoverDifference(g1, g2);
    EXPECT_NEAR(static_cast<double>(got.Estimate), estimate, 0.5e-4);
    EXPECT_NEAR(static_cast<double>(got.Lower), lower, 0.5e-4);
    EXPECT_NEAR(static_cast<double>(got.Upper), upper, 0.5e-4);
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

// Closed-form Wilson limits and both constructions at 40 digits, the ratio
// in its published form: scripts/reference/two_groups_reference.py, pasted
// as it prints them.
struct Reference {
  std::int64_t x1, n1, x2, n2;
  long double p1, l1, u1, p2, l2, u2, diffLower, diffUpper, ratioLower, ratioUpper;
};
const Reference kReferences[] = {
    {56, 70, 48, 80, 0.8L, 0.6918335550374693640999L, 0.8769526075163704783591L, 0.6L, 0.4904546500516039257623L, 0.7003817240412906510802L, 0.05243147240236487789577L, 0.3338726540369059764254L, 1.078294613240295349968L, 1.662919966511078834989L},
    {9, 10, 3, 10, 0.9L, 0.5958499732047615018138L, 0.9821237869049270960139L, 0.3L, 0.1077912674063010209681L, 0.603221852538854680118L, 0.1705227239345028759495L, 0.809017973535487984425L, 1.32239650700778611218L, 8.368906115741070744525L},
    {6, 7, 2, 7, 0.8571428571428571428571L, 0.4868721707256810878287L, 0.9743203756552564437639L, 0.2857142857142857142857L, 0.08221892400405675444865L, 0.6410655481673807265958L, 0.05822792748231220155328L, 0.8062496375242277601835L, 1.108160355798766541933L, 10.46431121327394242606L},
    {5, 56, 0, 29, 0.08928571428571428571429L, 0.03874214844958690531738L, 0.1925600138551116204677L, 0.0L, 0.0L, 0.1169697984997407671453L, -0.03813714790353690330108L, 0.1925600138551116204677L, 0.629241227484873246488L, kInf},
    {7, 34, 1, 34, 0.2058823529411764705882L, 0.1034952689903191491706L, 0.3679838805116360199527L, 0.02941176470588235294118L, 0.005210906276268945906206L, 0.1491557329268593246911L, 0.01892144388577298131829L, 0.3403686870327074075763L, 1.153668689233680410707L, 41.97626167251749113222L},
    {0, 10, 5, 20, 0.0L, 0.0L, 0.2775327998628892527153L, 0.25L, 0.111861701407665656096L, 0.4687008776187440374785L, -0.4687008776187440374785L, 0.06001071681107971237271L, 0.0L, 1.331926800859242243977L},
    {3, 12, 12, 12, 0.25L, 0.08894166839405474113599L, 0.5323053349335657063095L, 1.0L, 0.7575059933447591051091L, 1.0L, -0.911058331605945258864L, -0.3778445951008305866923L, 0.08894166839405474113599L, 0.5636533502796216688771L},
};

void ExpectRelative(long double actual, long double expected, long double tolerance) {
  if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
    return;
  }
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::max<long double>(1, std::fabs(expected)))
      << static_cast<double>(actual) << " against " << static_cast<double>(expected);
}

TEST(TwoGroups, ConstructionsMatchAnIndependentComputation) {
  for (const Reference& ref : kReferences) {
    SCOPED_TRACE(::testing::Message() << ref.x1 << "/" << ref.n1 << " vs " << ref.x2 << "/" << ref.n2);
    // From the reference's own limits: the formulas alone, to rounding.
    const IntervalResult g1{ref.l1, ref.u1, ref.p1}, g2{ref.l2, ref.u2, ref.p2};
    const TwoGroupsInterval d = MoverDifference(g1, g2);
    ExpectRelative(d.Lower, ref.diffLower, 1e-17L);
    ExpectRelative(d.Upper, ref.diffUpper, 1e-17L);
    ASSERT_EQ(MoverRatioError(g2), "");
    const TwoGroupsInterval r = MoverRatio(g1, g2);
    ExpectRelative(r.Lower, ref.ratioLower, 1e-16L);
    ExpectRelative(r.Upper, ref.ratioUpper, 1e-16L);
    // From the engine's limits: each within 2^-21, the ratio's upper limit
    // magnifying l2's error by about U / l2.
    const IntervalResult e1 = Group(MethodItem::Wilson, ref.x1, ref.n1 - ref.x1, 0);
    const IntervalResult e2 = Group(MethodItem::Wilson, ref.x2, ref.n2 - ref.x2, 0);
    const TwoGroupsInterval de = MoverDifference(e1, e2);
    EXPECT_NEAR(static_cast<double>(de.Lower), static_cast<double>(ref.diffLower), 2e-6);
    EXPECT_NEAR(static_cast<double>(de.Upper), static_cast<double>(ref.diffUpper), 2e-6);
    const TwoGroupsInterval re = MoverRatio(e1, e2);
    ExpectRelative(re.Lower, ref.ratioLower, 1e-4L);
    ExpectRelative(re.Upper, ref.ratioUpper, 1e-3L);
  }
}

TEST(TwoGroups, GroupsSwappedMirrorTheDifferenceAndInvertTheRatio) {
  const IntervalResult a = Group(MethodItem::Jeffreys, 13, 20, 7), b = Group(MethodItem::Jeffreys, 25, 9, 4);
  const TwoGroupsInterval ab = MoverDifference(a, b), ba = MoverDifference(b, a);
  EXPECT_EQ(ab.Lower, -ba.Upper);
  EXPECT_EQ(ab.Upper, -ba.Lower);
  // MOVER-R's limits for p2 / p1 are the reciprocals of those for p1 / p2.
  const TwoGroupsInterval rab = MoverRatio(a, b), rba = MoverRatio(b, a);
  ExpectRelative(rab.Lower, 1 / rba.Upper, 1e-15L);
  ExpectRelative(rab.Upper, 1 / rba.Lower, 1e-15L);
}

// The ratio is undefined only where the second group's proportion and its
// upper limit are both 0 (Wald at 0 of 10 collapses onto 0); with its lower
// limit 0 alone the upper limit is unbounded.
TEST(TwoGroups, RatioRefusedWhereUndefinedAndUnboundedWhereTheSecondMayBeZero) {
  EXPECT_NE(MoverRatioError(Group(MethodItem::StandardWald, 0, 10, 0)), "");
  EXPECT_EQ(MoverRatioError(Group(MethodItem::Wilson, 0, 10, 0)), "");
  const TwoGroupsInterval r = MoverRatio(Group(MethodItem::Wilson, 4, 6, 0), Group(MethodItem::Wilson, 0, 10, 0));
  EXPECT_EQ(r.Upper, kInf);
  EXPECT_EQ(r.Estimate, kInf);
  EXPECT_GT(r.Lower, 0.0L);
  const TwoGroupsInterval zero = MoverRatio(Group(MethodItem::Wilson, 0, 10, 0), Group(MethodItem::Wilson, 0, 10, 0));
  EXPECT_TRUE(std::isnan(zero.Estimate));
  EXPECT_EQ(zero.Lower, 0.0L);
  EXPECT_EQ(zero.Upper, kInf);
  // A first group whose interval is 0 alone (Wald's collapse at 0 of 10)
  // allows no ratio but 0, whatever the second group's lower limit: the
  // upper limit is 0, not unbounded, on the grid and in full.
  MethodSetting wald;
  wald.MethodIndex = IndexOf(MethodItem::StandardWald);
  for (const Precision precision : {Precision::Grid, Precision::Full}) {
    const IntervalResult first = ComputeSided(InputsFor(wald, 0, 10, 0, 0.95L), Sides::Two, precision);
    const IntervalResult second = ComputeSided(InputsFor(wald, 0, 32, 2, 0.95L), Sides::Two, precision);
    ASSERT_EQ(MoverRatioError(second, precision), "");
    const TwoGroupsInterval onlyZero = MoverRatio(first, second, precision);
    EXPECT_EQ(onlyZero.Lower, 0.0L) << PrecisionName(precision);
    EXPECT_EQ(onlyZero.Upper, 0.0L) << PrecisionName(precision);
  }
}

// Rare events: every group limit lies below the grid's first step, 2^-21.
// In full precision the recovery takes the limits as they are; on the grid,
// where a group's interval lies at 0 beyond its own estimate, it takes both
// groups' limits in full. Either way the contrast holds its estimate, and a
// ratio of two positive proportions keeps 0 out. The mirrors (failures
// rare) do the same next to 1.
TEST(TwoGroups, RareEventsKeepWhatEachGroupsLimitsSayInFullAndOnTheGrid) {
  struct Pair {
    MethodItem method;
    std::int64_t s1, f1, s2, f2;
  };
  const Pair pairs[] = {
      {MethodItem::Wilson, 3, 100000000, 7, 100000000},
      {MethodItem::Jeffreys, 1, 20000000, 4, 30000000},
      {MethodItem::ClopperPearson, 2, 50000000, 2, 9000000},
      {MethodItem::MidP, 5, 100000000, 1, 100000000},
      {MethodItem::Wilson, 100000000, 3, 100000000, 7},
      {MethodItem::Jeffreys, 30000000, 2, 20000000, 1},
  };
  for (const Pair& pair : pairs) {
    for (const Precision precision : {Precision::Grid, Precision::Full}) {
      for (const bool ratio : {false, true}) {
        SCOPED_TRACE(::testing::Message() << MethodAt(IndexOf(pair.method)).CliName << " " << pair.s1 << "/"
                                          << pair.f1 << " vs " << pair.s2 << "/" << pair.f2 << " "
                                          << PrecisionName(precision) << (ratio ? " ratio" : " difference"));
        request::CaseTexts first, second;
        first.Successes = std::to_string(pair.s1);
        first.Failures = std::to_string(pair.f1);
        second.Successes = std::to_string(pair.s2);
        second.Failures = std::to_string(pair.f2);
        first.Precision = second.Precision = precision;
        const request::TwoGroupsOutcome outcome = request::ComputeTwoGroups(
            first, second, IndexOf(pair.method), ratio, request::Naming::Flags);
        ASSERT_TRUE(outcome.Ok()) << outcome.Error;
        const TwoGroupsInterval& c = outcome.Contrast;
        EXPECT_LE(c.Lower, c.Estimate);
        EXPECT_GE(c.Upper, c.Estimate);
        EXPECT_LT(c.Lower, c.Upper);
        if (ratio) {
          EXPECT_GT(c.Lower, 0.0L);
          EXPECT_LT(c.Upper, kInf);
        }
        if (precision == Precision::Full) {
          // The groups reported are the ones recovered from.
          const TwoGroupsInterval direct =
              ratio ? MoverRatio(outcome.First.Result, outcome.Second.Result, Precision::Full)
                    : MoverDifference(outcome.First.Result, outcome.Second.Result, Precision::Full);
          EXPECT_EQ(c.Lower, direct.Lower);
          EXPECT_EQ(c.Upper, direct.Upper);
        }
      }
    }
  }
}

// Where each group's grid interval reaches past its estimate, the grid's
// recovery stands as it was: the ends taken as 0 and 1, the groups' grid
// limits, not their full ones.
TEST(TwoGroups, OnTheGridOrdinaryGroupsAreRecoveredFromTheirGridLimits) {
  struct Pair {
    MethodItem method;
    std::int64_t s1, f1, s2, f2;
  };
  const Pair pairs[] = {
      {MethodItem::Wilson, 56, 14, 48, 32},
      {MethodItem::ClopperPearson, 0, 20, 3, 17},
      {MethodItem::Jeffreys, 0, 5000, 12, 4000},
      {MethodItem::StandardWald, 0, 10, 4, 6},
  };
  for (const Pair& pair : pairs) {
    for (const bool ratio : {false, true}) {
      SCOPED_TRACE(::testing::Message() << MethodAt(IndexOf(pair.method)).CliName << " " << pair.s1 << "/" << pair.f1
                                        << " vs " << pair.s2 << "/" << pair.f2 << (ratio ? " ratio" : ""));
      request::CaseTexts first, second;
      first.Successes = std::to_string(pair.s1);
      first.Failures = std::to_string(pair.f1);
      second.Successes = std::to_string(pair.s2);
      second.Failures = std::to_string(pair.f2);
      const request::TwoGroupsOutcome outcome =
          request::ComputeTwoGroups(first, second, IndexOf(pair.method), ratio, request::Naming::Flags);
      ASSERT_TRUE(outcome.Ok()) << outcome.Error;
      const IntervalResult g1 = Group(pair.method, pair.s1, pair.f1, 0), g2 = Group(pair.method, pair.s2, pair.f2, 0);
      const TwoGroupsInterval grid = ratio ? MoverRatio(g1, g2) : MoverDifference(g1, g2);
      EXPECT_EQ(outcome.Contrast.Lower, grid.Lower);
      EXPECT_EQ(outcome.Contrast.Upper, grid.Upper);
    }
  }
}

// With ties each group's estimate and limits are the tie average's. Along
// each row the ties fall (each tie resolved, half to either side where it
// can), so the interval narrows, and it always holds the estimate.
TEST(TwoGroups, WithTiesTheIntervalHoldsTheEstimateAndNarrowsAsTiesFall) {
  struct Step {
    std::int64_t s1, f1, t1, s2, f2, t2;
  };
  const std::vector<std::vector<Step>> tables = {
      {{10, 6, 16, 4, 12, 16}, {14, 10, 8, 8, 16, 8}, {16, 12, 4, 10, 18, 4}, {18, 14, 0, 12, 20, 0}},
      {{2, 1, 12, 0, 3, 12}, {4, 3, 8, 2, 5, 8}, {6, 5, 4, 4, 7, 4}, {8, 7, 0, 6, 9, 0}},
      {{30, 0, 20, 5, 25, 20}, {35, 5, 10, 10, 30, 10}, {40, 10, 0, 15, 35, 0}},
  };
  for (const MethodItem method :
       {MethodItem::Wilson, MethodItem::Jeffreys, MethodItem::ClopperPearson, MethodItem::StandardWald}) {
    for (const auto& table : tables) {
      long double lastDifference = kInf, lastRatio = kInf;
      for (const Step& step : table) {
        SCOPED_TRACE(::testing::Message() << IndexOf(method) << ": " << step.s1 << "," << step.f1 << "," << step.t1
                                          << " vs " << step.s2 << "," << step.f2 << "," << step.t2);
        const IntervalResult g1 = Group(method, step.s1, step.f1, step.t1);
        const IntervalResult g2 = Group(method, step.s2, step.f2, step.t2);
        const auto n1 = static_cast<long double>(step.s1 + step.f1 + step.t1);
        const auto n2 = static_cast<long double>(step.s2 + step.f2 + step.t2);
        const long double p1 = (static_cast<long double>(step.s1) + static_cast<long double>(step.t1) / 2) / n1;
        const long double p2 = (static_cast<long double>(step.s2) + static_cast<long double>(step.t2) / 2) / n2;
        const TwoGroupsInterval d = MoverDifference(g1, g2);
        EXPECT_EQ(d.Estimate, p1 - p2);
        EXPECT_LT(d.Lower, d.Estimate);
        EXPECT_GT(d.Upper, d.Estimate);
        EXPECT_LT(d.Upper - d.Lower, lastDifference);
        lastDifference = d.Upper - d.Lower;
        ASSERT_EQ(MoverRatioError(g2), "");
        const TwoGroupsInterval r = MoverRatio(g1, g2);
        EXPECT_LE(r.Lower, r.Estimate);
        EXPECT_GE(r.Upper, r.Estimate);
        if (std::isfinite(r.Upper)) {
          EXPECT_LT(r.Upper - r.Lower, lastRatio);
          lastRatio = r.Upper - r.Lower;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane::analysis
