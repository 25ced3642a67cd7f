// The test that matches the interval: p0 inside the interval exactly when
// the p-value is at least 1 - L, up to the limits' grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "analysis/HypothesisTest.hpp"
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

}  // namespace
}  // namespace korvane::analysis
