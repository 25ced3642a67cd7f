// The interval's tie models: the uniform average unchanged, the binomial
// weights and their cut, the bound as the union of the split intervals,
// drop as the case without its ties, a range of theta as the union of the
// binomial intervals over it, and each model's own point estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "analysis/Coverage.hpp"
#include "analysis/HypothesisTest.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Methods.hpp"

namespace korvane::analysis {
namespace {

IntervalInputs Case(int method, std::int64_t s, std::int64_t f, std::int64_t t,
                    long double level = 0.95L) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  in.NominalSuccesses = static_cast<long double>(s + 2);
  in.NominalSampleSize = static_cast<long double>(s + f + t + 4);
  in.C1 = 0.01L;
  in.C2 = 0.02L;
  in.C3 = 0.6L;
  in.PriorA = 0.5L;
  in.PriorB = 2;
  return in;
}

// The case of split k alone, the tailored Wald form's nominal successes
// following the successes.
IntervalInputs Split(IntervalInputs in, std::int64_t k) {
  in.NominalSuccesses += static_cast<long double>(k);
  in.Successes += k;
  in.Failures += in.Ties - k;
  in.Ties = 0;
  return in;
}

struct Counts {
  std::int64_t s, f, t;
};

bool Usable(int method, const Counts& c) {
  return !(method == IndexOf(MethodItem::BetaZeroZero) && (c.s == 0 || c.f == 0));
}

void ExpectSameBits(const IntervalResult& a, const IntervalResult& b) {
  EXPECT_EQ(a.Lower, b.Lower);
  EXPECT_EQ(a.Upper, b.Upper);
}

const IntervalTieModel kUniform{};
IntervalTieModel Binomial(long double theta) { return {TieModelKind::Binomial, theta}; }
const IntervalTieModel kBound{TieModelKind::Bound, 0.5L};

TEST(TieModels, UniformIsTheEngineUnchanged) {
  const Counts studies[] = {{3, 5, 0}, {5, 3, 2}, {4, 9, 11}, {40, 17, 300}};
  for (int method = 0; method < MethodCount; ++method)
    for (const Counts& c : studies)
      for (const Sides sides : {Sides::Two, Sides::Lower, Sides::Upper}) {
        SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                          << c.s << "," << c.f << "," << c.t);
        const IntervalInputs in = Case(method, c.s, c.f, c.t);
        ExpectSameBits(ComputeSidedWithTieModel(in, sides, kUniform), ComputeSided(in, sides));
      }
}

// One tie: the binomial weights at theta 1/2 are 1/2 and 1/2, the uniform
// average's.
TEST(TieModels, BinomialAtOneHalfWithOneTieIsUniform) {
  const Counts studies[] = {{0, 7, 1}, {1, 1, 1}, {3, 5, 1}, {12, 30, 1}, {250, 90, 1}};
  for (int method = 0; method < MethodCount; ++method)
    for (const Counts& c : studies) {
      if (!Usable(method, c)) continue;
      for (const long double level : {0.8L, 0.95L, 0.999L}) {
        SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                          << c.s << "," << c.f << " level " << static_cast<double>(level));
        const IntervalInputs in = Case(method, c.s, c.f, c.t, level);
        ExpectSameBits(ComputeWithTieModel(in, Binomial(0.5L)), ComputeInterval(in));
      }
    }
}

// Theta 0 puts every tie among the failures, theta 1 among the successes:
// the interval of that split without ties. A theta so small (or so near 1)
// that the cut keeps that one split alone runs the weighted bisection and
// must land on the same bits.
TEST(TieModels, BinomialAtThetaZeroOrOneIsTheSplitWithoutTies) {
  const Counts studies[] = {{0, 7, 3}, {3, 5, 2}, {4, 9, 11}, {12, 30, 6}, {60, 20, 40}};
  for (int method = 0; method < MethodCount; ++method)
    for (const Counts& c : studies) {
      if (!Usable(method, c)) continue;
      SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                        << c.s << "," << c.f << "," << c.t);
      const IntervalInputs in = Case(method, c.s, c.f, c.t);
      const IntervalResult none = ComputeInterval(Split(in, 0));
      const IntervalResult all = ComputeInterval(Split(in, c.t));
      ExpectSameBits(ComputeWithTieModel(in, Binomial(0)), none);
      ExpectSameBits(ComputeWithTieModel(in, Binomial(1)), all);
      ExpectSameBits(ComputeWithTieModel(in, Binomial(1e-30L)), none);
      ExpectSameBits(ComputeWithTieModel(in, Binomial(1 - 1e-18L)), all);
    }
}

TEST(TieModels, BoundIsTheUnionOfTheSplitIntervals) {
  const Counts studies[] = {{0, 7, 3}, {3, 5, 0}, {5, 3, 2}, {4, 9, 11}, {12, 30, 6}, {9, 0, 5}};
  for (int method = 0; method < MethodCount; ++method)
    for (const Counts& c : studies) {
      if (!Usable(method, c)) continue;
      SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                        << c.s << "," << c.f << "," << c.t);
      const IntervalInputs in = Case(method, c.s, c.f, c.t);
      const IntervalResult bound = ComputeWithTieModel(in, kBound);
      EXPECT_EQ(bound.Lower, ComputeInterval(Split(in, 0)).Lower);
      EXPECT_EQ(bound.Upper, ComputeInterval(Split(in, c.t)).Upper);
      EXPECT_EQ(bound.PointEstimate, ComputeInterval(in).PointEstimate);
      // Every split's interval lies inside, and so does the uniform average's.
      for (std::int64_t k = 0; k <= c.t; ++k) {
        const IntervalResult split = ComputeInterval(Split(in, k));
        EXPECT_LE(bound.Lower, split.Lower);
        EXPECT_GE(bound.Upper, split.Upper);
      }
      const IntervalResult uniform = ComputeInterval(in);
      EXPECT_LE(bound.Lower, uniform.Lower);
      EXPECT_GE(bound.Upper, uniform.Upper);
    }
}

// More ties above the threshold move both limits up; the binomial limits
// stay within the bound's.
TEST(TieModels, BinomialLimitsRiseWithTheta) {
  const Counts studies[] = {{3, 5, 4}, {4, 9, 11}, {20, 10, 25}};
  for (const int method : {IndexOf(MethodItem::StandardWald), IndexOf(MethodItem::Wilson),
                           IndexOf(MethodItem::ClopperPearson), IndexOf(MethodItem::Jeffreys)})
    for (const Counts& c : studies) {
      SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                        << c.s << "," << c.f << "," << c.t);
      const IntervalInputs in = Case(method, c.s, c.f, c.t);
      const IntervalResult bound = ComputeWithTieModel(in, kBound);
      IntervalResult previous = ComputeWithTieModel(in, Binomial(0));
      for (const long double theta : {0.1L, 0.3L, 0.5L, 0.7L, 0.9L, 1.0L}) {
        const IntervalResult next = ComputeWithTieModel(in, Binomial(theta));
        EXPECT_LE(previous.Lower, next.Lower) << "theta " << static_cast<double>(theta);
        EXPECT_LE(previous.Upper, next.Upper) << "theta " << static_cast<double>(theta);
        EXPECT_LE(bound.Lower, next.Lower);
        EXPECT_GE(bound.Upper, next.Upper);
        previous = next;
      }
    }
}

// (F, S, T) under theta is the mirror of (S, F, T) under 1 - theta.
TEST(TieModels, BinomialMirrorsToOneLessTheta) {
  for (const int method : {IndexOf(MethodItem::ClopperPearson), IndexOf(MethodItem::Wilson),
                           IndexOf(MethodItem::Jeffreys)}) {
    const IntervalResult r = ComputeWithTieModel(Case(method, 4, 9, 11), Binomial(0.25L));
    const IntervalResult m = ComputeWithTieModel(Case(method, 9, 4, 11), Binomial(0.75L));
    EXPECT_EQ(r.Lower, 1 - m.Upper);
    EXPECT_EQ(r.Upper, 1 - m.Lower);
  }
}

// The kept weights against the binomial probabilities from log-gamma, and
// the probability of the splits left out, summed apart, within the cut.
TEST(TieModels, BinomialWeightsAreTheProbabilitiesOfTheSplitsThatCarryThem) {
  struct Row {
    std::int64_t ties;
    long double theta;
  };
  const Row rows[] = {{1, 0.5L}, {7, 0.3L}, {200, 0.3L}, {200, 0.02L}, {5000, 0.9L}, {100000, 0.5L}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "T " << row.ties << " theta " << static_cast<double>(row.theta));
    const SplitWeights w = BinomialSplitWeights(row.ties, row.theta);
    const auto T = static_cast<long double>(row.ties);
    auto pmf = [&](std::int64_t k) {
      const auto kk = static_cast<long double>(k);
      return std::exp(std::lgamma(T + 1) - std::lgamma(kk + 1) - std::lgamma(T - kk + 1) +
                      kk * std::log(row.theta) + (T - kk) * std::log1p(-row.theta));
    };
    long double kept = 0, leftOut = 0;
    for (std::int64_t k = 0; k <= row.ties; ++k) {
      const std::int64_t i = k - w.First;
      if (i < 0 || i >= static_cast<std::int64_t>(w.Weights.size())) {
        leftOut += pmf(k);
        continue;
      }
      const long double weight = w.Weights[static_cast<std::size_t>(i)];
      kept += weight;
      EXPECT_NEAR(static_cast<double>(weight), static_cast<double>(pmf(k)),
                  static_cast<double>(1e-12L * pmf(k) + 1e-300L));
    }
    EXPECT_NEAR(static_cast<double>(kept), 1.0, 1e-15);
    EXPECT_LE(leftOut, kBinomialCut);
    // The cut leaves out splits wherever they carry little.
    if (row.ties >= 5000) {
      EXPECT_LT(w.Weights.size(), static_cast<std::size_t>(row.ties / 2));
    }
  }
  EXPECT_EQ(BinomialSplitWeights(1, 0.5L).Weights, (std::vector<long double>{0.5L, 0.5L}));
}

// Ties all on one side: the uniform average misses the level, the bound
// holds it at every proportion.
TEST(TieModels, BoundHoldsTheLevelWhereTiesAllFallOnOneSide) {
  const std::int64_t n = 30;
  MethodSetting setting;
  setting.MethodIndex = IndexOf(MethodItem::ClopperPearson);
  for (const long double theta : {0.0L, 1.0L}) {
    const TieModel data{0.3L, theta};
    std::vector<long double> grid;
    // Not p = 0 or 1, which no limit on the bisection's grid reaches.
    for (int k = 1; k < 100; ++k) {
      const long double p = static_cast<long double>(k) / 100;
      if (CellsFor(data, p)) grid.push_back(p);
    }
    const OutcomeIntervals boundIntervals(setting, 0.95L, Sides::Two, n, true, {}, kBound);
    const OutcomeIntervals uniformIntervals(setting, 0.95L, Sides::Two, n, true);
    long double boundLowest = 1, uniformLowest = 1;
    for (const CoveragePoint& point : CoverageOver(boundIntervals, data, grid))
      boundLowest = std::min(boundLowest, point.Coverage);
    for (const CoveragePoint& point : CoverageOver(uniformIntervals, data, grid))
      uniformLowest = std::min(uniformLowest, point.Coverage);
    SCOPED_TRACE(::testing::Message() << "theta " << static_cast<double>(theta));
    EXPECT_GE(boundLowest, 0.95L);
    EXPECT_LT(uniformLowest, 0.95L);
  }
}

TEST(TieModels, NamesAndRefusals) {
  EXPECT_EQ(ParseTieModel("bound"), TieModelKind::Bound);
  EXPECT_EQ(ParseTieModel("Binomial"), std::nullopt);
  EXPECT_EQ(DescribeTieModel(Binomial(0.25L)), "binomial, theta = 0.25");
  EXPECT_EQ(DescribeTieModel(kBound), "bound");
  EXPECT_EQ(IntervalTieModelError(Binomial(1)), "");
  EXPECT_NE(IntervalTieModelError(Binomial(1.5L)), "");
  EXPECT_NE(IntervalTieModelError(Binomial(std::nanl(""))), "");
}


const IntervalTieModel kDrop{TieModelKind::Drop};
IntervalTieModel Range(long double low, long double high) {
  IntervalTieModel model{TieModelKind::Binomial, low};
  model.ThetaHigh = high;
  return model;
}

// The successes' share among the non-ties: the method's interval of
// (S, F) without ties, limit for limit, on every side; its point S / (S + F).
TEST(TieModels, DropIsTheIntervalOfTheCaseWithoutItsTies) {
  const Counts studies[] = {{3, 5, 4}, {0, 7, 12}, {9, 0, 3}, {58, 41, 21}, {1, 1, 98}, {40, 17, 300}};
  for (int method = 0; method < MethodCount; ++method)
    for (const Counts& c : studies) {
      if (!Usable(method, c)) continue;
      SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                        << c.s << "," << c.f << "," << c.t);
      const IntervalInputs in = Case(method, c.s, c.f, c.t);
      IntervalInputs without = in;
      without.Ties = 0;
      for (const Sides sides : {Sides::Two, Sides::Lower, Sides::Upper})
        ExpectSameBits(ComputeSidedWithTieModel(in, sides, kDrop), ComputeSided(without, sides));
      const long double nonTies = static_cast<long double>(c.s + c.f);
      EXPECT_EQ(ComputeWithTieModel(in, kDrop).PointEstimate, static_cast<long double>(c.s) / nonTies);
    }
  EXPECT_THROW(ComputeWithTieModel(Case(IndexOf(MethodItem::Wilson), 0, 0, 5), kDrop),
               std::invalid_argument);
}

// Its test is the method's test of (S, F) without ties: with the exact
// method at p0 = 1/2, the sign test with the zeros removed.
TEST(TieModels, DropTestsTheCaseWithoutItsTies) {
  for (const int method : {IndexOf(MethodItem::ClopperPearson), IndexOf(MethodItem::Wilson),
                           IndexOf(MethodItem::StandardWald), IndexOf(MethodItem::Jeffreys)})
    for (const long double p0 : {0.5L, 0.2L, 0.9L}) {
      const IntervalInputs in = Case(method, 7, 1, 2);
      IntervalInputs without = in;
      without.Ties = 0;
      const TestResult dropped = TestProportion(in, Sides::Two, kDrop, p0);
      const TestResult plain = TestProportion(without, Sides::Two, IntervalTieModel{}, p0);
      EXPECT_EQ(dropped.PValue, plain.PValue);
      EXPECT_EQ(dropped.PLower, plain.PLower);
      EXPECT_EQ(dropped.PUpper, plain.PUpper);
    }
  // Two-sided binomial test of 7 of 8 at 1/2: 2 (C(8,7) + C(8,8)) / 2^8.
  const TestResult sign =
      TestProportion(Case(IndexOf(MethodItem::ClopperPearson), 7, 1, 2), Sides::Two, kDrop, 0.5L);
  EXPECT_NEAR(static_cast<double>(sign.PValue), 2.0 * (8 + 1) / 256, 1e-10);
}

// A range of theta holds the binomial interval of every theta inside it,
// reaches it at its ends (the low end's lower limit, the high end's upper
// one), and stays within the bound. The thetas next to 0 and 1 and the
// Wald family, whose spread shrinks at the ends, are among the cases.
TEST(TieModels, ThetaRangeIsTheUnionOfItsBinomialIntervals) {
  const Counts studies[] = {{0, 6, 4}, {6, 0, 4}, {1, 9, 12}, {4, 9, 11}, {20, 10, 25}};
  struct Span {
    long double low, high;
  };
  const Span spans[] = {{0, 0.05L}, {0.3L, 0.7L}, {0.9L, 1}, {0.001L, 0.2L}};
  for (int method = 0; method < MethodCount; ++method)
    for (const bool cc : {false, true}) {
      if (cc && !Methods[static_cast<std::size_t>(method)].CorrectionApplies) continue;
      for (const Counts& c : studies) {
        if (!Usable(method, c)) continue;
        IntervalInputs in = Case(method, c.s, c.f, c.t);
        in.ContinuityCorrection = cc;
        const IntervalResult bound = ComputeWithTieModel(in, kBound);
        for (const Span& span : spans) {
          SCOPED_TRACE(::testing::Message()
                       << Methods[static_cast<std::size_t>(method)].CliName << (cc ? " cc " : " ")
                       << c.s << "," << c.f << "," << c.t << " theta " << static_cast<double>(span.low)
                       << ":" << static_cast<double>(span.high));
          const IntervalResult range = ComputeWithTieModel(in, Range(span.low, span.high));
          EXPECT_EQ(range.Lower, ComputeWithTieModel(in, Binomial(span.low)).Lower);
          EXPECT_EQ(range.Upper, ComputeWithTieModel(in, Binomial(span.high)).Upper);
          for (int i = 0; i <= 16; ++i) {
            const long double theta = span.low + (span.high - span.low) * static_cast<long double>(i) / 16;
            const IntervalResult inside = ComputeWithTieModel(in, Binomial(theta));
            EXPECT_LE(range.Lower, inside.Lower) << "theta " << static_cast<double>(theta);
            EXPECT_GE(range.Upper, inside.Upper) << "theta " << static_cast<double>(theta);
          }
          EXPECT_LE(bound.Lower, range.Lower);
          EXPECT_GE(bound.Upper, range.Upper);
        }
      }
    }
}

// 0:1 is the bound, a range of one theta that theta's binomial interval.
TEST(TieModels, ThetaRangeEndsAreBoundAndBinomial) {
  const Counts studies[] = {{3, 5, 4}, {0, 7, 12}, {58, 41, 21}, {40, 17, 300}};
  for (int method = 0; method < MethodCount; ++method)
    for (const Counts& c : studies) {
      if (!Usable(method, c)) continue;
      SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " "
                                        << c.s << "," << c.f << "," << c.t);
      const IntervalInputs in = Case(method, c.s, c.f, c.t);
      for (const Sides sides : {Sides::Two, Sides::Lower, Sides::Upper}) {
        ExpectSameBits(ComputeSidedWithTieModel(in, sides, Range(0, 1)),
                       ComputeSidedWithTieModel(in, sides, kBound));
        ExpectSameBits(ComputeSidedWithTieModel(in, sides, Range(0.3L, 0.3L)),
                       ComputeSidedWithTieModel(in, sides, Binomial(0.3L)));
      }
    }
}

// Each model's own estimate: (S + theta T) / n under binomial, both ends'
// under a range, (S + T / 2) / n under uniform and bound.
TEST(TieModels, EachModelHasItsOwnPointEstimate) {
  struct Row {
    Counts c;
    long double theta, high;
  };
  const Row rows[] = {{{58, 41, 21}, 0.9L, 0.95L}, {{1, 1, 98}, 0.25L, 0.75L}, {{0, 6, 4}, 0, 0.5L},
                      {{12, 3, 0}, 0.7L, 1}};
  for (const Row& row : rows)
    for (const int method : {IndexOf(MethodItem::Wilson), IndexOf(MethodItem::ClopperPearson)}) {
      const IntervalInputs in = Case(method, row.c.s, row.c.f, row.c.t);
      const long double n = static_cast<long double>(row.c.s + row.c.f + row.c.t);
      const auto s = static_cast<long double>(row.c.s);
      const auto t = static_cast<long double>(row.c.t);
      EXPECT_EQ(ComputeWithTieModel(in, Binomial(row.theta)).PointEstimate, (s + row.theta * t) / n);
      EXPECT_EQ(ComputeWithTieModel(in, Range(row.theta, row.high)).PointEstimate,
                (s + row.theta * t) / n);
      EXPECT_EQ(TieModelPointHigh(in, Range(row.theta, row.high)), (s + row.high * t) / n);
      EXPECT_EQ(ComputeWithTieModel(in, kBound).PointEstimate, (s + t / 2) / n);
      EXPECT_EQ(ComputeWithTieModel(in, kUniform).PointEstimate, ComputeInterval(in).PointEstimate);
    }
  // 58/41/21 at theta 0.9: the point moves from the tie average's 0.5708 to 0.6408.
  const IntervalResult moved = ComputeWithTieModel(Case(IndexOf(MethodItem::Wilson), 58, 41, 21), Binomial(0.9L));
  EXPECT_NEAR(static_cast<double>(moved.PointEstimate), 76.9 / 120, 1e-15);
}

// Coverage's table of intervals holds each outcome's own interval under a
// range and under drop: a range mirrors to 1 - HI : 1 - LO, so one that is
// not its own mirror is computed outcome by outcome.
TEST(TieModels, CoverageTablesHoldEachOutcomesIntervalUnderRangesAndDrop) {
  const std::int64_t n = 9;
  for (const IntervalTieModel& model : {Range(0.5L, 0.7L), Range(0.2L, 0.8L), kDrop})
    for (const int method : {IndexOf(MethodItem::Wilson), IndexOf(MethodItem::ClopperPearson)}) {
      MethodSetting setting;
      setting.MethodIndex = method;
      const OutcomeIntervals table(setting, 0.95L, Sides::Two, n, true, {}, model);
      for (std::int64_t t = 0; t <= n; ++t)
        for (std::int64_t s = 0; s <= n - t; ++s) {
          const OutcomeIntervals::Limits limits = table.At(s, t);
          if (model.Kind == TieModelKind::Drop && s + (n - s - t) == 0) {
            EXPECT_FALSE(limits.Defined);
            continue;
          }
          SCOPED_TRACE(::testing::Message() << DescribeTieModel(model) << " " << s << "," << t);
          const IntervalResult own = ComputeWithTieModel(Case(method, s, n - s - t, t), model);
          EXPECT_EQ(limits.Lower, own.Lower);
          EXPECT_EQ(limits.Upper, own.Upper);
        }
    }
}

TEST(TieModels, RangeAndDropAreNamedAndChecked) {
  EXPECT_EQ(DescribeTieModel(Range(0.3L, 0.7L)), "binomial, theta = 0.3 to 0.7");
  EXPECT_EQ(DescribeTieModel(kDrop), "drop (successes among the non-ties, S / (S + F))");
  EXPECT_EQ(ParseTieModel("drop"), TieModelKind::Drop);
  EXPECT_EQ(IntervalTieModelError(Range(0.3L, 0.7L)), "");
  EXPECT_NE(IntervalTieModelError(Range(0.7L, 0.3L)), "");
  EXPECT_NE(IntervalTieModelError(Range(0.3L, 1.5L)), "");
  EXPECT_NE(IntervalTieModelError(Range(-0.1L, 0.5L)), "");
}

}  // namespace
}  // namespace korvane::analysis
