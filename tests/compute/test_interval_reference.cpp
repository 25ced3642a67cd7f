// The production engine against the plain computation of every probability
// (ReferenceInterval.hpp): the same limits, bit for bit, on a table of
// cases, and on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compute/Interval.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/Methods.hpp"
#include "tests/compute/ReferenceInterval.hpp"

namespace korvane {
namespace {

constexpr int kUserBeta = 11;

std::string Describe(const IntervalInputs& in) {
  return "code=" + std::to_string(static_cast<double>(in.MethodCode)) +
         " S=" + std::to_string(in.Successes) + " F=" + std::to_string(in.Failures) +
         " T=" + std::to_string(in.Ties) +
         " level=" + std::to_string(static_cast<double>(in.ConfidenceLevel)) +
         " cc=" + std::to_string(in.ContinuityCorrection);
}

IntervalInputs Case(int method, std::int64_t s, std::int64_t f, std::int64_t t,
                    long double level = 0.95L, bool correction = false) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  in.ContinuityCorrection = correction;
  in.NominalSuccesses = static_cast<long double>(s) + 1.5L;
  in.NominalSampleSize = static_cast<long double>(s + f + t) + 3.5L;
  in.C1 = 0.01L;
  in.C2 = 0.02L;
  in.C3 = 0.3L;
  in.PriorA = 2.5L;
  in.PriorB = 0.7L;
  return in;
}

void ExpectSameAsReference(const IntervalInputs& in) {
  const IntervalResult expected = reference::ComputeInterval(in);
  const IntervalResult actual = ComputeInterval(in);
  EXPECT_EQ(actual.Lower, expected.Lower) << Describe(in);
  EXPECT_EQ(actual.Upper, expected.Upper) << Describe(in);
  EXPECT_EQ(actual.PointEstimate, expected.PointEstimate) << Describe(in);
}

TEST(IntervalVersusReference, TableOfCasesBitForBit) {
  const std::int64_t counts[][3] = {
      {10, 10, 0}, {5, 3, 2},    {0, 10, 0},    {10, 0, 0},    {0, 0, 5},        {0, 9, 7},
      {7, 0, 3},   {1, 0, 0},    {0, 1, 0},     {0, 0, 1},     {1, 999999, 0},   {999999, 1, 0},
      {3, 4, 1500}, {0, 12, 900}, {250, 160, 1200},
  };
  for (int method = 0; method < MethodCount; ++method) {
    for (const auto& c : counts) {
      IntervalInputs in = Case(method, c[0], c[1], c[2]);
      if (!reference::Accepted(in, method)) continue;
      ExpectSameAsReference(in);
    }
  }
}

TEST(IntervalVersusReference, LevelsCorrectionsAndZeroPriorParameters) {
  for (int method = 0; method < MethodCount; ++method) {
    for (const long double level : {0.5L, 0.9L, 0.99L, 0.999L}) {
      IntervalInputs in = Case(method, 17, 6, 40, level, method % 2 == 0);
      if (reference::Accepted(in, method)) ExpectSameAsReference(in);
    }
    IntervalInputs in = Case(method, 12, 0, 25, 0.95L, true);
    if (reference::Accepted(in, method)) ExpectSameAsReference(in);
  }
  IntervalInputs zeroA = Case(kUserBeta, 4, 9, 30);
  zeroA.PriorA = 0;
  ExpectSameAsReference(zeroA);
  IntervalInputs zeroB = Case(kUserBeta, 4, 9, 30);
  zeroB.PriorB = 0;
  ExpectSameAsReference(zeroB);
}

TEST(IntervalVersusReference, RandomInputsAgreeWithinOneTrillionth) {
  std::mt19937_64 rng(7031);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared = 0;
  while (compared < 360) {
    const int method = compared % MethodCount;
    const std::int64_t scale = rng() % 4 == 0 ? 2000 : 150;
    IntervalInputs in = Case(method, static_cast<std::int64_t>(rng() % scale),
                             static_cast<std::int64_t>(rng() % scale),
                             static_cast<std::int64_t>(rng() % 200));
    in.ConfidenceLevel = static_cast<long double>(0.5 + 0.499 * unit(rng));
    in.ContinuityCorrection = rng() % 2 == 0;
    in.NominalSuccesses = static_cast<long double>(in.Successes) +
                          static_cast<long double>(4 * unit(rng));
    in.NominalSampleSize = static_cast<long double>(in.Failures + in.Ties) +
                           in.NominalSuccesses + static_cast<long double>(6 * unit(rng));
    in.C1 = static_cast<long double>(0.05 * unit(rng));
    in.C2 = static_cast<long double>(0.05 * unit(rng));
    const long double t = (1 - in.ConfidenceLevel) / 2;
    in.C3 = t + (1 - t) * static_cast<long double>(unit(rng));
    in.PriorA = static_cast<long double>(4 * unit(rng));
    in.PriorB = static_cast<long double>(4 * unit(rng));
    if (!reference::Accepted(in, method)) continue;
    ++compared;
    const IntervalResult expected = reference::ComputeInterval(in);
    const IntervalResult actual = ComputeInterval(in);
    EXPECT_LE(std::fabs(actual.Lower - expected.Lower), 1e-12L) << Describe(in);
    EXPECT_LE(std::fabs(actual.Upper - expected.Upper), 1e-12L) << Describe(in);
    EXPECT_EQ(actual.PointEstimate, expected.PointEstimate) << Describe(in);
  }
}

// A level whose tail target lies between the tie average that the neighbour
// recurrence gives at the first bisection point (p = 1/2) and the one the
// library's own continued fractions give, 3.4e-14 apart: the bisection must
// take the library's side there. The level was found by scanning the
// representable values next to 1 - 2 x (the plain average at p = 1/2).
TEST(IntervalVersusReference, TargetBetweenRecurrenceAndLibraryAverages) {
  IntervalInputs in = Case(8, 49900, 50000, 300);
  in.ConfidenceLevel = 0.2160786085954443486948501L;
  ExpectSameAsReference(in);
  interval::EngineTuning recurrence;
  recurrence.directBudget = 0;
  const IntervalResult expected = reference::ComputeInterval(in);
  const IntervalResult actual = interval::ComputeIntervalTuned(in, recurrence);
  EXPECT_EQ(actual.Upper, expected.Upper);
  EXPECT_EQ(actual.Lower, expected.Lower);
}

// One large tie count, where the engine's shortcuts matter most.
TEST(IntervalVersusReference, LargeTieCount) {
  for (const int method : {0, 3, 5, 8}) {
    ExpectSameAsReference(Case(method, 1800, 2300, 20000));
  }
}

// ---------------------------------------------------------------------------
// Certain decisions: each way the engine decides a bisection step without
// the plain sum, against the plain computation.

bool DecidesNothing(const interval::Bracket& bracket) {
  return bracket.below <= 0 && bracket.above >= 1;
}

// The plain tie average of a pass at p, the pass's prior taken as the
// engine takes it.
long double PlainAverage(const IntervalInputs& in, int pass, long double p) {
  return reference::PassTailAverage(in, pass, p);
}

// The bracket holds what it claims on the plain sums: above the target at
// its lower end, at or below it at its upper end, the limit between them
// (within the last bisection step).
void ExpectBracketHolds(const IntervalInputs& in, int pass, const interval::Bracket& bracket) {
  const long double t = (1 - in.ConfidenceLevel) / 2;
  const IntervalResult plain = reference::ComputeInterval(in);
  const long double limit = pass == 1 ? plain.Upper : 1 - plain.Lower;
  constexpr long double kStep = 1.0L / 2097152;
  if (bracket.below > 0 && bracket.below < 1) {
    EXPECT_GT(PlainAverage(in, pass, bracket.below), t) << Describe(in) << " pass " << pass;
    EXPECT_LT(bracket.below, limit + kStep) << Describe(in) << " pass " << pass;
  }
  if (bracket.above > 0 && bracket.above < 1) {
    EXPECT_LE(PlainAverage(in, pass, bracket.above), t) << Describe(in) << " pass " << pass;
    EXPECT_GT(bracket.above, limit - kStep) << Describe(in) << " pass " << pass;
  }
}

// Moves the level so that the tail target is the plain tie average at a
// bisection midpoint next to the limit (depth 1 to 20 steps), nudged by
// `nudge` units in the last place: the decision there is as close as a
// level can make it, inside every margin, so the plain sum must settle it.
IntervalInputs AimedAtMidpoint(IntervalInputs in, int pass, int depth, int nudge) {
  const IntervalResult plain = reference::ComputeInterval(in);
  const long double limit = pass == 1 ? plain.Upper : 1 - plain.Lower;
  const long double cell = std::ldexp(1.0L, -depth);
  const long double m = (std::floor(limit / cell) + 0.5L) * cell;
  long double level = 1 - 2 * PlainAverage(in, pass, m);
  for (int i = 0; i < std::abs(nudge); ++i) level = std::nextafter(level, nudge > 0 ? 1.0L : 0.0L);
  in.ConfidenceLevel = level;
  return in;
}

// Without ties: the closed-form bracket of Clopper-Pearson, the Bayesian
// priors, Wald and score, at typed levels and at a level with every bit set.
TEST(CertainDecisions, ClosedFormBracketsHoldAndKeepTheLimits) {
  const std::int64_t counts[][2] = {{10, 10}, {0, 25}, {37, 0}, {3, 480}, {123456, 654321}};
  const long double levels[] = {0.95L, 0.5L, 0.999999L, 0.6180339887498948482045868L};
  const int closedForm[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11};
  int bracketed = 0;
  for (const int method : closedForm) {
    for (const auto& c : counts) {
      for (const long double level : levels) {
        const IntervalInputs in = Case(method, c[0], c[1], 0, level, method == 3);
        if (!reference::Accepted(in, method)) continue;
        const interval::MethodConstants k = interval::ConstantsFor(in);
        for (int pass = 1; pass <= 2; ++pass) {
          const std::int64_t x0 = pass == 1 ? in.Successes : in.Failures;
          const interval::Bracket bracket = interval::ClosedFormBracket(
              k, x0, pass == 1 ? k.a : k.b, pass == 1 ? k.b : k.a);
          if (!DecidesNothing(bracket)) ++bracketed;
          ExpectBracketHolds(in, pass, bracket);
        }
        ExpectSameAsReference(in);
      }
    }
  }
  // Every method and pass has one, but score and Wald passes whose centre
  // leaves [0, 1] or whose tail is constant.
  EXPECT_GE(bracketed, 300);
}

// Both passes' brackets from Newton steps on the estimate, each checked to
// hold; returns how many of them decide anything.
int CheckEstimateBrackets(const IntervalInputs& in) {
  const interval::MethodConstants k = interval::ConstantsFor(in);
  int bracketed = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    const std::int64_t x0 = pass == 1 ? in.Successes : in.Failures;
    interval::PassAverage average(k, x0, in.Ties, pass == 1 ? k.a : k.b, pass == 1 ? k.b : k.a);
    const interval::Bracket bracket = average.EstimateBracket(k.t);
    if (!DecidesNothing(bracket)) ++bracketed;
    ExpectBracketHolds(in, pass, bracket);
  }
  return bracketed;
}

// With ties, and without ties for the exact weights that have no closed
// form: the bracket from Newton steps on the estimate.
TEST(CertainDecisions, EstimateBracketsHoldAndKeepTheLimits) {
  const std::int64_t counts[][3] = {{10, 10, 1}, {0, 25, 12}, {37, 0, 60}, {40, 380, 150},
                                    {6, 7, 0}};
  int bracketed = 0;
  for (int method = 0; method < MethodCount; ++method) {
    for (const auto& c : counts) {
      for (const long double level : {0.95L, 0.8L, 0.9999L}) {
        const IntervalInputs in = Case(method, c[0], c[1], c[2], level);
        if (!reference::Accepted(in, method)) continue;
        bracketed += CheckEstimateBrackets(in);
        ExpectSameAsReference(in);
      }
    }
  }
  EXPECT_GE(bracketed, 300);
}

// Targets on a midpoint, a few units in the last place either side, for
// every method, without ties (closed forms, the estimate for mid-p and the
// tailored exact weight) and with ties (the estimate's bracket).
TEST(CertainDecisions, TargetsOnAMidpointAreDecidedByThePlainSum) {
  const std::int64_t counts[][3] = {{14, 9, 0}, {14, 9, 6}, {2, 300, 0}, {120, 35, 40}};
  for (int method = 0; method < MethodCount; ++method) {
    for (const auto& c : counts) {
      const IntervalInputs base = Case(method, c[0], c[1], c[2], 0.9L, method % 2 == 1);
      if (!reference::Accepted(base, method)) continue;
      for (const int depth : {3, 11, 20}) {
        for (const int nudge : {-1, 0, 2}) {
          const int pass = depth % 2 == 1 ? 1 : 2;
          const IntervalInputs in = AimedAtMidpoint(base, pass, depth, nudge);
          if (!(in.ConfidenceLevel > 0 && in.ConfidenceLevel < 1)) continue;
          // Agresti-Coull's z for a tail target within the tolerance of 0
          // departs from the plain quantile search on purpose.
          if (method == 1 && NearlyEqual(0, (1 - in.ConfidenceLevel) / 2)) continue;
          ExpectSameAsReference(in);
        }
      }
    }
  }
}

// Passes with many splits. Beta families take their estimate from the two
// end entries, both saturated (level 0.5) or one of them not (0.99); Wald
// and score start Newton's steps where the tie average's straight stretch
// crosses the target. The bracket from those steps, and targets on a
// midpoint next to the limit, a unit or two in the last place either side:
// the estimate lies 1e-18 to 1e-12 from the plain average there, many units
// in the last place, so each such decision is within the estimate's
// distance bound and must be settled by the plain sum.
TEST(CertainDecisions, EstimatesOfManySplitsKeepTheLimits) {
  struct Rows {
    int firstMethod, lastMethod;  // Wald and score 0 - 4, beta families 5 - 11
    std::int64_t s, f, t;
    long double levels[2];
  };
  const Rows table[] = {{5, 11, 40, 30, 400, {0.5L, 0.99L}},
                        {5, 11, 6, 90, 300, {0.5L, 0.99L}},
                        {5, 11, 150, 120, 100, {0.5L, 0.99L}},
                        {0, 4, 40, 30, 1500, {0.5L, 0.9L}}};
  int bracketed = 0;
  for (const Rows& row : table) {
    for (int method = row.firstMethod; method <= row.lastMethod; ++method) {
      for (const long double level : row.levels) {
        const IntervalInputs base = Case(method, row.s, row.f, row.t, level);
        if (!reference::Accepted(base, method)) continue;
        bracketed += CheckEstimateBrackets(base);
        for (const int depth : {11, 20}) {
          for (const int nudge : {-1, 2}) {
            const IntervalInputs in = AimedAtMidpoint(base, depth == 11 ? 1 : 2, depth, nudge);
            if (in.ConfidenceLevel > 0 && in.ConfidenceLevel < 1) ExpectSameAsReference(in);
          }
        }
      }
    }
  }
  EXPECT_GE(bracketed, 90);
}

// The tailored Wald form shifts a split's count by u = nominal successes - S
// before dividing by the nominal sample size: with S near 10^9 and a nominal
// sample size near 200, x + u cancels to about 20, and in double precision
// it kept only about 10^-7 of it, moving the estimate 2.5e-9 from the plain
// average, beyond its margin. Cases from the randomised comparison's large
// totals, which then differed in the last bits of a limit.
TEST(CertainDecisions, TailoredWaldShiftThatCancelsALargeCount) {
  struct Row {
    std::int64_t s, f, t;
    long double level, nominalSuccesses, nominalSize, c1;
    bool correction;
  };
  const Row rows[] = {
      {1062121530, 16381, 1, 0.811359068982863908758L, 19.4981793731123045355L,
       187.982560496173725539L, 0.00401879515345631224688L, false},
      {1007815590, 629340560, 23, 0.706494975761745545428L, 43.5952943176438427741L,
       49.0559830833901520108L, 0.0161744314637445700533L, true},
  };
  for (const Row& row : rows) {
    IntervalInputs in = Case(2, row.s, row.f, row.t, row.level, row.correction);
    in.NominalSuccesses = row.nominalSuccesses;
    in.NominalSampleSize = row.nominalSize;
    in.C1 = row.c1;
    ExpectSameAsReference(in);
  }
}

// A beta-family pass with shapes adding up to near 2^31 and fewer splits
// than the sums from the end entries take: the estimate filled along the
// band lies up to about 2e-9 from the plain average there (each plain
// probability carries its own log-gamma rounding, a few 1e-9), beyond
// kEstimateMargin alone. A case from the randomised comparison's large
// totals, which differed in the lower limit.
TEST(CertainDecisions, BandEstimateAtShapeSumsNearTheLimit) {
  IntervalInputs in = Case(10, 151590478, 1884974579, 86, 0.147535460453860157299L, true);
  ExpectSameAsReference(in);
}

// Targets placed between the estimate and the plain average at a midpoint,
// each more than kEstimateMargin from the estimate, so that the estimate
// alone would decide the step the wrong way. With shape sums near 10^9 the
// library's log-gamma values, and so its prefixes, round by a few 1e-9 from
// entry to entry, while the estimate carries one prefix to its neighbours
// by exact ratios; with a nominal sample size of 10^16 or more a split's
// standard error is below 10^-8 and the double-precision distances of the
// estimate lose the digits its tail needs.
TEST(CertainDecisions, TargetsBetweenTheEstimateAndThePlainAverage) {
  struct Row {
    int method;
    std::int64_t s, f, t;
    long double level;
    long double nominalSuccesses, nominalSampleSize;  // 0: Case's own
  };
  const Row table[] = {
      // Clopper-Pearson, 47 splits of shape sum 1.8 x 10^9: at the last step
      // of the successes' pass the estimate lies 1.15e-9 above the plain
      // average, the target 6.6e-11 above it.
      {5, 525458573, 1301216637, 46, 0.22947703636L, 0, 0},
      // Clopper-Pearson with 90 splits, too few to share the ends' errors
      // (the estimate from the two end entries declines): at the 15th step
      // of the failures' pass the estimate lies 1.4e-9 below the plain
      // average, the target 1.2e-12 below it.
      {5, 1687372517, 147187059, 89, 0.0634074282670163263129L, 0, 0},
      // Mid-p without ties, two entries of shape sum 2 x 10^9: at the 19th
      // step of the successes' pass the estimate lies 1.12e-9 above the
      // plain average, the target 6e-11 above it.
      {6, 1211285360, 794250663, 0, 0.04379151358L, 0, 0},
      // Tailored Wald, standard error 5e-10: at p = 1/2 the estimate lies
      // 6.5e-9 below the plain average, the target 1.06e-9 below it.
      {2, 10, 10, 0, 0.158519421L, 499999999900000000.0L, 1000000000000000000.0L},
  };
  for (const Row& row : table) {
    IntervalInputs in = Case(row.method, row.s, row.f, row.t, row.level);
    if (row.nominalSampleSize > 0) {
      in.NominalSuccesses = row.nominalSuccesses;
      in.NominalSampleSize = row.nominalSampleSize;
      in.C1 = 0;
    }
    ASSERT_TRUE(reference::Accepted(in, row.method)) << Describe(in);
    ExpectSameAsReference(in);
  }
}

// Where the true tail does not fall with p everywhere no bracket is drawn
// and each midpoint is decided by the estimate or the plain sum: Wilson with
// the correction and no failures (the centres pass 1), the tailored score
// form likewise.
TEST(CertainDecisions, NoBracketWhereTheTailDoesNotFall) {
  for (const int method : {3, 4}) {
    for (const std::int64_t ties : {0, 5, 30}) {
      IntervalInputs in = Case(method, 30, 0, ties, 0.95L, true);
      in.C2 = 0.04L;
      const interval::MethodConstants k = interval::ConstantsFor(in);
      interval::PassAverage average(k, in.Successes, in.Ties, k.a, k.b);
      EXPECT_TRUE(DecidesNothing(average.EstimateBracket(k.t))) << Describe(in);
      if (ties == 0) {
        EXPECT_TRUE(DecidesNothing(interval::ClosedFormBracket(k, in.Successes, k.a, k.b)));
      }
      ExpectSameAsReference(in);
    }
  }
}

// Wald and score near a tail target of 1/2, where some split's distance
// falls in the library's flat stretch (the normal probability exactly 1/2
// for |z| below 3.17e-6): the closed form steps aside, and a midpoint next
// to a split's centre is evaluated whatever the bracket says.
TEST(CertainDecisions, NormalFlatStretchIsLeftToThePlainSum) {
  // With S = F = 1 the first pass's centre is 1/2 and its standard error
  // 0.35, so the midpoints 1/2 + 2^-k of the last steps lie inside the flat
  // stretch, where the library's tail is 1/2, above a target just under it.
  const std::int64_t counts[][2] = {{1, 1}, {2, 2}, {512, 512}, {511, 512}};
  for (const int method : {0, 2, 3, 4}) {
    for (const auto& c : counts) {
      for (const std::int64_t ties : {0, 2, 9}) {
        for (const long double level : {1e-7L, 3e-6L, 1e-5L, 0.001L}) {
          ExpectSameAsReference(Case(method, c[0], c[1], ties, level));
        }
      }
    }
  }
  // Split k of the first pass is centred at (512 + k) / n for the
  // uncorrected score form.
  const IntervalInputs in = Case(3, 512, 512, 2);
  const interval::MethodConstants k = interval::ConstantsFor(in);
  interval::PassAverage average(k, in.Successes, in.Ties, k.a, k.b);
  EXPECT_TRUE(average.NearFlatStretch(513.0L / 1026));
  EXPECT_FALSE(average.NearFlatStretch(513.25L / 1026));
}

}  // namespace
}  // namespace korvane
