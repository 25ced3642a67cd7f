// The interval engine's parts: the repeated addition, the normal tail and
// its saturation, the tie average of one pass against the plain sum of
// every split (both ways of filling a beta band), the two threads, and the
// absence of heap allocation per tail evaluation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "compute/IntervalEngine.hpp"
#include "compute/Methods.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"
#include "tests/compute/ReferenceInterval.hpp"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// Counts every allocation of this test program. Kept out of line: inlined
// into a delete expression, the free() would look like a mismatch to the
// compiler.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvane {
namespace {

using interval::EngineTuning;
using interval::PassAverage;

constexpr long double kGrid = 1.0L / 2097152;  // 2^-21

long double AddOneByOne(long double sum, long double value, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) sum += value;
  return sum;
}

TEST(AddRepeated, MatchesAdditionsOneAtATime) {
  // 1 is the saturated tail; the others round on every addition, some with
  // ties against the sum's last bit.
  const long double values[] = {1, 0.1L, 3.75L, 1e-25L, 1 - 3 * std::ldexp(1.0L, -64),
                                1 + std::ldexp(1.0L, -63), 1 + 3 * std::ldexp(1.0L, -62)};
  const long double sums[] = {0, 0.3L, 1, 12345.678L, std::ldexp(1.0L, 40) + 0.1L, 5e5L,
                              1 - std::ldexp(1.0L, -64)};
  const std::int64_t counts[] = {0, 1, 2, 3, 17, 1000, 123457};
  for (const long double value : values) {
    for (const long double sum : sums) {
      for (const std::int64_t count : counts) {
        EXPECT_EQ(interval::AddRepeated(sum, value, count), AddOneByOne(sum, value, count))
            << static_cast<double>(sum) << " + " << static_cast<double>(value) << " x " << count;
      }
    }
  }
}

TEST(UpperNormalTail, IsOneMinusTheLibraryCdf) {
  const tNormal_distribution normal(0, 1);
  std::vector<long double> points = {0, -0.0L, 1e-6L, -1e-6L, 3.2e-6L, 1.7320508075688772L,
                                     -1.7320508075688772L, 65535.9L, -65535.9L};
  for (long double z = -12; z <= 12; z += 0.0137L) points.push_back(z);
  for (const long double z : points) {
    EXPECT_EQ(raw::StandardNormalUpperTail(z), 1 - normal.Cdf(z)) << static_cast<double>(z);
  }
  // Beyond the Cdf's argument limit the probability is exactly 0 or 1.
  EXPECT_THROW((void)normal.Cdf(70000), EArgumentError);
  EXPECT_EQ(raw::StandardNormalUpperTail(70000), 0);
  EXPECT_EQ(raw::StandardNormalUpperTail(-70000), 1);
  EXPECT_EQ(raw::StandardNormalUpperTail(5e6L), 0);
  EXPECT_EQ(raw::StandardNormalUpperTail(-5e6L), 1);
}

// The engine counts Wald and score splits beyond 9.5 standard deviations as
// exactly 0 or 1 without evaluating Φ; the library's Cdf is exactly 1 and 0
// there, but not yet at 9.
TEST(UpperNormalTail, SaturatesBeforeNineAndAHalfDeviations) {
  const tNormal_distribution normal(0, 1);
  EXPECT_LT(normal.Cdf(9), 1);
  EXPECT_GT(normal.Cdf(-9), 0);
  for (long double z = 9.5L; z < 65000; z = z < 40 ? z + 0.001L : z * 1.01L) {
    ASSERT_EQ(normal.Cdf(z), 1) << static_cast<double>(z);
    ASSERT_EQ(normal.Cdf(-z), 0) << static_cast<double>(z);
  }
}

IntervalInputs Inputs(int method, std::int64_t s, std::int64_t f, std::int64_t t) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = 0.9L;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  in.ContinuityCorrection = true;
  in.NominalSuccesses = static_cast<long double>(s) + 2.5L;
  in.NominalSampleSize = static_cast<long double>(s + f + t) + 4;
  in.C1 = 0.003L;
  in.C2 = 0.004L;
  in.C3 = 0.35L;
  in.PriorA = 0.3L;
  in.PriorB = 1.7L;
  return in;
}

bool BetaFamily(int method) { return method >= 5; }

// Candidate proportions: a coarse grid, the ends of the bisection grid, and
// random points of it.
std::vector<long double> Proportions(std::mt19937_64& rng, int randomCount) {
  std::vector<long double> ps = {kGrid, 1 - kGrid, 0.5L};
  for (int i = 1; i < 16; ++i) ps.push_back(static_cast<long double>(i) / 16);
  for (int i = 0; i < randomCount; ++i) {
    ps.push_back(static_cast<long double>(1 + rng() % 2097151) * kGrid);
  }
  return ps;
}

struct PassCase {
  std::int64_t s, f, t;
};

// Each pass's tie average against the plain sum over all splits. Entries
// evaluated by their own continued fraction (and every Wald and score split)
// give the same bits. The neighbour recurrence reproduces the exact ratio
// I / prefix; the library's continued fraction stops at a relative change of
// 5e-12 and is off by up to about 2.3e-12 near the mean (measured against
// mpmath's 2F1 at 45 digits), so there the averages agree to that order.
TEST(PassAverage, AgreesWithThePlainSumOverEverySplit) {
  const PassCase cases[] = {{40, 25, 300}, {0, 12, 200}, {150, 0, 100}, {3, 4, 500},
                            {1000, 1500, 400}};
  std::mt19937_64 rng(4242);
  EngineTuning direct;
  direct.directBudget = 1e30L;
  EngineTuning recurrence;
  recurrence.directBudget = 0;
  long double worst = 0;
  for (int method = 0; method < MethodCount; ++method) {
    for (const PassCase& c : cases) {
      const IntervalInputs in = Inputs(method, c.s, c.f, c.t);
      if (method == 9 && (c.s == 0 || c.f == 0)) continue;  // refused by the command
      const interval::MethodConstants k = interval::ConstantsFor(in);
      for (int pass = 1; pass <= 2; ++pass) {
        const std::int64_t x0 = pass == 1 ? c.s : c.f;
        const long double a = pass == 1 ? k.a : k.b, b = pass == 1 ? k.b : k.a;
        PassAverage plain(k, x0, c.t, a, b, direct);
        PassAverage chained(k, x0, c.t, a, b, recurrence);
        for (const long double p : Proportions(rng, 6)) {
          const long double expected = reference::PassTailAverage(in, pass, p);
          const std::string where = std::string(Methods[static_cast<std::size_t>(method)].CliName) +
                                    " S=" + std::to_string(c.s) + " F=" + std::to_string(c.f) +
                                    " T=" + std::to_string(c.t) + " pass " +
                                    std::to_string(pass) + " p=" + std::to_string(static_cast<double>(p));
          ASSERT_EQ(plain(p), expected) << where;
          const long double q = chained(p);
          if (BetaFamily(method)) {
            EXPECT_NEAR(static_cast<double>(q), static_cast<double>(expected), 1e-11) << where;
            worst = std::max(worst, std::fabs(q - expected));
          } else {
            EXPECT_EQ(q, expected) << where;
          }
        }
      }
    }
  }
  std::cout << "largest difference of the recurrence's tie average: "
            << static_cast<double>(worst) << '\n';
}

// Passes with many splits estimate their tie average from the two end
// entries (summation by parts of the neighbour recurrence), and report a
// bound on the distance from the plain sum: the library's own error per
// probability, the rounding of the plain sum and the ends' errors shared by
// the splits. The bound must hold everywhere, saturated ends or not; the
// largest share of it used is printed. Its slope is the derivative of the
// tie average, which the bracket's Newton steps follow.
TEST(PassAverage, EstimateFromTheEndsStaysWithinItsDistanceOfThePlainSum) {
  const PassCase cases[] = {{40, 25, 300}, {0, 12, 200}, {150, 0, 100}, {3, 4, 500},
                            {1000, 1500, 400}, {2000, 3000, 3000}, {5, 900, 70},
                            {40, 25, 30}};  // fewer than 64 entries: the band, skipped
  std::mt19937_64 rng(9127);
  EngineTuning direct;
  direct.directBudget = 1e30L;
  long double largestShare = 0;
  int fromEnds = 0, evaluated = 0;
  for (int method = 5; method < MethodCount; ++method) {
    for (const PassCase& c : cases) {
      if (method == 9 && (c.s == 0 || c.f == 0)) continue;
      const IntervalInputs in = Inputs(method, c.s, c.f, c.t);
      const interval::MethodConstants k = interval::ConstantsFor(in);
      for (int pass = 1; pass <= 2; ++pass) {
        const std::int64_t x0 = pass == 1 ? c.s : c.f;
        const long double a = pass == 1 ? k.a : k.b, b = pass == 1 ? k.b : k.a;
        PassAverage estimate(k, x0, c.t, a, b);
        PassAverage plain(k, x0, c.t, a, b, direct);
        // Proportions across the pass's splits, where the ends saturate or
        // not, and a few beyond.
        const long double from = static_cast<long double>(x0) / k.n;
        const long double to = static_cast<long double>(x0 + c.t) / k.n;
        std::vector<long double> ps = Proportions(rng, 2);
        for (int i = 0; i <= 24; ++i) {
          const long double p = from + (to - from) * (static_cast<long double>(i) / 20 - 0.1L);
          if (p > 0 && p < 1) ps.push_back(p);
        }
        for (const long double p : ps) {
          const interval::TieEstimate e = estimate.Estimate(p, true);
          const long double q = e.average, slope = e.slope, distance = e.distance;
          ++evaluated;
          if (e.source != interval::EstimateSource::Ends) continue;  // the band, not the ends
          ++fromEnds;
          const long double expected = plain(p);
          const std::string where = std::string(Methods[static_cast<std::size_t>(method)].CliName) +
                                    " S=" + std::to_string(c.s) + " F=" + std::to_string(c.f) +
                                    " T=" + std::to_string(c.t) + " pass " +
                                    std::to_string(pass) + " p=" + std::to_string(static_cast<double>(p));
          ASSERT_LE(std::fabs(q - expected), distance) << where;
          ASSERT_LE(distance, interval::kEstimateMargin + interval::BetaSumError(k.n + a + b + 1))
              << where;
          largestShare = std::max(largestShare, std::fabs(q - expected) / distance);
          // The slope against a central difference of the estimate.
          const long double h = 1e-6L * std::min(p, 1 - p);
          const long double difference =
              (estimate.Estimate(p + h).average - estimate.Estimate(p - h).average) / (2 * h);
          EXPECT_NEAR(static_cast<double>(slope), static_cast<double>(difference),
                      1e-4 * std::fabs(static_cast<double>(difference)) + 1e-6)
              << where;
        }
      }
    }
  }
  EXPECT_GE(fromEnds, evaluated / 2);
  EXPECT_LT(fromEnds, evaluated);  // the band's estimates are told apart
  std::cout << "tie averages from the ends: " << fromEnds << " of " << evaluated
            << ", largest share of the distance bound used: " << static_cast<double>(largestShare)
            << '\n';
}

// The estimate filled along the band (passes of fewer than 64 splits, or
// whose end entries leave too large an error) reports kEstimateMargin plus
// BetaSumError of its shapes as its distance from the plain sum: near shape
// sums of 2^31 the plain probabilities' own log-gamma rounding moves the
// plain sum up to about 2e-9 from it, beyond kEstimateMargin alone.
TEST(PassAverage, EstimateAlongTheBandStaysWithinItsDistanceOfThePlainSum) {
  const PassCase cases[] = {{151590478, 1884974579, 86}, {1000000000, 1000000000, 30},
                            {3, 2100000000, 12},         {70000000, 30000000, 50},
                            {123456, 654321, 40},        {40, 25, 30}};
  std::mt19937_64 rng(5150);
  std::uniform_real_distribution<double> unit(-3, 3);
  EngineTuning direct;
  direct.directBudget = 1e30L;
  long double largestShare = 0;
  int alongTheBand = 0;
  for (int method = 5; method < MethodCount; ++method) {
    for (const PassCase& c : cases) {
      const IntervalInputs in = Inputs(method, c.s, c.f, c.t);
      const interval::MethodConstants k = interval::ConstantsFor(in);
      for (int pass = 1; pass <= 2; ++pass) {
        const std::int64_t x0 = pass == 1 ? c.s : c.f;
        const long double a = pass == 1 ? k.a : k.b, b = pass == 1 ? k.b : k.a;
        PassAverage estimate(k, x0, c.t, a, b);
        PassAverage plain(k, x0, c.t, a, b, direct);
        const long double mean =
            (static_cast<long double>(x0) + static_cast<long double>(c.t) / 2 + a) / (k.n + a + b);
        const long double sd = std::sqrt(mean * (1 - mean) / k.n);
        std::vector<long double> ps;
        for (int i = 0; i < 8; ++i) ps.push_back(mean + sd * static_cast<long double>(unit(rng)));
        // Where the randomised comparison found the plain sum 1.0e-9 from it.
        if (c.s == 151590478 && method == 10 && pass == 2) ps.push_back(0.92556667327880859375L);
        for (const long double p : ps) {
          if (!(p > 0 && p < 1)) continue;
          const interval::TieEstimate e = estimate.Estimate(p);
          const long double q = e.average, distance = e.distance;
          const long double expected = plain(p);
          const std::string where = std::string(Methods[static_cast<std::size_t>(method)].CliName) +
                                    " S=" + std::to_string(c.s) + " F=" + std::to_string(c.f) +
                                    " T=" + std::to_string(c.t) + " pass " +
                                    std::to_string(pass) + " p=" + std::to_string(static_cast<double>(p));
          EXPECT_LE(std::fabs(q - expected), distance) << where;
          if (e.source == interval::EstimateSource::Band) {
            ++alongTheBand;
            largestShare = std::max(largestShare, std::fabs(q - expected) / distance);
          }
        }
      }
    }
  }
  EXPECT_GE(alongTheBand, 300);
  std::cout << "tie averages along the band: " << alongTheBand
            << ", largest share of the distance bound used: " << static_cast<double>(largestShare)
            << '\n';
}

// With the recurrence forced everywhere the limits still come out the same:
// a bisection decision could only flip where the average lies within about
// 1e-12 of the target.
TEST(PassAverage, RecurrenceGivesTheSameLimits) {
  EngineTuning recurrence;
  recurrence.directBudget = 0;
  const PassCase cases[] = {{40, 25, 300}, {0, 30, 250}, {7, 0, 90}, {1200, 800, 600}};
  for (int method = 5; method < MethodCount; ++method) {
    for (const PassCase& c : cases) {
      if (method == 9 && (c.s == 0 || c.f == 0)) continue;
      const IntervalInputs in = Inputs(method, c.s, c.f, c.t);
      const IntervalResult expected = reference::ComputeInterval(in);
      const IntervalResult actual = interval::ComputeIntervalTuned(in, recurrence);
      EXPECT_EQ(actual.Lower, expected.Lower) << method << " T=" << c.t;
      EXPECT_EQ(actual.Upper, expected.Upper) << method << " T=" << c.t;
    }
  }
}

TEST(PassAverage, TwoThreadsGiveTheSameResultAsOne) {
  EngineTuning one, two;
  one.parallelFromTies = INT64_MAX;
  two.parallelFromTies = 0;
  for (int method = 0; method < MethodCount; ++method) {
    const IntervalInputs in = Inputs(method, 3000, 2000, 5000);
    const IntervalResult a = interval::ComputeIntervalTuned(in, one);
    const IntervalResult b = interval::ComputeIntervalTuned(in, two);
    EXPECT_EQ(a.Lower, b.Lower) << method;
    EXPECT_EQ(a.Upper, b.Upper) << method;
    EXPECT_EQ(a.PointEstimate, b.PointEstimate) << method;
  }
}

// A prior parameter of 0 with no successes (or failures) gives a vanishing
// beta shape, and both passes raise the beta distribution's argument error
// (their end entries have the same four shapes). On two threads the caller
// gets it, whichever thread ran the failures' pass, and no thread is left
// running.
TEST(PassAverage, AnArgumentErrorReachesTheCallerOnTwoThreads) {
  EngineTuning one, two;
  one.parallelFromTies = INT64_MAX;
  two.parallelFromTies = 0;
  for (const bool successesRaise : {true, false}) {
    IntervalInputs in = Inputs(11, successesRaise ? 0 : 40, successesRaise ? 40 : 0, 3000);
    in.PriorA = successesRaise ? 0 : 1;
    in.PriorB = successesRaise ? 1 : 0;
    EXPECT_THROW((void)interval::ComputeIntervalTuned(in, one), EArgumentError);
    for (int attempt = 0; attempt < 20; ++attempt) {
      EXPECT_THROW((void)interval::ComputeIntervalTuned(in, two), EArgumentError) << successesRaise;
    }
  }
}

// 20 bisection steps over 200001 splits are four million tail evaluations;
// the only allocations are the band buffer growing, at most once a step, and
// a page of log-gamma values for each 65536 splits first looked at.
TEST(PassAverage, NoHeapAllocationPerTailEvaluation) {
  for (const int method : {0, 3, 5, 8}) {
    const IntervalInputs in = Inputs(method, 60000, 40000, 200000);
    const interval::MethodConstants k = interval::ConstantsFor(in);
    PassAverage average(k, in.Successes, in.Ties, k.a, k.b);
    const long before = gAllocations.load();
    (void)interval::Bisect(average, k.t);
    EXPECT_LE(gAllocations.load() - before, 20 + 2 * 4) << method;
  }
}

}  // namespace
}  // namespace korvane
