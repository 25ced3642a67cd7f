// Sample-size plans: the Wald plan against the normal-approximation formula,
// zero failures against the rule of three, the search against the width's
// saw-tooth, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/Plan.hpp"
#include "compute/Methods.hpp"

namespace korvane::analysis {
namespace {

constexpr int kWald = 0;
constexpr int kClopperPearson = 5;

// Upper points of the standard normal, scipy.stats.norm.ppf.
long double UpperPoint(long double tail) {
  auto is = [tail](long double t) { return std::fabs(tail - t) < 1e-15L; };
  if (is(0.025L)) return 1.959963984540054L;
  if (is(0.05L)) return 1.6448536269514722L;
  if (is(0.005L)) return 2.5758293035489004L;
  ADD_FAILURE() << "no z for this tail";
  return 0;
}

// The Wald width at the expected counts, in closed form: 2 z sqrt(p(1-p)/n)
// at p = round(n P) / n.
long double ClosedWaldWidth(std::int64_t n, long double proportion, long double z, bool twoSided) {
  const auto s = static_cast<long double>(std::llround(static_cast<long double>(n) * proportion));
  const long double p = s / static_cast<long double>(n);
  if (s == 0 || s == static_cast<long double>(n)) return NAN;
  const long double half = z * std::sqrt(p * (1 - p) / static_cast<long double>(n));
  return twoSided ? 2 * half : half;
}

// statsmodels.stats.proportion.samplesize_confint_proportion(P, W / 2,
// alpha = 1 - level, method='normal'), by scripts/reference/plan_reference.py.
struct Reference {
  long double proportion, width, level, statsmodelsN;
};
const Reference kReferences[] = {
    {0.5L, 0.1L, 0.95L, 384.1458820694125L},
    {0.3L, 0.05L, 0.95L, 1290.730163753226L},
    {0.1L, 0.03L, 0.95L, 1536.5835282776504L},
    {0.8L, 0.2L, 0.95L, 61.463341131105985L},
    {0.5L, 0.05L, 0.9L, 1082.217381638166L},
    {0.25L, 0.1L, 0.99L, 497.617245076591L},
};

TEST(Plan, WaldPlanIsTheNormalApproximationAtTheExpectedCounts) {
  for (const Reference& ref : kReferences) {
    SCOPED_TRACE(::testing::Message() << "P=" << static_cast<double>(ref.proportion)
                                      << " W=" << static_cast<double>(ref.width));
    PlanRequest request;
    request.Method.MethodIndex = kWald;
    request.Level = ref.level;
    request.Width = ref.width;
    request.Proportion = ref.proportion;
    ASSERT_EQ(PlanError(request), "");
    const PlanResult plan = FindPlan(request);
    ASSERT_TRUE(plan.Found);

    // The smallest n by the closed form, every n tried.
    const long double z = UpperPoint((1 - ref.level) / 2);
    std::int64_t closed = 1;
    while (!(ClosedWaldWidth(closed, ref.proportion, z, true) <= ref.width)) ++closed;
    // The engine's limits lie within 2^-21 of the closed form's.
    ASSERT_GT(std::fabs(ClosedWaldWidth(closed, ref.proportion, z, true) - ref.width), std::ldexp(1.0L, -20));
    ASSERT_GT(std::fabs(ClosedWaldWidth(closed - 1, ref.proportion, z, true) - ref.width), std::ldexp(1.0L, -20));
    EXPECT_EQ(plan.N, closed);
    EXPECT_LE(plan.Width, ref.width);
    // The formula's n rounded up, give or take what the whole count
    // round(n P) does to the estimate (the reason --help gives): the
    // estimate moves by up to 1/(2n), n by up to |1 - 2P| / (2 P (1 - P)).
    const auto formula = static_cast<std::int64_t>(std::ceil(ref.statsmodelsN));
    const long double p = ref.proportion;
    EXPECT_LE(static_cast<long double>(std::llabs(plan.N - formula)),
              1 + std::fabs(1 - 2 * p) / (2 * p * (1 - p)));
  }
}

TEST(Plan, OneSidedWaldPlanMeasuresFromTheEstimateToTheBound) {
  PlanRequest request;
  request.Method.MethodIndex = kWald;
  request.Level = 0.95L;
  request.Side = Sides::Lower;
  request.Width = 0.05L;
  request.Proportion = 0.3L;
  const PlanResult plan = FindPlan(request);
  ASSERT_TRUE(plan.Found);
  std::int64_t closed = 1;
  while (!(ClosedWaldWidth(closed, 0.3L, UpperPoint(0.05L), false) <= 0.05L)) ++closed;
  EXPECT_EQ(plan.N, closed);
  EXPECT_EQ(plan.Upper, 1.0L);
}

// Clopper-Pearson after zero failures in n: the failure bound is
// 1 - alpha^(1/n), at most W from n = ln(alpha) / ln(1 - W) on; about 3 / W
// at 95 % (the rule of three).
TEST(Plan, ZeroFailuresGivesTheRuleOfThree) {
  for (const long double w : {0.1L, 0.05L, 0.01L, 0.004L}) {
    SCOPED_TRACE(static_cast<double>(w));
    PlanRequest request;
    request.Method.MethodIndex = kClopperPearson;
    request.Level = 0.95L;
    request.Width = w;
    request.Mode = PlanMode::ZeroFailures;
    ASSERT_EQ(PlanError(request), "");
    const PlanResult plan = FindPlan(request);
    ASSERT_TRUE(plan.Found);
    const long double exact = std::log(0.05L) / std::log(1 - w);
    // The engine's bound lies within 2^-21 of 1 - 0.05^(1/n): no near tie.
    for (const long double n : {std::ceil(exact), std::ceil(exact) - 1})
      ASSERT_GT(std::fabs(1 - std::pow(0.05L, 1 / n) - w), std::ldexp(1.0L, -20));
    EXPECT_EQ(plan.N, static_cast<std::int64_t>(std::ceil(exact)));
    EXPECT_NEAR(static_cast<double>(plan.N), 3 / static_cast<double>(w), 0.01 * 3 / static_cast<double>(w) + 1);
    EXPECT_EQ(plan.Failures, 0);
    EXPECT_LE(plan.Width, w);
    EXPECT_EQ(plan.Width, 1 - plan.Lower);
  }
}

// The width at the expected counts jumps up where round(n P) steps: for
// Clopper-Pearson at P = 0.1 it is 0.191 at n = 44 and 0.203 at n = 45.
// The plan is the first n, found by trying every n.
TEST(Plan, SawToothWidthDoesNotHideASmallerN) {
  PlanRequest request;
  request.Method.MethodIndex = kClopperPearson;
  request.Level = 0.95L;
  request.Width = 0.2L;
  request.Proportion = 0.1L;
  std::int64_t first = 0;
  for (std::int64_t n = 1; first == 0; ++n)
    if (PlanWidthAt(request, n).Width <= request.Width) first = n;
  bool widerLater = false;
  for (std::int64_t n = first + 1; n < first + 20; ++n)
    widerLater = widerLater || PlanWidthAt(request, n).Width > request.Width;
  EXPECT_TRUE(widerLater) << "the case should show a width that rises again";
  for (const unsigned threads : {1u, 2u}) {
    const PlanResult plan = FindPlan(request, {threads, {}, {}});
    EXPECT_EQ(plan.N, first);
  }
}

TEST(Plan, MeanWidthIsTheSmallestNWhoseExpectedWidthIsNarrowEnough) {
  PlanRequest request;
  request.Method.MethodIndex = kWald;
  request.Level = 0.9L;
  request.Width = 0.3L;
  request.Proportion = 0.4L;
  request.Model = {0.2L, 0.5L};
  request.Mode = PlanMode::MeanWidth;
  const PlanResult plan = FindPlan(request);
  ASSERT_TRUE(plan.Found);
  for (std::int64_t n = 1; n <= plan.N; ++n) {
    const OutcomeIntervals intervals(request.Method, request.Level, Sides::Two, n, true);
    const long double width = CoverageAt(intervals, request.Model, request.Proportion).ExpectedWidth;
    if (n < plan.N) {
      EXPECT_GT(width, request.Width) << n;
    } else {
      // The plan leaves out outcomes below 1e-20 in probability.
      EXPECT_NEAR(static_cast<double>(width), static_cast<double>(plan.Width), 1e-14);
      EXPECT_LE(plan.Width, request.Width);
    }
  }
}

TEST(Plan, ExpectedCountsRoundHalvesUpAndKeepTheTotal) {
  PlanRequest request;
  request.Method.MethodIndex = kClopperPearson;
  request.Proportion = 0.45L;
  request.Model = {0.5L, 0.5L};  // pi_s = 0.2, pi_f = 0.3, pi_t = 0.5
  const PlanStep step = PlanWidthAt(request, 5);
  EXPECT_EQ(step.Ties, 3);       // 2.5 up
  EXPECT_EQ(step.Successes, 1);  // 1
  EXPECT_EQ(step.Failures, 1);
  const PlanStep odd = PlanWidthAt(request, 7);  // T = 3.5 -> 4, S = 1.4 -> 1
  EXPECT_EQ(odd.Ties + odd.Successes + odd.Failures, 7);
  EXPECT_EQ(odd.Ties, 4);
}

// A positive prior a of 1e-19 counts beside n = 1 but vanishes beside every
// larger n. At P = theta pi_t the expected counts have S = 0 for every n,
// so from n = 2 on a single computation refuses them: they have no
// interval, and the search passes over them (n = 1, with T = 1 and F = 0,
// leaves out the failures).
TEST(Plan, AnNWhoseCountsASingleComputationRefusesDoesNotQualify) {
  PlanRequest request;
  request.Method.MethodIndex = IndexOf(MethodItem::UserBeta);
  request.Method.PriorA = 1e-19L;
  request.Method.PriorB = 1;
  request.Width = 0.05L;
  request.Model = {0.6L, 0.5L};
  request.Proportion = 0.3L;
  request.MaxN = 40;
  ASSERT_EQ(PlanError(request), "");
  for (std::int64_t n = 1; n <= 40; ++n) {
    const PlanStep step = PlanWidthAt(request, n);
    EXPECT_EQ(step.Successes, 0);
    EXPECT_TRUE(std::isnan(step.Width)) << n;
  }
  const PlanResult plan = FindPlan(request);
  EXPECT_FALSE(plan.Found);
  EXPECT_EQ(plan.Limit, 40);
}

TEST(Plan, NoNUpToTheLimitIsReported) {
  PlanRequest request;
  request.Method.MethodIndex = kClopperPearson;
  request.Width = 0.01L;
  request.Proportion = 0.5L;
  request.MaxN = 100;
  const PlanResult plan = FindPlan(request);
  EXPECT_FALSE(plan.Found);
  EXPECT_EQ(plan.Limit, 100);
}

// The floor's limit in closed form: with tail target t the limits tend to
// pi_s + pi_t t - c and pi_s + pi_t (1 - t) + c (within 0 and 1), the point
// estimate to pi_s + pi_t / 2. The engine's width at large n lies within the
// floor's slack of it.
TEST(Plan, FloorIsTheWidthAsNGrows) {
  struct Row {
    const char* what;
    PlanRequest request;
    long double limit;
  };
  auto make = [](int method, long double level, Sides side, long double ties, long double p) {
    PlanRequest r;
    r.Method.MethodIndex = method;
    r.Level = level;
    r.Side = side;
    r.Model = {ties, 0.5L};
    r.Proportion = p;
    return r;
  };
  std::vector<Row> rows;
  rows.push_back({"wilson two", make(IndexOf(MethodItem::Wilson), 0.95L, Sides::Two, 0.2L, 0.5L), 0.2L * 0.95L});
  rows.push_back({"clopper-pearson two", make(kClopperPearson, 0.9L, Sides::Two, 0.5L, 0.4L), 0.5L * 0.9L});
  rows.push_back({"jeffreys lower", make(IndexOf(MethodItem::Jeffreys), 0.95L, Sides::Lower, 0.2L, 0.5L),
                  0.2L * (0.5L - 0.05L)});
  rows.push_back({"wald upper", make(kWald, 0.8L, Sides::Upper, 0.3L, 0.6L), 0.3L * (0.5L - 0.2L)});
  PlanRequest r = make(kClopperPearson, 0.95L, Sides::Two, 0.2L, 0.5L);
  r.Mode = PlanMode::ZeroFailures;
  rows.push_back({"zero failures", r, 0.2L * 0.95L});
  r = make(IndexOf(MethodItem::TailoredScore), 0.95L, Sides::Two, 0, 0.5L);
  r.Method.C2 = 0.05L;
  rows.push_back({"tailored score, no ties", r, 0.1L});
  r = make(IndexOf(MethodItem::TailoredScore), 0.95L, Sides::Two, 0, 0.9L);
  r.Method.C2 = 0.3L;
  rows.push_back({"tailored score, upper limit at 1", r, 1 - 0.6L});
  r = make(IndexOf(MethodItem::TailoredWald), 0.95L, Sides::Two, 0.1L, 0.5L);
  r.Method.AddedSuccesses = 2;
  r.Method.AddedSampleSize = 4;
  r.Method.C1 = 0.02L;
  rows.push_back({"tailored wald", r, 0.1L * 0.95L + 0.04L});
  r = make(IndexOf(MethodItem::AgrestiCoull), 0.99L, Sides::Two, 0.9L, 0.5L);
  rows.push_back({"agresti-coull, from below", r, 0.9L * 0.99L});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(PlanError(row.request), "");
    const WidthFloor floor = PlanWidthFloor(row.request);
    EXPECT_TRUE(floor.Known);
    EXPECT_NEAR(static_cast<double>(floor.Limit), static_cast<double>(row.limit), 1e-15);
    for (const std::int64_t n : {100000, 400000}) {
      // Without ties each limit still carries its z standard errors, which
      // shrink as 1 / sqrt(n); with ties they fade against the spread of the
      // splits and what is left shrinks as 1 / n.
      const auto nn = static_cast<long double>(n);
      const long double width = PlanWidthAt(row.request, n).Width;
      EXPECT_GE(width, row.limit - floor.Slack / nn - PlanBisectionSlack) << "n = " << n;
      EXPECT_LE(width, row.limit + (row.request.Model.TieRate > 0 ? floor.Slack / nn + PlanBisectionSlack
                                                                  : 3 / std::sqrt(nn)))
          << "n = " << n << ": " << static_cast<double>(width);
    }
  }
  r = make(IndexOf(MethodItem::MidP), 0.95L, Sides::Two, 0.2L, 0.5L);
  r.Mode = PlanMode::MeanWidth;
  EXPECT_NEAR(static_cast<double>(PlanWidthFloor(r).Limit), 0.19, 1e-15);
}

// What the search's early stop rests on: at no n does the width lie below
// the floor's limit by more than Slack / n + 2^-20. Every method (the
// tailored ones with constants that pull the limits in), each side and
// mode, ties from none to most.
TEST(Plan, NoWidthLiesBelowTheFloorByMoreThanItsSlack) {
  std::vector<MethodSetting> settings;
  for (int m = 0; m < MethodCount; ++m) {
    MethodSetting setting;
    setting.MethodIndex = m;
    setting.C3 = 0.5L;
    setting.PriorA = 0.5L;
    setting.PriorB = 3;
    if (m == IndexOf(MethodItem::TailoredWald)) {
      setting.AddedSampleSize = 20;  // U = 0, V = 20: both passes pulled in
      settings.push_back(setting);
      setting.AddedSuccesses = 2;
      setting.AddedSampleSize = 4;
      setting.C1 = 0.05L;
    }
    if (m == IndexOf(MethodItem::TailoredScore)) setting.C2 = 0.05L;
    settings.push_back(setting);
  }
  int checked = 0;
  for (const MethodSetting& setting : settings) {
    for (const long double ties : {0.0L, 0.2L, 0.9L}) {
      for (const long double level : {0.95L, 0.6L}) {
        for (int form = 0; form < 5; ++form) {
          PlanRequest request;
          request.Method = setting;
          request.Level = level;
          request.Model = {ties, 0.5L};
          request.Proportion = 0.5L;
          request.Side = form == 1 ? Sides::Lower : form == 2 ? Sides::Upper : Sides::Two;
          request.Mode = form == 3 ? PlanMode::ZeroFailures : form == 4 ? PlanMode::MeanWidth : PlanMode::ExpectedCounts;
          if (!PlanError(request).empty()) continue;
          const WidthFloor floor = PlanWidthFloor(request);
          if (!floor.Known) continue;
          const std::int64_t most = request.Mode == PlanMode::MeanWidth ? 16 : 120;
          for (std::int64_t n = 1; n <= most; ++n) {
            const long double width = PlanWidthAt(request, n).Width;
            if (std::isnan(width)) continue;
            ++checked;
            ASSERT_GE(width, floor.Limit - floor.Slack / static_cast<long double>(n) - PlanBisectionSlack)
                << "method " << setting.MethodIndex << " ties " << static_cast<double>(ties) << " level "
                << static_cast<double>(level) << " form " << form << " n " << n;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 30000);
}

// At tie rate 0.2 and level 0.95 the width tends to 0.19. A width of 0.1
// lies 0.09 below it, so only n up to 3 / 0.09 could reach it: those are
// tried, and the search ends there instead of running on to its limit.
TEST(Plan, AWidthBelowTheFloorIsRefusedAfterTheFewNThatCouldReachIt) {
  for (const PlanMode mode : {PlanMode::ExpectedCounts, PlanMode::MeanWidth, PlanMode::ZeroFailures}) {
    SCOPED_TRACE(static_cast<int>(mode));
    PlanRequest request;
    request.Method.MethodIndex = IndexOf(MethodItem::Wilson);
    request.Level = 0.95L;
    request.Width = 0.1L;
    request.Proportion = 0.5L;
    request.Model = {0.2L, 0.5L};
    request.Mode = mode;
    ASSERT_EQ(PlanError(request), "");
    std::int64_t reported = 0;
    const PlanResult plan = FindPlan(request, {1, [&](std::int64_t done, std::int64_t) { reported = done; }, {}});
    EXPECT_FALSE(plan.Found);
    EXPECT_TRUE(plan.Unreachable);
    EXPECT_NEAR(static_cast<double>(plan.Floor.Limit), 0.19, 1e-15);
    EXPECT_EQ(plan.Searched, static_cast<std::int64_t>(std::floor(plan.Floor.Slack / (0.09L - PlanBisectionSlack))));
    EXPECT_GT(plan.Searched, 0);
    EXPECT_LT(plan.Searched, 40);
    EXPECT_EQ(reported, plan.Searched);
    for (std::int64_t n = 1; n <= plan.Searched; ++n) EXPECT_FALSE(PlanWidthAt(request, n).Width <= 0.1L) << n;
  }
}

// Agresti-Coull's pseudo-counts take the width below the floor at small n:
// at tie rate 0.9 the width tends to 0.855 but is 0.831 at n = 16. A width
// of 0.85 is found there, the smallest such n.
TEST(Plan, ASmallNBelowTheFloorIsStillFound) {
  PlanRequest request;
  request.Method.MethodIndex = IndexOf(MethodItem::AgrestiCoull);
  request.Level = 0.95L;
  request.Width = 0.85L;
  request.Proportion = 0.5L;
  request.Model = {0.9L, 0.5L};
  const PlanResult plan = FindPlan(request);
  ASSERT_TRUE(plan.Found);
  EXPECT_LT(plan.Width, plan.Floor.Limit);
  std::int64_t first = 1;
  while (!(PlanWidthAt(request, first).Width <= request.Width)) ++first;
  EXPECT_EQ(plan.N, first);
}

TEST(Plan, WithTiesTheSearchStopsSooner) {
  PlanRequest request;
  request.Method.MethodIndex = kClopperPearson;
  request.Proportion = 0.5L;
  EXPECT_EQ(PlanSearchLimit(request), PlanMaxN);
  request.Model = {0.2L, 0.5L};
  EXPECT_EQ(PlanSearchLimit(request), PlanTiesMaxN);
  request.MaxN = 300000;
  EXPECT_EQ(PlanSearchLimit(request), 300000);
  request.Mode = PlanMode::MeanWidth;
  request.MaxN = 0;
  EXPECT_EQ(PlanSearchLimit(request), PlanMeanWidthMaxN);

  // Just below the floor, where only a large n could reach it, and just
  // above: the search runs to its limit and does not call the width
  // unreachable.
  request.Mode = PlanMode::ExpectedCounts;
  request.MaxN = 60;
  for (const long double width : {0.1899L, 0.1901L}) {
    request.Width = width;
    const PlanResult plan = FindPlan(request);
    EXPECT_FALSE(plan.Found);
    EXPECT_FALSE(plan.Unreachable);
    EXPECT_EQ(plan.Searched, 60);
  }
}

// Where the bound is not known to hold the search does not stop early: the
// mean width of beta(0,0) is taken over the outcomes with an interval, the
// tailored score form's C2 moves limits that are then clipped.
TEST(Plan, FloorNotKnownWhereItsBoundDoesNotHold) {
  PlanRequest request;
  request.Proportion = 0.5L;
  request.Model = {0.2L, 0.5L};
  request.Mode = PlanMode::MeanWidth;
  request.Method.MethodIndex = IndexOf(MethodItem::BetaZeroZero);
  EXPECT_FALSE(PlanWidthFloor(request).Known);
  request.Method.MethodIndex = IndexOf(MethodItem::TailoredScore);
  request.Method.C2 = 0.05L;
  EXPECT_FALSE(PlanWidthFloor(request).Known);
  request.Method.C2 = 0;
  EXPECT_TRUE(PlanWidthFloor(request).Known);
  // The tailored Wald form with no added successes leaves a split with no
  // success unshifted; at P = theta pi_t every count of successes is 0, and
  // at the small n whose T rounds to 0 that split is the only one.
  request.Mode = PlanMode::ExpectedCounts;
  request.Method = {};
  request.Method.MethodIndex = IndexOf(MethodItem::TailoredWald);
  request.Method.C1 = 0.05L;
  request.Proportion = 0.1L;
  EXPECT_FALSE(PlanWidthFloor(request).Known);
  request.Proportion = 0.5L;
  EXPECT_TRUE(PlanWidthFloor(request).Known);
}

TEST(Plan, RefusedRequests) {
  auto base = [] {
    PlanRequest request;
    request.Method.MethodIndex = kWald;
    request.Width = 0.1L;
    request.Proportion = 0.5L;
    return request;
  };
  struct Row {
    const char* what;
    PlanRequest request;
  };
  std::vector<Row> rows;
  PlanRequest s = base();
  s.Width = 0;
  rows.push_back({"zero width", s});
  s = base();
  s.Width = 1;
  rows.push_back({"width 1", s});
  s = base();
  s.Width = NAN;
  rows.push_back({"width NaN", s});
  s = base();
  s.Proportion = 1.2L;
  rows.push_back({"proportion above 1", s});
  s = base();
  s.Proportion = 0.05L;
  s.Model = {0.2L, 0.5L};
  rows.push_back({"proportion out of reach", s});
  s = base();
  s.Side = Sides::Upper;
  s.Level = 0.5L;
  rows.push_back({"one-sided level 0.5", s});
  s = base();
  s.Method.MethodIndex = IndexOf(MethodItem::BetaZeroZero);
  s.Mode = PlanMode::ZeroFailures;
  rows.push_back({"beta(0,0) after zero failures", s});
  s = base();
  s.Mode = PlanMode::MeanWidth;
  s.MaxN = CoverageMaxN + 1;
  rows.push_back({"mean width beyond its limit", s});
  s = base();
  s.Method.MethodIndex = IndexOf(MethodItem::TailoredExact);
  s.Method.C3 = 0.01L;
  rows.push_back({"C3 below the tail target", s});
  for (const Row& row : rows) EXPECT_NE(PlanError(row.request), "") << row.what;
  EXPECT_EQ(PlanError(base()), "");
}

}  // namespace
}  // namespace korvane::analysis
