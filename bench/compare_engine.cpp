// The randomised comparison of the production engine with the plain
// computation (tests/compute/ReferenceInterval.hpp), run by hand:
//
//   compare_engine COUNT SEED [THREADS [DRAW]]
//
// Every case draws a method, counts (often without ties, sometimes large),
// a level (a short decimal, or a random long double with all 64 bits), the
// continuity correction and the tailored constants. One case in four puts
// the tail target on the plain tie average at a bisection midpoint of its
// pass, moved by a few units in the last place: the decision there is as
// close as it can be. Prints each case that differs in any bit, and the
// totals; the exit status is 1 when any differs.
//
// DRAW chooses where the cases come from: "mixed" (the default, as above),
// "ties" (64 to 5000 ties, one case in a hundred up to 20000, and counts of
// 0, 1 or 2 on one side or both half the time), "large" (totals from 10^7 up
// to the largest the Compute command takes, with at most 300 ties), or
// "edges" (levels within a few units in the last place of 0 or 1, weights C3
// of 0 and next to 1, priors down to 2^-60, nominal sample sizes up to
// 10^18). Outside "mixed" half the cases are aimed at a midpoint. The plain
// computation makes 2 x 20 x (T + 1) tail evaluations, so "ties" runs some
// seconds a case.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "distrib/distrib.hpp"
#include "RandomCases.hpp"
#include "ReferenceInterval.hpp"

namespace korvane {
namespace {

using cases::AimAtMidpoint;
using cases::Count;
using cases::Draw;
using cases::Level;

enum class DrawMode { Mixed, Ties, Large, Edges };

// Log-uniform whole number in [from, to].
std::int64_t LogUniform(std::mt19937_64& rng, double from, double to) {
  std::uniform_real_distribution<double> unit(0, 1);
  return static_cast<std::int64_t>(std::floor(from * std::pow(to / from, unit(rng))));
}

// A count of 0, 1 or 2, or one of Count's.
std::int64_t SmallOrCount(std::mt19937_64& rng) {
  return rng() % 2 == 0 ? static_cast<std::int64_t>(rng() % 3) : Count(rng);
}

// Levels next to 0 and 1, typed and random ones.
long double EdgeLevel(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  switch (rng() % 6) {
    case 0: return std::ldexp(1.0L, -1 - static_cast<int>(rng() % 16440));  // down to denormals
    case 1: return 1 - std::ldexp(1.0L, -1 - static_cast<int>(rng() % 64));
    case 2: return 1 - std::ldexp(static_cast<long double>(1 + rng() % 16), -64);
    case 3: return std::ldexp(static_cast<long double>(unit(rng)), -static_cast<int>(rng() % 40));
    case 4: return 1 - std::ldexp(static_cast<long double>(unit(rng)), -static_cast<int>(rng() % 60));
    default: return Level(rng);
  }
}


// Cases from the regimes Draw reaches rarely or never.
IntervalInputs DrawHard(std::mt19937_64& rng, DrawMode mode, int& method) {
  std::uniform_real_distribution<double> unit(0, 1);
  for (;;) {
    IntervalInputs in = Draw(rng, method);
    switch (mode) {
      case DrawMode::Ties:
        in.Successes = SmallOrCount(rng);
        in.Failures = SmallOrCount(rng);
        in.Ties = rng() % 100 == 0 ? LogUniform(rng, 5000, 20000) : LogUniform(rng, 64, 5000);
        break;
      case DrawMode::Large: {
        const std::int64_t total = LogUniform(rng, 1e7, 2147483646);
        in.Ties = rng() % 2 == 0 ? static_cast<std::int64_t>(rng() % 64)
                                 : static_cast<std::int64_t>(rng() % 301);
        const auto rest = static_cast<double>(total - in.Ties);
        const double share = rng() % 4 == 0 ? std::pow(unit(rng), 8) : unit(rng);
        in.Successes = static_cast<std::int64_t>(share * rest);
        in.Failures = total - in.Ties - in.Successes;
        if (rng() % 2 == 0) std::swap(in.Successes, in.Failures);
        break;
      }
      case DrawMode::Edges: {
        in.ConfidenceLevel = EdgeLevel(rng);
        const long double nearOne = 1 - std::ldexp(1.0L, -64);
        const long double c3[] = {0, nearOne, (1 - in.ConfidenceLevel) / 2, in.C3};
        in.C3 = c3[rng() % 4];
        const auto prior = [&](long double given) {
          switch (rng() % 4) {
            case 0: return std::ldexp(1.0L, -static_cast<int>(rng() % 61));
            case 1: return static_cast<long double>(unit(rng)) * 1e-3L;
            default: return given;
          }
        };
        in.PriorA = prior(in.PriorA);
        in.PriorB = prior(in.PriorB);
        if (rng() % 2 == 0) {
          const long double v = std::pow(10.0L, static_cast<long double>(6 + 12 * unit(rng)));
          const long double n =
              static_cast<long double>(in.Successes + in.Failures + in.Ties);
          in.NominalSuccesses = static_cast<long double>(in.Successes) +
                                std::floor(static_cast<long double>(unit(rng)) * (v - n));
          in.NominalSampleSize = in.NominalSuccesses + static_cast<long double>(in.Failures) +
                                 static_cast<long double>(in.Ties) +
                                 std::floor(static_cast<long double>(unit(rng)) *
                                            (v - in.NominalSuccesses));
        }
        break;
      }
      case DrawMode::Mixed:
        break;
    }
    if (in.ConfidenceLevel > 0 && in.ConfidenceLevel < 1 && reference::Accepted(in, method))
      return in;
  }
}



void Print(const char* what, int index, int method, const IntervalInputs& in,
           const IntervalResult& expected, const IntervalResult& actual) {
  std::printf("%s case %d method %d S=%lld F=%lld T=%lld level=%.21Lg cc=%d nom=%.21Lg,%.21Lg "
              "C=%.21Lg,%.21Lg,%.21Lg prior=%.21Lg,%.21Lg: plain %.21Lg %.21Lg, engine %.21Lg "
              "%.21Lg\n",
              what, index, method, static_cast<long long>(in.Successes),
              static_cast<long long>(in.Failures), static_cast<long long>(in.Ties),
              in.ConfidenceLevel, in.ContinuityCorrection ? 1 : 0, in.NominalSuccesses,
              in.NominalSampleSize, in.C1, in.C2, in.C3, in.PriorA, in.PriorB, expected.Lower,
              expected.Upper, actual.Lower, actual.Upper);
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
  using namespace korvane;
  const std::string draw = argc > 4 ? argv[4] : "mixed";
  DrawMode mode = DrawMode::Mixed;
  if (draw == "ties") mode = DrawMode::Ties;
  if (draw == "large") mode = DrawMode::Large;
  if (draw == "edges") mode = DrawMode::Edges;
  if (argc < 3 || (mode == DrawMode::Mixed && draw != "mixed")) {
    std::fprintf(stderr, "usage: compare_engine COUNT SEED [THREADS [mixed|ties|large|edges]]\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  const int threads = argc > 3 ? std::atoi(argv[3]) : 2;
  std::atomic<int> next{0}, differing{0}, aimed{0}, failed{0}, skipped{0};
  std::mutex printing;
  auto work = [&] {
    for (int i = next++; i < count; i = next++) {
      std::mt19937_64 rng(seed * 1000003 + static_cast<std::uint64_t>(i));
      int method = 0;
      IntervalInputs in = mode == DrawMode::Mixed ? Draw(rng, method) : DrawHard(rng, mode, method);
      try {
        if (rng() % (mode == DrawMode::Mixed ? 4 : 2) == 0) {
          AimAtMidpoint(rng, in, mode != DrawMode::Mixed);
          ++aimed;
        }
        // Agresti-Coull's z for a tail target within the tolerance of 0 is
        // solved from the tail, not by the plain quantile search.
        if (method == 1 && NearlyEqual(0, (1 - in.ConfidenceLevel) / 2)) {
          ++skipped;
          continue;
        }
        const IntervalResult expected = reference::ComputeInterval(in);
        const IntervalResult actual = ComputeInterval(in);
        if (actual.Lower != expected.Lower || actual.Upper != expected.Upper ||
            actual.PointEstimate != expected.PointEstimate) {
          ++differing;
          const std::lock_guard<std::mutex> lock(printing);
          Print("DIFFERS", i, method, in, expected, actual);
        }
      } catch (const std::exception& e) {
        // The plain computation raises where the library does (a normal
        // argument beyond its limit); the engine must raise there too.
        bool engineRaised = false;
        try {
          (void)ComputeInterval(in);
        } catch (const std::exception&) {
          engineRaised = true;
        }
        // And only there: an engine that raises alone differs too.
        bool plainRaised = false;
        if (engineRaised) {
          try {
            (void)reference::ComputeInterval(in);
          } catch (const std::exception&) {
            plainRaised = true;
          }
        }
        if (!engineRaised) {
          ++differing;
          const std::lock_guard<std::mutex> lock(printing);
          std::printf("RAISES ONLY IN PLAIN case %d: %s\n", i, e.what());
        } else if (!plainRaised) {
          ++differing;
          const std::lock_guard<std::mutex> lock(printing);
          Print("RAISES ONLY IN ENGINE", i, method, in, IntervalResult{}, IntervalResult{});
        }
        ++failed;
      }
      if ((i + 1) % 10000 == 0) {
        const std::lock_guard<std::mutex> lock(printing);
        std::fprintf(stderr, "%d cases\n", i + 1);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  std::printf("compared %d cases (seed %llu): %d aimed at a midpoint, %d raising in both, "
              "%d Agresti-Coull targets below the tolerance left out, %d differing\n",
              count - skipped.load(), static_cast<unsigned long long>(seed), aimed.load(),
              failed.load(), skipped.load(), differing.load());
  return differing.load() == 0 ? 0 : 1;
}
