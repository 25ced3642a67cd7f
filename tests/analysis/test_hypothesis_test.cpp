// The test that matches the interval: p0 inside the interval exactly when
// the p-value is at least 1 - L, up to the limits' grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "analysis/HypothesisTest.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Methods.hpp"

namespace korvane::analysis {
namespace {

IntervalInputs Case(int method, std::int64_t s, std::int64_t f, std::int64_t t, long double level) {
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

// For every method and random counts, levels, sides and tie models: p0 half
// a grid step inside a limit (2^-20 from it) gives a p-value of at least
// 1 - L, 2^-20 outside one below 1 - L.
TEST(HypothesisTest, PValueAgreesWithTheIntervalNextToEveryLimit) {
  std::mt19937_64 random(20261217);
  const long double step = std::ldexp(1.0L, -20);
  int checked = 0;
  for (int method = 0; method < MethodCount; ++method) {
    int methodChecked = 0;
    for (int draw = 0; draw < 400; ++draw) {
      const std::int64_t s = static_cast<std::int64_t>(random() % 40);
      const std::int64_t f = static_cast<std::int64_t>(random() % 40);
      const std::int64_t t = draw % 4 == 0 ? 0 : static_cast<std::int64_t>(random() % 30);
      if (s + f + t == 0) continue;
      if (method == IndexOf(MethodItem::BetaZeroZero) && (s == 0 || f == 0)) continue;
      const Sides sides = static_cast<Sides>(random() % 3);
      const long double u = static_cast<long double>(random() % 1000) / 1000;
      const long double level =
          sides == Sides::Two ? 0.5L + 0.499L * u : 0.75L + 0.249L * u;
      IntervalTieModel model;
      model.Kind = static_cast<TieModelKind>(random() % 3);
      model.Theta = static_cast<long double>(random() % 1001) / 1000;
      const IntervalInputs in = Case(method, s, f, t, level);
      const IntervalResult r = ComputeSidedWithTieModel(in, sides, model);
      if (sides == Sides::Two && !(r.Upper - r.Lower > 2 * step)) continue;
      const long double alpha = 1 - level;
      struct Probe {
        long double p0;
        bool inside;
      };
      std::vector<Probe> probes;
      if (sides != Sides::Upper) probes.push_back({r.Lower + step, true}), probes.push_back({r.Lower - step, false});
      if (sides != Sides::Lower) probes.push_back({r.Upper - step, true}), probes.push_back({r.Upper + step, false});
      for (const Probe& probe : probes) {
        if (!(probe.p0 > 0 && probe.p0 < 1)) continue;
        const TestResult test = TestProportion(in, sides, model, probe.p0);
        SCOPED_TRACE(::testing::Message()
                     << Methods[static_cast<std::size_t>(method)].CliName << " S " << s << " F " << f
                     << " T " << t << " level " << static_cast<double>(level) << " sides "
                     << SidesName(sides) << " model " << DescribeTieModel(model) << " p0 "
                     << static_cast<double>(probe.p0) << " p " << static_cast<double>(test.PValue));
        if (probe.inside) {
          EXPECT_GE(test.PValue, alpha);
        } else {
          EXPECT_LT(test.PValue, alpha);
        }
        ++methodChecked;
      }
    }
    EXPECT_GT(methodChecked, 500) << Methods[static_cast<std::size_t>(method)].CliName;
    checked += methodChecked;
  }
  RecordProperty("ProbesChecked", checked);
  std::printf("p0 probes checked: %d\n", checked);
}

// Clopper-Pearson without ties: the one-sided p-values are the binomial
// tails P(X <= S) at p0 and P(X >= S) at p0.
TEST(HypothesisTest, ClopperPearsonGivesTheBinomialTails) {
  const std::int64_t n = 20;
  for (const std::int64_t s : {0, 3, 10, 19}) {
    const long double p0 = 0.3L;
    long double below = 0, atLeast = 0;
    for (std::int64_t k = 0; k <= n; ++k) {
      const long double kk = static_cast<long double>(k);
      const long double pmf = std::exp(std::lgamma(21.0L) - std::lgamma(kk + 1) - std::lgamma(21 - kk) +
                                       kk * std::log(p0) + (20 - kk) * std::log1p(-p0));
      if (k <= s) below += pmf;
      if (k >= s) atLeast += pmf;
    }
    const TestResult r = TestProportion(Case(IndexOf(MethodItem::ClopperPearson), s, n - s, 0, 0.95L),
                                        Sides::Two, {}, p0);
    EXPECT_NEAR(static_cast<double>(r.PUpper), static_cast<double>(below), 5e-11) << s;
    EXPECT_NEAR(static_cast<double>(r.PLower), static_cast<double>(atLeast), 5e-11) << s;
    EXPECT_EQ(r.PValue, std::min(1.0L, 2 * std::min(r.PLower, r.PUpper)));
  }
}

TEST(HypothesisTest, OneSidedPValueIsItsSidesTail) {
  const IntervalInputs in = Case(IndexOf(MethodItem::Jeffreys), 4, 9, 5, 0.95L);
  const TestResult lower = TestProportion(in, Sides::Lower, {}, 0.2L);
  const TestResult upper = TestProportion(in, Sides::Upper, {}, 0.2L);
  EXPECT_EQ(lower.PValue, lower.PLower);
  EXPECT_EQ(upper.PValue, upper.PUpper);
  // Jeffreys: posterior probabilities on either side of p0 add up to 1 for
  // each split, so for their average too.
  EXPECT_NEAR(static_cast<double>(lower.PLower + lower.PUpper), 1.0, 1e-15);
  EXPECT_EQ(NullProportionError(0.5L), "");
  EXPECT_NE(NullProportionError(0), "");
  EXPECT_NE(NullProportionError(1), "");
}

// p0 below 2^-65, where 1 - p0 rounds to 1: the failures' pass keeps what
// p0 says. Clopper-Pearson after 1 of 20: P(X >= 1) = 1 - (1 - p0)^20,
// 20 p0 to within 190 p0^2. Jeffreys after 0 of 20: P(Beta(1/2, 20.5) < p0)
// = p0^(1/2) (1 - p0)^20.5 / (B(1/2, 20.5) / 2) times a series 1 + O(p0).
// Wilson after 0 of 30: Phi(sqrt(30 p0 / (1 - p0))), 1/2 + that root over
// sqrt(2 pi) to within its cube.
TEST(HypothesisTest, FailuresTailKeepsATinyNullProportion) {
  for (const long double p0 : {1e-25L, 0x1p-66L, 1e-200L}) {
    SCOPED_TRACE(static_cast<double>(p0));
    const TestResult cp =
        TestProportion(Case(IndexOf(MethodItem::ClopperPearson), 1, 19, 0, 0.95L), Sides::Two, {}, p0);
    EXPECT_NEAR(static_cast<double>(cp.PLower / (20 * p0)), 1.0, 1e-12);
    const long double halfBeta = std::exp(std::lgamma(0.5L) + std::lgamma(20.5L) - std::lgamma(21.0L)) / 2;
    const TestResult jeffreys =
        TestProportion(Case(IndexOf(MethodItem::Jeffreys), 0, 20, 0, 0.95L), Sides::Two, {}, p0);
    EXPECT_NEAR(static_cast<double>(jeffreys.PLower / (std::sqrt(p0) / halfBeta)), 1.0, 1e-12);
    const TestResult wilson =
        TestProportion(Case(IndexOf(MethodItem::Wilson), 0, 30, 0, 0.95L), Sides::Lower, {}, p0);
    const long double z = std::sqrt(30 * p0 / (1 - p0));
    EXPECT_NEAR(static_cast<double>(wilson.PValue), static_cast<double>(0.5L + z / std::sqrt(2 * std::acos(-1.0L))),
                1e-15);
  }
}

// Every method and tie model at p0 next to 0, ties many or few: p-values in
// [0, 1], and the failures' tail rises with p0 on either side of 2^-65,
// where 1 - p0 stops rounding to 1. Across it the two evaluations agree to
// the library's own: its normal tail is 1/2 for |z| below 3.17e-6 (1.3e-6
// from the true tail) and stops at 5e-12 relative.
TEST(HypothesisTest, PValuesNextToZeroAreNumbersThatRiseWithP0) {
  const IntervalTieModel models[] = {{}, {TieModelKind::Binomial, 0.3L}, {TieModelKind::Bound, 0}};
  for (int method = 0; method < MethodCount; ++method) {
    for (const std::int64_t ties : {std::int64_t{0}, std::int64_t{7}, std::int64_t{100000}}) {
      for (const IntervalTieModel& model : models) {
        SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " ties "
                                          << ties << " model " << TieModelName(model.Kind));
        const IntervalInputs in = Case(method, 1, 40, ties, 0.95L);
        long double previous = 0;
        for (const long double p0 : {1e-300L, 1e-40L, 0x1p-66L, 0x1p-64L, 1e-18L, 1e-6L}) {
          const bool acrossTheSwitch = p0 == 0x1p-64L;
          const TestResult r = TestProportion(in, Sides::Two, model, p0);
          for (const long double p : {r.PValue, r.PLower, r.PUpper}) {
            EXPECT_GE(p, 0.0L) << static_cast<double>(p0);
            EXPECT_LE(p, 1.0L) << static_cast<double>(p0);
          }
          EXPECT_GE(r.PLower, acrossTheSwitch ? previous * (1 - 1e-10L) - 1.3e-6L : previous)
              << static_cast<double>(p0);
          previous = r.PLower;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvane::analysis
