// What the measuring programs of compute/Margins.hpp share: their command
// line (COUNT SEED), shapes drawn log-spread as the engine meets them, and
// the record of the largest error per decade of shape sum with the case
// that gave it, printed so that a worst case can be run again by itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace korvane::margins {

struct Options {
  long count;
  std::uint64_t seed;
};

inline Options ReadOptions(int argc, char** argv, long defaultCount) {
  Options options{defaultCount, 1};
  if (argc > 1) options.count = std::strtol(argv[1], nullptr, 10);
  if (argc > 2) options.seed = std::strtoull(argv[2], nullptr, 10);
  return options;
}

// 10^u with u uniform in [lo, hi]: shapes spread evenly over their digits.
inline long double LogSpread(std::mt19937_64& rng, double lo, double hi) {
  return std::pow(10.0L, static_cast<long double>(std::uniform_real_distribution<double>(lo, hi)(rng)));
}

// Two shapes adding up to at most 2^31 - 1 (the engine's largest), whole or
// half-whole as the counts and the priors 0, 1/2 and 1 make them: the sum
// log-spread from 1 to 2.1e9, the first shape's share log-spread too (a
// small shape beside a large one is where the library strays most).
inline void DrawShapes(std::mt19937_64& rng, long double& a, long double& b) {
  const long double sum = LogSpread(rng, 0, 9.33);
  const long double share = (rng() & 1) ? LogSpread(rng, -9.4, 0)
                                        : static_cast<long double>(std::uniform_real_distribution<double>(0.02, 0.98)(rng));
  a = std::max(0.5L, std::round(2 * sum * share) / 2);
  b = std::max(0.5L, std::round(2 * sum * (1 - share)) / 2);
  if (a + b > 2147483647.0L) b = 2147483647.0L - a;
}

// A point within six standard deviations of the beta distribution's mean,
// inside (0, 1).
inline long double DrawPoint(std::mt19937_64& rng, long double a, long double b) {
  const long double s = a + b;
  const long double mean = a / s, sd = std::sqrt(a * b / (s * s * (s + 1)));
  for (int tries = 0; tries < 100; ++tries) {
    const long double x = mean + sd * static_cast<long double>(std::uniform_real_distribution<double>(-6, 6)(rng));
    if (x > 0 && x < 1) return x;
  }
  return mean;
}

// The largest error, and its share of the bound, per decade of shape sum.
class Record {
 public:
  void Add(long double shapeSum, long double error, long double bound, const std::string& where) {
    const int decade = shapeSum < 1 ? 0 : static_cast<int>(std::floor(std::log10(shapeSum)));
    Row& row = rows_[decade];
    if (error > row.error) row.error = error;
    if (error / bound > row.share) {
      row.share = error / bound;
      row.where = where;
    }
    if (error / bound > worstShare_) {
      worstShare_ = error / bound;
      worstWhere_ = where;
    }
  }
  // Prints the table; the exit status is 1 where a bound was exceeded.
  int Print(const char* what) const {
    std::printf("%s\nshape sum   largest error   largest share of the bound   at\n", what);
    for (const auto& [decade, row] : rows_) {
      std::printf("1e%-2d..      %-15.3Lg %-28.3Lg %s\n", decade, row.error, row.share, row.where.c_str());
    }
    std::printf("largest share of the bound: %.3Lg (headroom %.2Lg times) at %s\n", worstShare_,
                worstShare_ > 0 ? 1 / worstShare_ : 0.0L, worstWhere_.c_str());
    return worstShare_ > 1 ? 1 : 0;
  }

 private:
  struct Row {
    long double error = 0, share = 0;
    std::string where;
  };
  std::map<int, Row> rows_;
  long double worstShare_ = 0;
  std::string worstWhere_;
};

inline std::string Case(long double a, long double b, long double x) {
  char text[160];
  std::snprintf(text, sizeof text, "a=%.1Lf b=%.1Lf x=%.21Lg", a, b, x);
  return text;
}

}  // namespace korvane::margins
