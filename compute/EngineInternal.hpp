// What the engine's files share and its header does not show: small index
// helpers and the page of cached log-gamma values. Not part of the engine's
// interface; included by compute/Engine*.cpp only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "compute/IntervalEngine.hpp"

namespace korvane::interval {

namespace internal {

// Entries per page of cached log-gamma values (about 2 MB a page).
inline constexpr std::int64_t kPageEntries = std::int64_t{1} << 16;

// First index in [lo, hi] at which pred fails, pred holding on a prefix;
// hi + 1 when it never fails.
template <typename Pred>
inline std::int64_t FirstFailing(std::int64_t lo, std::int64_t hi, Pred pred) {
  std::int64_t a = lo, b = hi + 1;
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    if (pred(mid)) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  return a;
}

// floor(x) clamped to [lo, hi]; NaN gives lo.
inline std::int64_t FloorIn(long double x, std::int64_t lo, std::int64_t hi) {
  x = std::floor(x);
  if (!(x > static_cast<long double>(lo))) return lo;
  if (x >= static_cast<long double>(hi)) return hi;
  return static_cast<std::int64_t>(x);
}

inline std::int64_t CeilIn(long double x, std::int64_t lo, std::int64_t hi) {
  x = std::ceil(x);
  if (!(x < static_cast<long double>(hi))) return hi;
  if (x <= static_cast<long double>(lo)) return lo;
  return static_cast<std::int64_t>(x);
}

}  // namespace internal

// A page holds no more entries than the pass has from its start on, and
// one allocation: the values, left unwritten until computed, and a byte
// per entry saying which are known, the only part cleared. A pass that
// looks at a few entries of many pages pays for little more than those.
struct PassAverage::LnGammaPage {
  explicit LnGammaPage(std::size_t entries)
      : size(entries), storage(new unsigned char[entries * (2 * sizeof(long double) + 1)]) {
    std::fill(Known(), Known() + entries, std::uint8_t{0});
  }
  long double* Values() { return reinterpret_cast<long double*>(storage.get()); }
  std::uint8_t* Known() { return storage.get() + 2 * size * sizeof(long double); }
  std::size_t size;
  std::unique_ptr<unsigned char[]> storage;  // new[] storage is aligned for long double
};

}  // namespace korvane::interval
