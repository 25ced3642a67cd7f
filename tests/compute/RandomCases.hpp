// Random cases of the engine's comparison with the plain computation,
// shared by bench/compare_engine (run by hand, many cases) and the check
// compute_redecide (a short draw under KORVANE_REDECIDE): a method, counts
// (often without ties, sometimes large), a level (a short decimal, or a
// random long double with all 64 bits), the continuity correction and the
// tailored constants; and the aiming of a case's tail target at the plain
// tie average at a bisection midpoint, where the decision is closest.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "ReferenceInterval.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"

namespace korvane::cases {

inline std::int64_t Count(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0: return static_cast<std::int64_t>(rng() % 4);
    case 1: return static_cast<std::int64_t>(rng() % 1000000);
    case 2: return static_cast<std::int64_t>(rng() % 20000);
    default: return static_cast<std::int64_t>(rng() % 300);
  }
}

inline std::int64_t Ties(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0: case 1: case 2: case 3: return 0;
    case 4: return static_cast<std::int64_t>(rng() % 3);
    case 5: return static_cast<std::int64_t>(rng() % 300);
    default: return static_cast<std::int64_t>(rng() % 40);
  }
}

inline long double Level(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  static const long double typed[] = {0.95L, 0.9L, 0.99L, 0.5L, 0.999L, 0.8L, 0.999999L, 0.01L};
  switch (rng() % 4) {
    case 0: return typed[rng() % 8];
    case 1: {  // every bit of the significand random
      long double level;
      do {
        level = std::ldexp(static_cast<long double>(rng() | (std::uint64_t{1} << 63)), -64);
      } while (!(level > 0 && level < 1));
      return level;
    }
    case 2: return 1 - std::pow(10.0L, -static_cast<long double>(12 * unit(rng)));
    default: return static_cast<long double>(unit(rng));
  }
}

inline IntervalInputs Draw(std::mt19937_64& rng, int& method) {
  std::uniform_real_distribution<double> unit(0, 1);
  for (;;) {
    method = static_cast<int>(rng() % MethodCount);
    IntervalInputs in;
    in.Successes = Count(rng);
    in.Failures = Count(rng);
    if (in.Successes + in.Failures > 300000 && rng() % 2 == 0) {
      in.Ties = static_cast<std::int64_t>(rng() % 3);
    } else if (in.Successes + in.Failures > 30000) {
      in.Ties = static_cast<std::int64_t>(rng() % 40);
    } else {
      in.Ties = Ties(rng);
    }
    in.ConfidenceLevel = Level(rng);
    in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
    in.ContinuityCorrection = rng() % 2 == 0;
    in.NominalSuccesses = static_cast<long double>(in.Successes) +
                          static_cast<long double>(4 * unit(rng));
    in.NominalSampleSize = static_cast<long double>(in.Failures + in.Ties) + in.NominalSuccesses +
                           static_cast<long double>(6 * unit(rng));
    in.C1 = static_cast<long double>(0.05 * unit(rng));
    in.C2 = static_cast<long double>(0.05 * unit(rng));
    in.C3 = static_cast<long double>(unit(rng));
    in.PriorA = rng() % 8 == 0 ? 0 : static_cast<long double>(4 * unit(rng));
    in.PriorB = rng() % 8 == 0 ? 0 : static_cast<long double>(4 * unit(rng));
    if (reference::Accepted(in, method)) return in;
  }
}

// Moves the level so that the tail target is the plain tie average at a
// midpoint of the bisection grid near the limit, then nudges it by up to
// four units in the last place either way. Wide (the draws other than
// "mixed"): midpoints 12 to 20 steps deep, and half the time the target
// moved by 10^-12 to 10^-8 instead, the size of the engine's margins, so
// that an estimate farther from the plain average than its stated distance
// shows.
inline void AimAtMidpoint(std::mt19937_64& rng, IntervalInputs& in, bool wide = false) {
  const IntervalResult plain = reference::ComputeInterval(in);
  const int pass = rng() % 2 == 0 ? 1 : 2;
  const long double limit = pass == 1 ? plain.Upper : 1 - plain.Lower;
  const int depth = wide ? 12 + static_cast<int>(rng() % 9) : 1 + static_cast<int>(rng() % 20);
  const long double cell = std::ldexp(1.0L, -depth);
  long double m = (std::floor(limit / cell) + 0.5L) * cell;
  if (!(m > 0 && m < 1)) return;
  long double q = reference::PassTailAverage(in, pass, m);
  if (!(q > 0 && q < 0.5L)) return;
  if (wide && rng() % 2 == 0) {
    std::uniform_real_distribution<double> unit(0, 1);
    const long double shift = std::pow(10.0L, -8 - 4 * static_cast<long double>(unit(rng)));
    q += rng() % 2 == 0 ? shift : -shift;
    if (!(q > 0 && q < 0.5L)) return;
    in.ConfidenceLevel = 1 - 2 * q;
    return;
  }
  long double level = 1 - 2 * q;
  const int nudge = static_cast<int>(rng() % 9) - 4;
  for (int i = 0; i < std::abs(nudge); ++i) level = std::nextafter(level, nudge > 0 ? 1.0L : 0.0L);
  if (level > 0 && level < 1) in.ConfidenceLevel = level;
}

}  // namespace korvane::cases
