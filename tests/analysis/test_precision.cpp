// Limits in full precision: the solver on functions whose crossing is
// known, the limits against closed forms and Boost.Math's own inverses
// (an independent route to the same numbers), exact ends, agreement with
// the grid, and the plans that use them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include <boost/math/special_functions/beta.hpp>

#include "analysis/Plan.hpp"
#include "analysis/Precision.hpp"
#include "compute/Methods.hpp"
#include "distrib/distrib.hpp"

namespace korvane::analysis {
namespace {

long double Ulp(long double x) {
  const double d = static_cast<double>(x);
  return static_cast<long double>(std::nextafter(d, 2.0) - d);
}

IntervalInputs Case(MethodItem method, std::int64_t s, std::int64_t f, std::int64_t t,
                    long double level = 0.95L) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = Methods[static_cast<std::size_t>(IndexOf(method))].Code;
  return in;
}

TEST(PrecisionSolver, EndsBetweenNeighbouringDoublesAroundTheCrossing) {
  // A crossing far below the start bracket and one inside it.
  for (const long double root : {3.1622776601683794e-5L, 0.7L, 1e-300L}) {
    int calls = 0;
    const double y = SolveCrossing(
        [&](double x) {
          ++calls;
          return root - static_cast<long double>(x);
        },
        0.5, 1.0);
    EXPECT_LE(std::fabs(static_cast<long double>(y) - root), Ulp(root)) << static_cast<double>(root);
    EXPECT_LE(calls, 3 * 64 + 8);
  }
}

TEST(PrecisionSolver, AStepFunctionStillEndsWithinBoundedEvaluations) {
  // No slope to interpolate on: the forced bisections carry it.
  const double edge = 0.123456789;
  int calls = 0;
  const double y = SolveCrossing(
      [&](double x) {
        ++calls;
        return x < edge ? 1.0L : -1.0L;
      },
      0.0, 1.0);
  EXPECT_TRUE(y == edge || std::nextafter(y, 1.0) == edge);
  EXPECT_LE(calls, 3 * 64 + 2);
}

TEST(PrecisionSolver, EndsMeetingTheTargetGiveExactlyZeroOrOne) {
  EXPECT_EQ(SolveCrossing([](double) { return 0.5L; }, 0.25, 0.5), 1.0);
  EXPECT_EQ(SolveCrossing([](double) { return -0.5L; }, 0.25, 0.5), 0.0);
  EXPECT_THROW(SolveCrossing([](double) { return std::numeric_limits<long double>::quiet_NaN(); }, 0, 1),
               std::domain_error);
}

// Without ties each limit has a second route: Clopper-Pearson and the
// Bayesian methods through Boost.Math's inverse incomplete beta (a
// different algorithm from the forward function the solver evaluates),
// Wald through the normal quantile of the distribution library.
struct ClosedFormCase {
  MethodItem method;
  std::int64_t s, f;
};

long double ExpectedLower(const ClosedFormCase& c, long double t) {
  const long double x = static_cast<long double>(c.s), n = static_cast<long double>(c.s + c.f);
  switch (c.method) {
    case MethodItem::ClopperPearson: return boost::math::ibeta_inv(x, n - x + 1, t);
    case MethodItem::Jeffreys: return boost::math::ibeta_inv(x + 0.5L, n - x + 0.5L, t);
    case MethodItem::BetaOneOne: return boost::math::ibeta_inv(x + 1, n - x + 1, t);
    default: {
      const long double e = x / n;
      return e - UpperNormalQuantile(t) * std::sqrt(e * (1 - e) / n);
    }
  }
}

long double ExpectedUpper(const ClosedFormCase& c, long double t) {
  const long double x = static_cast<long double>(c.s), n = static_cast<long double>(c.s + c.f);
  switch (c.method) {
    case MethodItem::ClopperPearson: return boost::math::ibetac_inv(x + 1, n - x, t);
    case MethodItem::Jeffreys: return boost::math::ibetac_inv(x + 0.5L, n - x + 0.5L, t);
    case MethodItem::BetaOneOne: return boost::math::ibetac_inv(x + 1, n - x + 1, t);
    default: {
      const long double e = x / n;
      return e + UpperNormalQuantile(t) * std::sqrt(e * (1 - e) / n);
    }
  }
}

TEST(PrecisionFull, WithoutTiesMatchesTheClosedFormsToADoublesPrecision) {
  const ClosedFormCase cases[] = {
      {MethodItem::ClopperPearson, 1, 99999},  {MethodItem::ClopperPearson, 3, 7},
      {MethodItem::ClopperPearson, 999, 1},    {MethodItem::Jeffreys, 0, 100000},
      {MethodItem::Jeffreys, 2, 5000000},      {MethodItem::BetaOneOne, 17, 4},
      {MethodItem::StandardWald, 40, 60},      {MethodItem::StandardWald, 9990, 10},
  };
  for (const ClosedFormCase& c : cases) {
    const IntervalInputs in = Case(c.method, c.s, c.f, 0);
    const long double t = (1 - in.ConfidenceLevel) / 2;
    const IntervalResult r = ComputeIntervalFull(in);
    const long double lower = ExpectedLower(c, t), upper = ExpectedUpper(c, t);
    // One unit in the last place of the solver's double, one more for the
    // reference's own rounding.
    EXPECT_LE(std::fabs(r.Lower - lower), 2 * Ulp(lower)) << c.s << " " << c.f;
    EXPECT_LE(std::fabs(r.Upper - upper), 2 * Ulp(upper)) << c.s << " " << c.f;
  }
}

TEST(PrecisionFull, ClopperPearsonAfterNoSuccessesIsTheClosedForm) {
  // 1 - t^(1/n) for the upper limit; the lower one is exactly 0.
  for (const std::int64_t n : {1, 20, 1000, 10000000}) {
    const IntervalResult r = ComputeIntervalFull(Case(MethodItem::ClopperPearson, 0, n, 0));
    const long double upper = -std::expm1(std::log(0.025L) / static_cast<long double>(n));
    EXPECT_EQ(r.Lower, 0) << n;
    EXPECT_LE(std::fabs(r.Upper - upper), 2 * Ulp(upper)) << n;
  }
}

// Where the tie average at an end meets the target, the limit is that end
// exactly: Clopper-Pearson's failures' pass at L = 0 has only the split with
// every tie a failure left, which weighs 1 / (T + 1) against t = 0.025.
TEST(PrecisionFull, ExactEndsFollowTheTieAverageAtTheEnd) {
  struct Row {
    MethodItem method;
    std::int64_t s, f, t;
    bool lowerZero, upperOne;
  };
  const Row rows[] = {
      {MethodItem::ClopperPearson, 0, 20, 0, true, false},
      {MethodItem::ClopperPearson, 20, 0, 0, false, true},
      {MethodItem::ClopperPearson, 0, 20, 38, true, false},   // 1/39 > 0.025
      {MethodItem::ClopperPearson, 0, 20, 40, false, false},  // 1/41 < 0.025
      {MethodItem::MidP, 0, 20, 0, true, false},
      {MethodItem::Jeffreys, 0, 100000, 0, false, false},     // the prior keeps it off 0
      {MethodItem::StandardWald, 1, 20, 0, true, false},      // the centre minus z se is below 0
      {MethodItem::Wilson, 5, 0, 0, false, true},
  };
  for (const Row& row : rows) {
    const IntervalResult r = ComputeIntervalFull(Case(row.method, row.s, row.f, row.t));
    EXPECT_EQ(r.Lower == 0, row.lowerZero) << row.s << " " << row.f << " " << row.t;
    EXPECT_EQ(r.Upper == 1, row.upperOne) << row.s << " " << row.f << " " << row.t;
    EXPECT_GT(r.Lower == 0 ? 1 : r.Lower, 0);
  }
  // Standard Wald after no successes and no ties: every split's tail is 0,
  // so both limits are exactly 0 (the grid gives 2^-21 for both).
  const IntervalResult wald = ComputeIntervalFull(Case(MethodItem::StandardWald, 0, 10, 0));
  EXPECT_EQ(wald.Lower, 0);
  EXPECT_EQ(wald.Upper, 0);
}

// Full refines the grid's crossing: for every method and random counts,
// each full limit lies in the grid's last bracket, and the mirror rule
// holds.
TEST(PrecisionFull, LiesInTheGridsLastBracketAndKeepsTheMirrorRule) {
  std::mt19937_64 random(20261217);
  std::uniform_int_distribution<std::int64_t> count(0, 60), ties(0, 80);
  for (int i = 0; i < 24; ++i) {
    for (const MethodItem method : {MethodItem::StandardWald, MethodItem::AgrestiCoull, MethodItem::Wilson,
                                    MethodItem::ClopperPearson, MethodItem::MidP, MethodItem::Jeffreys,
                                    MethodItem::BetaOneOne}) {
      const std::int64_t s = count(random), f = count(random) + 1, t = ties(random);
      IntervalInputs in = Case(method, s, f, t);
      in.ContinuityCorrection = i % 3 == 0 && Methods[static_cast<std::size_t>(IndexOf(method))].CorrectionApplies;
      const IntervalResult grid = ComputeInterval(in);
      const IntervalResult full = ComputeIntervalFull(in);
      const long double reach = 0x1p-21L * (1 + 1e-9L);
      const bool lowerEnd = grid.Lower == 0x1p-21L || grid.Lower == 1 - 0x1p-21L;
      const bool upperEnd = grid.Upper == 0x1p-21L || grid.Upper == 1 - 0x1p-21L;
      if (!lowerEnd) { EXPECT_LE(std::fabs(full.Lower - grid.Lower), reach) << s << " " << f << " " << t; }
      if (!upperEnd) { EXPECT_LE(std::fabs(full.Upper - grid.Upper), reach) << s << " " << f << " " << t; }
      EXPECT_EQ(full.PointEstimate, grid.PointEstimate);

      IntervalInputs mirror = in;
      std::swap(mirror.Successes, mirror.Failures);
      const IntervalResult m = ComputeIntervalFull(mirror);
      EXPECT_LE(std::fabs(full.Lower - (1 - m.Upper)), 2 * Ulp(1) ) << s << " " << f << " " << t;
      EXPECT_LE(std::fabs(full.Upper - (1 - m.Lower)), 2 * Ulp(1)) << s << " " << f << " " << t;
    }
  }
}

TEST(PrecisionFull, OneSidedBoundsOpenTheirOtherEnd) {
  const IntervalInputs in = Case(MethodItem::ClopperPearson, 0, 20, 0);
  const IntervalResult upper = ComputeSided(in, Sides::Upper, Precision::Full);
  // 1 - 0.05^(1/20), the bound korvane-cli's help gives as 0.1391.
  const long double bound = -std::expm1(std::log(0.05L) / 20);
  EXPECT_EQ(upper.Lower, 0);
  EXPECT_LE(std::fabs(upper.Upper - bound), 2 * Ulp(bound));
  const IntervalResult grid = ComputeSided(in, Sides::Upper, Precision::Grid);
  EXPECT_EQ(grid.Upper, ComputeSided(in, Sides::Upper).Upper);
}

// The many-ties path counts the splits far from the crossing without
// evaluating them; it must give the average the plain sum over every split
// gives, which the same class computes below 64 splits: the tie average
// of T ties at y equals that of fewer ties where the splits left out are
// saturated, so compare a long run against the mean of its short pieces.
TEST(PrecisionFull, SaturatedSplitsCountAsTheirSum) {
  for (const MethodItem method : {MethodItem::ClopperPearson, MethodItem::Jeffreys, MethodItem::Wilson,
                                  MethodItem::StandardWald}) {
    const std::int64_t s = 3, f = 400, ties = 639;  // ten pieces of 64 splits
    IntervalInputs whole = Case(method, s, f, ties);
    for (const double y : {0.004, 0.02, 0.3}) {
      for (const bool upper : {true, false}) {
        const long double average = FullTieAverage(whole, upper, y);
        // Piece j holds splits 64 j .. 64 j + 63 of the whole: the counts
        // x0 + 64 j + k, k < 64, with the same n.
        long double sum = 0;
        for (std::int64_t j = 0; j < 10; ++j) {
          IntervalInputs piece = whole;
          piece.Ties = 63;
          if (upper) {
            piece.Successes = s + 64 * j;
            piece.Failures = f + ties - 63 - 64 * j;
          } else {
            piece.Failures = f + 64 * j;
            piece.Successes = s + ties - 63 - 64 * j;
          }
          sum += FullTieAverage(piece, upper, y) * 64;
        }
        const long double expected = sum / 640;
        EXPECT_LE(std::fabs(average - expected), 1e-17L + 1e-15L * expected)
            << static_cast<int>(method) << " " << y << " " << upper;
      }
    }
  }
}

TEST(PrecisionPlan, ZeroFailuresInFullFindsTheRuleOfThreesExactN) {
  // Clopper-Pearson after n successes: the bound 1 - 0.05^(1/n) is at most
  // W from n = ln 0.05 / ln(1 - W) on.
  for (const long double width : {0.01L, 1e-4L}) {
    PlanRequest request;
    request.Method.MethodIndex = IndexOf(MethodItem::ClopperPearson);
    request.Width = width;
    request.Mode = PlanMode::ZeroFailures;
    request.LimitPrecision = Precision::Full;
    const PlanResult result = FindPlan(request);
    ASSERT_TRUE(result.Found);
    const auto expected = static_cast<std::int64_t>(std::ceil(std::log(0.05L) / std::log1p(-width)));
    EXPECT_EQ(result.N, expected) << static_cast<double>(width);
    EXPECT_LE(result.Width, width);
    EXPECT_NEAR(static_cast<double>(result.Width),
                static_cast<double>(-std::expm1(std::log(0.05L) / static_cast<long double>(expected))), 1e-15);
  }
}

}  // namespace
}  // namespace korvane::analysis
