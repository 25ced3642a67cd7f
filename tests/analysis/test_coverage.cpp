// Coverage and expected width: the binomial sums of textbook methods at
// T = 0, a small tie case enumerated by hand, and the reuse of each
// outcome's interval (mirror, threads) against direct computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/Coverage.hpp"
#include "request/MethodChecks.hpp"
#include "compute/Methods.hpp"

namespace korvane::analysis {
namespace {

MethodSetting Setting(int method) {
  MethodSetting m;
  m.MethodIndex = method;
  m.AddedSuccesses = 2;
  m.AddedSampleSize = 4;
  m.C1 = 0.1L;
  m.C2 = 0.05L;
  m.C3 = 0.6L;
  m.PriorA = 0.5L;
  m.PriorB = 2;  // not mirror-symmetric
  return m;
}

void ExpectClose(long double actual, long double expected, long double tolerance) {
  EXPECT_LE(std::fabs(actual - expected), tolerance)
      << static_cast<double>(actual) << " against " << static_cast<double>(expected);
}

int IndexOf(std::string_view name) {
  for (int i = 0; i < MethodCount; ++i)
    if (Methods[static_cast<std::size_t>(i)].CliName == name) return i;
  return -1;
}

// Binomial sums over closed-form (Wald, Wilson) and scipy beta-quantile
// (Clopper-Pearson, Jeffreys) limits, binomial probabilities in mpmath at 40
// digits: scripts/reference/coverage_reference.py, pasted as it prints them.
// Level 0.95, T = 0.
struct Reference {
  const char* method;
  std::int64_t n;
  long double p, coverage, width;
};
const Reference kReferences[] = {
    {"wald", 10, 0.1L, 0.64968662250000002109L, 0.23793682276568842355L},
    {"wald", 10, 0.25L, 0.92395877838134765625L, 0.45861014269519815957L},
    {"wald", 10, 0.5L, 0.890625L, 0.57969395626539060244L},
    {"wald", 10, 0.63L, 0.89668035866994387829L, 0.54871421293549569177L},
    {"wilson", 10, 0.2L, 0.96720650239999999267L, 0.43301085088221856048L},
    {"wilson", 25, 0.37L, 0.93864768588910910386L, 0.3474412163264648179L},
    {"clopper-pearson", 10, 0.3L, 0.98940792160000000233L, 0.55896117519863392491L},
    {"clopper-pearson", 40, 0.05L, 0.98612305078669637388L, 0.15679473614265961043L},
    {"jeffreys", 10, 0.15L, 0.95003020112148438094L, 0.39180636350853459895L},
    {"jeffreys", 30, 0.81L, 0.96770583554943839546L, 0.26646971526565797138L},
};

TEST(Coverage, WithoutTiesMatchesBinomialSumsOfTheTextbookIntervals) {
  const TieModel noTies{0, 0.5L};
  for (const Reference& ref : kReferences) {
    SCOPED_TRACE(::testing::Message() << ref.method << " n=" << ref.n << " p=" << static_cast<double>(ref.p));
    const OutcomeIntervals intervals(Setting(IndexOf(ref.method)), 0.95L, Sides::Two, ref.n, false);
    const CoveragePoint point = CoverageAt(intervals, noTies, ref.p);
    EXPECT_NEAR(static_cast<double>(point.Coverage), static_cast<double>(ref.coverage), 1e-12);
    // Each limit lies within 2^-21 of the exact one.
    EXPECT_NEAR(static_cast<double>(point.ExpectedWidth), static_cast<double>(ref.width),
                std::ldexp(1.0, -20));
    EXPECT_EQ(point.NoInterval, 0.0L);
  }
}

// n = 2, tie rate 0.3, theta 0.5, p = 0.4: pi_s = 0.25, pi_f = 0.45,
// pi_t = 0.3, and the six outcomes with their multinomial probabilities.
TEST(Coverage, SmallTieCaseEnumeratedByHand) {
  struct Outcome {
    std::int64_t s, f, t;
    long double prob;
  };
  const Outcome outcomes[] = {
      {2, 0, 0, 0.25L * 0.25L},         {1, 1, 0, 2 * 0.25L * 0.45L},
      {0, 2, 0, 0.45L * 0.45L},         {1, 0, 1, 2 * 0.25L * 0.3L},
      {0, 1, 1, 2 * 0.45L * 0.3L},      {0, 0, 2, 0.3L * 0.3L},
  };
  const TieModel model{0.3L, 0.5L};
  const long double p = 0.4L;
  for (const char* name : {"jeffreys", "clopper-pearson", "wald", "wilson"}) {
    SCOPED_TRACE(name);
    const int method = IndexOf(name);
    long double coverage = 0, width = 0, total = 0;
    for (const Outcome& o : outcomes) {
      IntervalInputs in;
      in.Successes = o.s;
      in.Failures = o.f;
      in.Ties = o.t;
      in.ConfidenceLevel = 0.9L;
      in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
      const IntervalResult r = ComputeInterval(in);
      if (r.Lower <= p && p <= r.Upper) coverage += o.prob;
      width += o.prob * (r.Upper - r.Lower);
      total += o.prob;
    }
    ExpectClose(total, 1, 1e-18L);
    const OutcomeIntervals intervals(Setting(method), 0.9L, Sides::Two, 2, true);
    const CoveragePoint point = CoverageAt(intervals, model, p);
    ExpectClose(point.Coverage, coverage, 1e-17L);
    ExpectClose(point.ExpectedWidth, width, 1e-17L);
  }
}

// Jeffreys at 0.9 for the six outcomes above: every interval contains 0.4
// but that of (2, 0, 0), which starts at 0.4307 (the 0.05 point of
// beta(2.5, 0.5)), so the coverage is 1 - 0.0625.
TEST(Coverage, SmallTieCaseJeffreysMissesOnlyTwoSuccesses) {
  const OutcomeIntervals intervals(Setting(IndexOf("jeffreys")), 0.9L, Sides::Two, 2, true);
  for (const auto& [s, t, covers] : std::vector<std::tuple<int, int, bool>>{
           {2, 0, false}, {1, 0, true}, {0, 0, true}, {1, 1, true}, {0, 1, true}, {0, 2, true}}) {
    const OutcomeIntervals::Limits l = intervals.At(s, t);
    EXPECT_EQ(l.Lower <= 0.4L && 0.4L <= l.Upper, covers) << "S=" << s << " T=" << t;
  }
  EXPECT_NEAR(static_cast<double>(intervals.At(2, 0).Lower), 0.4307, 5e-5);
  const CoveragePoint point = CoverageAt(intervals, {0.3L, 0.5L}, 0.4L);
  ExpectClose(point.Coverage, 0.9375L, 1e-18L);
}

// beta(0,0) gives no interval when S = 0 or F = 0. At n = 3 only (1, 1, 1),
// (2, 1, 0) and (1, 2, 0) have one: probabilities 0.2025, 0.084375 and
// 0.151875 at the p above, 0.43875 in all.
TEST(Coverage, OutcomesWithoutAnIntervalAreCountedApart) {
  const TieModel model{0.3L, 0.5L};
  const OutcomeIntervals intervals(Setting(IndexOf(MethodItem::BetaZeroZero)), 0.9L, Sides::Two, 3, true);
  EXPECT_TRUE(intervals.AnyUndefined());
  const CoveragePoint point = CoverageAt(intervals, model, 0.4L);
  ExpectClose(point.NoInterval, 1 - 0.43875L, 1e-17L);
  long double covered = 0, width = 0;
  for (const auto& [s, f, t, prob] : std::vector<std::tuple<int, int, int, long double>>{
           {1, 1, 1, 0.2025L}, {2, 1, 0, 0.084375L}, {1, 2, 0, 0.151875L}}) {
    IntervalInputs in;
    in.Successes = s;
    in.Failures = f;
    in.Ties = t;
    in.ConfidenceLevel = 0.9L;
    in.MethodCode = MethodOf(MethodItem::BetaZeroZero).Code;
    const IntervalResult r = ComputeInterval(in);
    if (r.Lower <= 0.4L && 0.4L <= r.Upper) covered += prob;
    width += prob * (r.Upper - r.Lower);
  }
  ExpectClose(point.Coverage, covered / 0.43875L, 1e-16L);
  ExpectClose(point.ExpectedWidth, width / 0.43875L, 1e-16L);
}

// The outcomes without an interval are those a single computation refuses,
// also where a positive prior vanishes beside the total: 1e-19 counts
// beside n = 1 but not beside n = 2 or more, so from n = 2 on S = 0 (for a)
// or F = 0 (for b) has no interval instead of a beta shape of 0.
TEST(Coverage, OutcomesWithoutAnIntervalAreThoseTheMethodChecksRefuse) {
  const long double tiny = 1e-19L;
  const std::vector<std::pair<long double, long double>> priors = {
      {tiny, 1}, {1, tiny}, {tiny, tiny}, {0, 1}, {1, 0}, {0.5L, 2}};
  for (const auto& [a, b] : priors) {
    MethodSetting setting = Setting(IndexOf(MethodItem::UserBeta));
    setting.PriorA = a;
    setting.PriorB = b;
    for (std::int64_t n = 1; n <= 6; ++n) {
      const OutcomeIntervals intervals(setting, 0.9L, Sides::Two, n, true);
      for (std::int64_t t = 0; t <= n; ++t) {
        for (std::int64_t s = 0; s + t <= n; ++s) {
          const std::int64_t f = n - s - t;
          SCOPED_TRACE(::testing::Message() << "a=" << static_cast<double>(a) << " b=" << static_cast<double>(b)
                                            << " S=" << s << " F=" << f << " T=" << t);
          const IntervalInputs in = InputsFor(setting, s, f, t, 0.9L);
          const bool refused = CheckMethodInputs(IndexOf(MethodItem::UserBeta), in).has_value();
          EXPECT_EQ(HasInterval(setting, s, f, t), !refused);
          EXPECT_EQ(intervals.At(s, t).Defined, !refused);
        }
      }
    }
  }
  // At n = 10, p = 0.5 and no ties, the outcome S = 0 alone has no interval.
  MethodSetting setting = Setting(IndexOf(MethodItem::UserBeta));
  setting.PriorA = tiny;
  setting.PriorB = 1;
  const OutcomeIntervals intervals(setting, 0.95L, Sides::Two, 10, false);
  ExpectClose(CoverageAt(intervals, TieModel{}, 0.5L).NoInterval, std::ldexp(1.0L, -10), 1e-18L);
}

// Every outcome's stored limits, mirrored or not, on one thread or two, are
// the engine's own bits for that outcome.
TEST(Coverage, StoredLimitsAreTheEnginesForEveryOutcome) {
  const std::int64_t n = 7;
  for (int method = 0; method < MethodCount; ++method) {
    for (const Sides sides : {Sides::Two, Sides::Lower, Sides::Upper}) {
      for (const unsigned threads : {1u, 2u}) {
        const MethodSetting setting = Setting(method);
        const OutcomeIntervals intervals(setting, 0.9L, sides, n, true, {threads, {}, {}});
        for (std::int64_t t = 0; t <= n; ++t) {
          for (std::int64_t s = 0; s + t <= n; ++s) {
            const std::int64_t f = n - s - t;
            const OutcomeIntervals::Limits l = intervals.At(s, t);
            SCOPED_TRACE(::testing::Message() << method << " sides " << SidesName(sides) << " S=" << s
                                              << " F=" << f << " T=" << t);
            ASSERT_EQ(l.Defined, HasInterval(setting, s, f, t));
            if (!l.Defined) continue;
            const IntervalResult r = ComputeSided(InputsFor(setting, s, f, t, 0.9L), sides);
            EXPECT_EQ(l.Lower, r.Lower);
            EXPECT_EQ(l.Upper, r.Upper);
          }
        }
      }
    }
  }
}

TEST(Coverage, ReachableProportionsFollowTheTieModel) {
  const TieModel model{0.2L, 0.5L};
  EXPECT_EQ(LowestReachable(model), 0.1L);
  ExpectClose(HighestReachable(model), 0.9L, 1e-18L);
  // The ends given in decimals are reached, whatever the last bit.
  ASSERT_TRUE(CellsFor(model, 0.9L));
  EXPECT_EQ(CellsFor(model, 0.9L)->Failure <= 1e-18L, true);
  EXPECT_FALSE(CellsFor(model, 0.05L));
  EXPECT_FALSE(CellsFor(model, 0.95L));
  const auto cells = CellsFor(model, 0.1L);
  ASSERT_TRUE(cells);
  EXPECT_EQ(cells->Success, 0.0L);
  ExpectClose(cells->Failure, 0.8L, 1e-18L);
  EXPECT_FALSE(CellsFor({0.2L, 1}, 0.1L));  // theta 1: from 0.2 to 1
  EXPECT_TRUE(CellsFor({0.2L, 1}, 1));
  EXPECT_FALSE(CellsFor({0, 0.5L}, -0.01L));
  EXPECT_FALSE(TieModelError({1, 0.5L}).empty());
  EXPECT_FALSE(TieModelError({0.2L, 1.5L}).empty());
  EXPECT_TRUE(TieModelError({0.2L, 1}).empty());
}

TEST(Coverage, GridSumsInOrderOnEveryThreadCount) {
  const TieModel model{0.2L, 0.5L};
  const OutcomeIntervals intervals(Setting(IndexOf("wilson")), 0.95L, Sides::Two, 12, true);
  const std::vector<long double> grid{0.15L, 0.3L, 0.5L, 0.77L};
  const auto one = CoverageOver(intervals, model, grid, 1);
  const auto two = CoverageOver(intervals, model, grid, 2);
  ASSERT_EQ(one.size(), grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_EQ(one[i].P, grid[i]);
    EXPECT_EQ(one[i].Coverage, two[i].Coverage);
    EXPECT_EQ(one[i].ExpectedWidth, two[i].ExpectedWidth);
    const CoveragePoint single = CoverageAt(intervals, model, grid[i]);
    EXPECT_EQ(one[i].Coverage, single.Coverage);
  }
}

TEST(Coverage, ProgressReachesTheEnd) {
  std::int64_t last = -1, total = -1;
  bool increasing = true;
  const OutcomeIntervals intervals(Setting(0), 0.95L, Sides::Two, 20, true,
                                   {2, [&](std::int64_t done, std::int64_t all) {
                                      if (done < last) increasing = false;
                                      last = done;
                                      total = all;
                                    }, {}});
  EXPECT_TRUE(increasing);
  EXPECT_EQ(last, total);
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace korvane::analysis

namespace korvane::analysis {
namespace {

// Outcomes a caller marks as not needed are neither computed nor summed.
TEST(Coverage, OutcomesNotNeededAreLeftOutOfTheSums) {
  const TieModel model{0.3L, 0.5L};
  RunOptions options;
  std::int64_t asked = 0;
  options.Needed = [&asked](std::int64_t, std::int64_t t) {
    ++asked;
    return t == 0;
  };
  const OutcomeIntervals some(Setting(IndexOf("wilson")), 0.9L, Sides::Two, 4, true, options);
  const OutcomeIntervals all(Setting(IndexOf("wilson")), 0.9L, Sides::Two, 4, true);
  EXPECT_GT(asked, 0);
  long double covered = 0;
  for (std::int64_t s = 0; s <= 4; ++s) {
    EXPECT_FALSE(some.At(s, 0).Skipped);
    EXPECT_EQ(some.At(s, 0).Lower, all.At(s, 0).Lower);
    const long double prob = std::tgamma(5.0L) / (std::tgamma(s + 1.0L) * std::tgamma(5.0L - s)) *
                             std::pow(0.25L, s) * std::pow(0.45L, 4 - s);
    if (all.At(s, 0).Lower <= 0.4L && 0.4L <= all.At(s, 0).Upper) covered += prob;
  }
  EXPECT_TRUE(some.At(1, 2).Skipped);
  ExpectClose(CoverageAt(some, model, 0.4L).Coverage, covered, 1e-17L);
}

}  // namespace
}  // namespace korvane::analysis
