// Many intervals of one setting: the closed-form grid of Wald, Agresti-Coull
// and Wilson without ties, and the remembered passes of every method,
// against the plain computation bit for bit.
//
// The grid's random comparison draws KORVANE_MANY_INTERVALS_CASES cases
// (200000 by default) and compares every one the grid decides with the
// engine, and every KORVANE_MANY_INTERVALS_PLAIN_EVERY-th (50 by default)
// with the plain computation, which takes a third of a millisecond each:
// a few seconds in all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compute/IntervalEngine.hpp"
#include "compute/ManyIntervals.hpp"
#include "compute/Methods.hpp"
#include "tests/compute/ReferenceInterval.hpp"

namespace korvane {
namespace {

using interval::NormalGrid;
using interval::SameSettings;

IntervalInputs Inputs(MethodItem method, std::int64_t s, std::int64_t f, std::int64_t t,
                      long double level, bool correction = false) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = MethodOf(method).Code;
  in.ContinuityCorrection = correction;
  return in;
}

std::string Describe(const IntervalInputs& in) {
  std::ostringstream out;
  out.precision(21);
  out << "code " << static_cast<double>(in.MethodCode) << " S=" << in.Successes
      << " F=" << in.Failures << " T=" << in.Ties << " level=" << in.ConfidenceLevel
      << (in.ContinuityCorrection ? " corrected" : "")
      << (in.TailTarget ? " target=" + std::to_string(static_cast<double>(*in.TailTarget)) : "");
  return out.str();
}

std::int64_t FromEnvironment(const char* name, std::int64_t otherwise) {
  if (const char* text = std::getenv(name)) return std::max<std::int64_t>(1, std::atoll(text));
  return otherwise;
}

constexpr MethodItem kNormalMethods[] = {MethodItem::StandardWald, MethodItem::AgrestiCoull,
                                         MethodItem::Wilson};

// Levels as typed, anywhere in (0, 1), near 0 (the tail target near one
// half, where the closed form stops) and near 1 (targets down to 5e-13,
// where its upper end goes).
long double RandomLevel(std::mt19937_64& rng, bool* typed = nullptr) {
  std::uniform_real_distribution<double> unit(0, 1);
  static constexpr double levels[] = {0.5, 0.8, 0.9, 0.95, 0.98, 0.99, 0.999};
  const double kind = unit(rng);
  if (typed) *typed = kind < 0.4;
  if (kind < 0.4) return levels[rng() % std::size(levels)];
  if (kind < 0.7) return unit(rng);
  if (kind < 0.85) return std::pow(10.0, -12 * unit(rng));
  return 1 - std::pow(10.0, -1 - 11 * unit(rng));
}

// Totals small, log-spread up to the largest the checks take, or next to
// it; successes anywhere, or at 0, 1, n - 1 or n.
void RandomCounts(std::mt19937_64& rng, std::int64_t& s, std::int64_t& f) {
  std::uniform_real_distribution<double> unit(0, 1);
  const double kind = unit(rng);
  std::int64_t n;
  if (kind < 0.3) {
    n = 1 + static_cast<std::int64_t>(rng() % 200);
  } else if (kind < 0.9) {
    n = static_cast<std::int64_t>(std::exp(unit(rng) * std::log(2147483646.0)));
  } else {
    n = 2147483646 - static_cast<std::int64_t>(rng() % 1000);
  }
  n = std::max<std::int64_t>(n, 1);
  switch (rng() % 8) {
    case 0: s = 0; break;
    case 1: s = n; break;
    case 2: s = std::min<std::int64_t>(1, n); break;
    case 3: s = n - std::min<std::int64_t>(1, n); break;
    default: s = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n + 1));
  }
  f = n - s;
}

void ExpectSame(const IntervalResult& actual, const IntervalResult& expected,
                const IntervalInputs& in) {
  EXPECT_EQ(actual.Lower, expected.Lower) << Describe(in);
  EXPECT_EQ(actual.Upper, expected.Upper) << Describe(in);
  EXPECT_EQ(actual.PointEstimate, expected.PointEstimate) << Describe(in);
}

// Random Wald, Agresti-Coull and Wilson intervals without ties: where the
// grid gives the limits they are the engine's and the plain computation's,
// and at the usual level it gives them for nearly every count. (Near a
// level of 1 the engine's own bracket spans many cells, and Wilson's
// corrected centre leaves [0, 1] at x0 = n: there the grid declines.)
TEST(NormalGrid, RandomCountsAndLevelsGiveThePlainLimits) {
  std::mt19937_64 rng(20261218);
  const std::int64_t cases = FromEnvironment("KORVANE_MANY_INTERVALS_CASES", 200000);
  const std::int64_t plainEvery = FromEnvironment("KORVANE_MANY_INTERVALS_PLAIN_EVERY", 50);
  // Levels in blocks, every fourth at 0.95: the quantiles of a level are
  // searched once a block.
  constexpr std::int64_t kBlock = 500;
  std::int64_t applicable = 0, decided = 0, usual = 0, usualDecided = 0, plain = 0;
  long double level = 0.95L;
  for (std::int64_t i = 0; i < cases; ++i) {
    if (i % kBlock == 0) level = i % (4 * kBlock) == 0 ? 0.95L : RandomLevel(rng);
    const MethodItem method = kNormalMethods[rng() % 3];
    std::int64_t s = 0, f = 0;
    RandomCounts(rng, s, f);
    const bool correction = rng() % 4 == 0;
    const IntervalInputs in = Inputs(method, s, f, 0, level, correction);
    const NormalGrid grid(in);
    if (!grid.Applies()) continue;
    ++applicable;
    const bool isUsual = level == 0.95L && !correction;
    usual += isUsual;
    IntervalResult result;
    if (!grid.Limits(s, f, result.Lower, result.Upper)) continue;
    ++decided;
    usualDecided += isUsual;
    const IntervalResult engine = ComputeInterval(in);
    EXPECT_EQ(result.Lower, engine.Lower) << Describe(in);
    EXPECT_EQ(result.Upper, engine.Upper) << Describe(in);
    if (decided % plainEvery == 0) {
      ++plain;
      const IntervalResult reference = reference::ComputeInterval(in);
      EXPECT_EQ(result.Lower, reference.Lower) << Describe(in);
      EXPECT_EQ(result.Upper, reference.Upper) << Describe(in);
    }
    if (HasFailure()) break;
  }
  std::printf("the grid took %lld of %lld cases; %lld compared with the plain computation\n",
              static_cast<long long>(decided), static_cast<long long>(applicable),
              static_cast<long long>(plain));
  EXPECT_GT(applicable, cases / 2);
  // At 0.95 without the correction, only an end within about 1e-10 of a
  // midpoint is left to the engine.
  EXPECT_GE(usual, cases / 8);
  EXPECT_GE(usualDecided, usual - usual / 1000);
}

// The grid's ends lie where it says: within 1e-13 (1 + |p|) of the
// engine's closed-form bracket before widening, so that its margin holds
// the engine's widened ends.
TEST(NormalGrid, EndsLieWithinTheirStatedDistanceOfTheEnginesBracket) {
  std::mt19937_64 rng(17);
  long double level = 0.95L;
  for (int i = 0; i < 20000; ++i) {
    if (i % 500 == 0) level = RandomLevel(rng);
    const MethodItem method = kNormalMethods[rng() % 3];
    std::int64_t s = 0, f = 0;
    RandomCounts(rng, s, f);
    const IntervalInputs in = Inputs(method, s, f, 0, level, rng() % 4 == 0);
    const NormalGrid grid(in);
    const interval::MethodConstants k = interval::ConstantsFor(in);
    for (const std::int64_t x0 : {s, f}) {
      double low = 0, high = 0;
      if (!grid.Ends(static_cast<double>(x0), static_cast<double>(s + f), low, high)) continue;
      const interval::Bracket bracket = interval::ClosedFormBracket(k, x0, k.a, k.b);
      const long double widen = interval::kNormalQuantileWiden;
      // Constant Wald tails give the engine's ends exactly, unwidened.
      const bool exact = method == MethodItem::StandardWald && (x0 == 0 || x0 == s + f);
      const long double below = exact ? bracket.below : bracket.below + widen * (std::fabs(bracket.below) + 1e-3L);
      const long double above = exact ? bracket.above : bracket.above - widen * (std::fabs(bracket.above) + 1e-3L);
      EXPECT_LE(std::fabs(below - low), 1e-13L * (1 + std::fabs(low))) << Describe(in) << " x0 " << x0;
      EXPECT_LE(std::fabs(above - high), 1e-13L * (1 + std::fabs(high))) << Describe(in) << " x0 " << x0;
      EXPECT_GE(bracket.below, low - interval::kNormalGridMargin * (1 + std::fabs(low)));
      EXPECT_LE(bracket.above, high + interval::kNormalGridMargin * (1 + std::fabs(high)));
    }
    if (HasFailure()) break;
  }
}

// The column's loops give what Limits gives element by element, with the
// engine's point estimate, declining (NaN) exactly where it declines, and
// for counts that are not plain whole counts without ties.
TEST(NormalGrid, TheColumnGivesWhatEachElementGives) {
  std::mt19937_64 rng(23);
  constexpr std::size_t kCount = 303;  // not a multiple of the vector loops' lanes
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Counts the column refuses, put in place of random ones now and then.
  const double kRefused[][3] = {{-1, 5, 0}, {2.5, 3, 0}, {3, 2.5, 0}, {3, 4, 1}, {kNaN, 2, 0}, {2, kNaN, 0},
                                {0, 0, 0},  {4, 5, kNaN}, {2147483648.0, 1, 0},
                                {2147483000.0, 647, 0}, {1e300, 1, 0}, {-0.0, -0.0, 0}};
  int decided = 0, refused = 0;
  for (int round = 0; round < 120; ++round) {
    const MethodItem method = kNormalMethods[round % 3];
    const IntervalInputs in = Inputs(method, 0, 1, 0, round % 2 == 0 ? 0.95L : RandomLevel(rng),
                                     round % 4 == 1);
    const bool bothCounts = round % 5 == 2;
    const NormalGrid grid(in);
    std::vector<double> s(kCount), f(kCount), t(kCount, 0), lower(kCount), upper(kCount),
        point(kCount);
    std::vector<bool> plain(kCount, true);
    const bool noTies = round % 3 == 0;  // ties given as null: all 0
    for (std::size_t i = 0; i < kCount; ++i) {
      std::int64_t a = 0, b = 0;
      RandomCounts(rng, a, b);
      s[i] = static_cast<double>(a);
      f[i] = static_cast<double>(b);
      if (rng() % 8 == 0) {
        const auto& r = kRefused[rng() % std::size(kRefused)];
        s[i] = r[0], f[i] = r[1], t[i] = noTies ? 0 : r[2];
        plain[i] = false;
        // Rows whose only fault is their ties are plain without them.
        if (noTies && (r[2] != 0 || std::isnan(r[2]))) plain[i] = true;
      }
      if (bothCounts && (s[i] == 0 || f[i] == 0)) plain[i] = false;
    }
    const bool every = grid.Column(s.data(), f.data(), noTies ? nullptr : t.data(), kCount,
                                   bothCounts, lower.data(), upper.data(), point.data());
    bool all = true;
    for (std::size_t i = 0; i < kCount; ++i) {
      double low = 0, high = 0;
      const bool one = plain[i] &&
                       grid.Limits(static_cast<std::int64_t>(s[i]),
                                   static_cast<std::int64_t>(f[i]), low, high) &&
                       !(low > high);
      all &= one;
      ASSERT_EQ(one, !std::isnan(lower[i])) << Describe(in) << " S=" << s[i] << " F=" << f[i]
                                           << " T=" << t[i];
      if (!plain[i]) ++refused;
      if (!one) continue;
      ++decided;
      EXPECT_EQ(lower[i], low) << Describe(in) << " S=" << s[i] << " F=" << f[i];
      EXPECT_EQ(upper[i], high) << Describe(in) << " S=" << s[i] << " F=" << f[i];
      const auto a = static_cast<std::int64_t>(s[i]), b = static_cast<std::int64_t>(f[i]);
      EXPECT_EQ(point[i],
                static_cast<double>(interval::SameSettings::PointEstimate(a, 0, a + b)));
    }
    EXPECT_EQ(every, all);
    // The same in runs of one (the loop without vector registers) and of
    // seven (where the processor has them, the widest loop does none, the
    // four-lane one four and the scalar one three).
    for (const std::size_t run : {1, 7}) {
      std::vector<double> low(run), high(run), middle(run);
      for (std::size_t from = 0; from + run <= kCount; from += run) {
        grid.Column(&s[from], &f[from], noTies ? nullptr : &t[from], run, bothCounts, low.data(),
                    high.data(), middle.data());
        for (std::size_t k = 0; k < run; ++k) {
          const std::size_t i = from + k;
          ASSERT_EQ(std::isnan(low[k]), std::isnan(lower[i]))
              << Describe(in) << " S=" << s[i] << " F=" << f[i] << " run " << run;
          if (!std::isnan(low[k])) {
            EXPECT_TRUE(low[k] == lower[i] && high[k] == upper[i] && middle[k] == point[i])
                << Describe(in) << " S=" << s[i] << " F=" << f[i] << " run " << run;
          }
        }
      }
    }
  }
  EXPECT_GT(decided, 120 * 303 / 2);
  EXPECT_GT(refused, 120 * 303 / 10);
}

// Levels aimed so that a pass's crossing falls on a bisection midpoint
// (nudged a few units in the last place either way): the grid must leave
// every such pass to the engine, or give its limits.
TEST(NormalGrid, CrossingsOnAMidpointAreLeftToTheEngine) {
  std::mt19937_64 rng(5);
  int aimed = 0;
  for (int i = 0; i < 600; ++i) {
    // Not Agresti-Coull, whose tail moves with the level through z.
    const MethodItem method = rng() % 2 == 0 ? MethodItem::StandardWald : MethodItem::Wilson;
    std::int64_t s = 0, f = 0;
    RandomCounts(rng, s, f);
    IntervalInputs in = Inputs(method, s, f, 0, 0.95L, rng() % 4 == 0);
    const IntervalResult start = reference::ComputeInterval(in);
    const int pass = 1 + static_cast<int>(rng() % 2);
    const long double limit = pass == 1 ? start.Upper : 1 - start.Lower;
    // The midpoint just below the limit: a multiple of 2^-20.
    const long double midpoint = limit - 1.0L / 2097152;
    if (!(midpoint > 0.01L && midpoint < 0.99L)) continue;
    long double level = 1 - 2 * reference::PassTailAverage(in, pass, midpoint);
    if (!(level > 0.5L && level < 0.999999L)) continue;
    const int nudge = static_cast<int>(rng() % 7) - 3;
    for (int k = 0; k < std::abs(nudge); ++k)
      level = std::nextafter(static_cast<double>(level), nudge > 0 ? 1.0 : 0.0);
    in.ConfidenceLevel = static_cast<double>(level);
    ++aimed;
    const NormalGrid grid(in);
    IntervalResult result;
    if (grid.Limits(s, f, result.Lower, result.Upper)) {
      const IntervalResult plain = reference::ComputeInterval(in);
      EXPECT_EQ(result.Lower, plain.Lower) << Describe(in);
      EXPECT_EQ(result.Upper, plain.Upper) << Describe(in);
      ADD_FAILURE() << "a crossing on a midpoint was decided by the grid: " << Describe(in);
    }
  }
  EXPECT_GE(aimed, 200);
}

// The point estimate in double is the engine's rounded to double: for every
// count of every total below 2^11, where it divides in double, and for
// random totals above, where it divides in long double. Above 2^11 the
// division in double alone would differ now and then (about once in 4,000
// quotients), which the draw must meet.
TEST(PointWithoutTies, IsTheEnginesEstimateRoundedToDouble) {
  auto engine = [](std::int64_t s, std::int64_t n) {
    return static_cast<double>(interval::SameSettings::PointEstimate(s, 0, n));
  };
  for (std::int64_t n = 1; n < 2048; ++n)
    for (std::int64_t s = 0; s <= n; ++s)
      ASSERT_EQ(interval::PointWithoutTies(static_cast<double>(s), static_cast<double>(n)),
                engine(s, n))
          << s << " of " << n;
  std::mt19937_64 rng(29);
  int doubleAloneDiffers = 0;
  for (int k = 0; k < 200000; ++k) {
    // Totals spread over the scales from 2^11 to 2^31.
    const std::uint64_t span = (std::uint64_t{1} << (12 + rng() % 19)) - 2048 - 1;
    const auto n = static_cast<std::int64_t>(2048 + rng() % span);
    const auto s = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n + 1));
    const double expected = engine(s, n);
    ASSERT_EQ(interval::PointWithoutTies(static_cast<double>(s), static_cast<double>(n)), expected)
        << s << " of " << n;
    if (static_cast<double>(s) / static_cast<double>(n) != expected) ++doubleAloneDiffers;
  }
  EXPECT_GT(doubleAloneDiffers, 0);
}

// Every method through SameSettings, with counts that repeat (the passes
// come back from memory), a few ties, one-sided targets, and many ties (the
// engine's two threads): the engine's results; and the same from two
// threads at once.
TEST(SameSettings, EveryMethodGivesTheEnginesResults) {
  std::mt19937_64 rng(11);
  int compared = 0;
  for (int m = 0; m < MethodCount; ++m) {
    const auto method = static_cast<MethodItem>(m);
    for (const long double level : {0.95L, 0.8L}) {
      for (const bool oneSided : {false, true}) {
        IntervalInputs settings = Inputs(method, 0, 0, 0, level, m % 2 == 0);
        settings.ContinuityCorrection = settings.ContinuityCorrection && MethodAt(m).CorrectionApplies;
        settings.NominalSuccesses = 40;
        settings.NominalSampleSize = 100;
        settings.C1 = 0.25L;
        settings.C2 = 0.05L;
        settings.C3 = 0.4L;
        settings.PriorA = 0.3L;
        settings.PriorB = 2;
        if (oneSided) settings.TailTarget = 1 - level;
        const SameSettings many(settings, 5000);
        std::vector<IntervalInputs> cases;
        for (int i = 0; i < 300; ++i) {
          IntervalInputs in = settings;
          in.Successes = static_cast<std::int64_t>(rng() % 25);
          in.Failures = static_cast<std::int64_t>(rng() % 25);
          static constexpr std::int64_t ties[] = {0, 0, 0, 1, 4};
          in.Ties = ties[rng() % 5];
          if (!reference::Accepted(in, m)) continue;
          cases.push_back(in);
        }
        IntervalInputs many_ties = settings;
        many_ties.Successes = 3;
        many_ties.Failures = 5;
        many_ties.Ties = 2100;
        cases.push_back(many_ties);
        std::vector<IntervalResult> expected;
        for (const IntervalInputs& in : cases) expected.push_back(ComputeInterval(in));
        auto run = [&](std::vector<IntervalResult>& out) {
          for (const IntervalInputs& in : cases)
            out.push_back(many.Compute(in.Successes, in.Failures, in.Ties));
        };
        std::vector<IntervalResult> first, second, third;
        run(first);
        std::thread other([&] { run(second); });
        run(third);
        other.join();
        for (std::size_t i = 0; i < cases.size(); ++i) {
          ExpectSame(first[i], expected[i], cases[i]);
          ExpectSame(second[i], expected[i], cases[i]);
          ExpectSame(third[i], expected[i], cases[i]);
          ++compared;
        }
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GE(compared, 12 * 4 * 250);
}

// A thread's memory of passes grows while a column runs (from 2^10
// entries) and keeps what it holds: 3,000 passes asked for (the memory
// grows after the first 1,024), then all asked for again, give the
// engine's limits each time.
TEST(SameSettings, PassesRememberedBeforeTheMemoryGrowsComeBackRight) {
  IntervalInputs settings = Inputs(MethodItem::ClopperPearson, 0, 0, 0, 0.95L, false);
  const SameSettings many(settings, 1 << 20);
  std::vector<IntervalInputs> cases;
  for (std::int64_t s = 0; s < 60; ++s)
    for (std::int64_t f = 1; f <= 25; ++f) {
      IntervalInputs in = settings;
      in.Successes = s;
      in.Failures = f;
      cases.push_back(in);
    }
  std::vector<IntervalResult> expected;
  for (const IntervalInputs& in : cases) expected.push_back(ComputeInterval(in));
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < cases.size(); ++i)
      ExpectSame(many.Compute(cases[i].Successes, cases[i].Failures, 0), expected[i], cases[i]);
}

}  // namespace
}  // namespace korvane
