#include "compute/ManyIntervals.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace korvane::interval {

NormalGrid::NormalGrid(const IntervalInputs& settings) {
  const long double code = settings.MethodCode;
  if (code != 6 && code != 8 && code != 9) return;
  IntervalInputs probe = settings;
  probe.Successes = 0;
  probe.Failures = 1;
  probe.Ties = 0;
  const MethodConstants k = ConstantsFor(probe);
  const NormalBracketDistances z = NormalBracketQuantiles(k.t);
  if (!(std::isfinite(z.below) && std::isfinite(z.above) && z.below > 0 && z.below < z.above))
    return;
  z_[0] = z.below;
  z_[1] = z.above;
  score_ = code == 9;
  correction_ = settings.ContinuityCorrection;
  if (code == 8) {
    // The engine's shift is z^2 / 2 and its divisor n + z^2, the same
    // rounded z^2 in both.
    shift_ = static_cast<double>(k.u);
    added_ = static_cast<double>(2 * k.u);
  }
  applies_ = true;
}

/* Ends: the two ends of the engine's bracket as solutions in double.
 *
 * Wald and Agresti-Coull: p = e + w + sqrt(e (1 - e) / v) z with
 * e = (x0 + u) / v; where e (1 - e) is 0 the engine's bracket is [0, 0]
 * (e = 0) or [1, 1] (e = 1), the first or the last cell. Wilson:
 * p = (c + z^2/2n + z sqrt(c (1 - c) / n + z^2/4n^2)) / (1 + z^2/n),
 * c = x0/n + A; with the correction and x0 = n, c exceeds 1 and the engine
 * has no closed form.
 */
bool NormalGrid::Ends(double x0, double n, double& low, double& high) const {
  return applies_ && Ends(x0, TotalOf(n), low, high);
}

bool NormalGrid::Limits(std::int64_t successes, std::int64_t failures, long double& lower,
                        long double& upper) const {
  double low = 0, high = 0;
  if (!Limits(successes, failures, low, high)) return false;
  lower = low;
  upper = high;
  return true;
}

// The block's loops read like Ends and Cell, and give the same values
// (the same operations in the same order, each rounded as IEEE arithmetic
// rounds it), with selects in place of branches. Without errno for sqrt,
// whose arguments are never negative here, the loops need no call.
void NormalGrid::Limits(const double* successes,
                                                                   const double* failures,
                                                                   std::size_t count,
                                                                   double* lower,
                                                                   double* upper) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!applies_) {
    std::fill(lower, lower + count, kNaN);
    return;
  }
  // The cell of a pass's ends, or -1.
  auto cell = [](double low, double high, bool valid) {
    const double lowEdge = low - kNormalGridMargin * (1 + std::fabs(low));
    const double highEdge = high + kNormalGridMargin * (1 + std::fabs(high));
    // Finite edges, both in [0, 2^20) after clamping: the truncations are
    // the floors. (NaN fails the first test.)
    const double lowScaled = std::min(std::max(lowEdge * grid::kCells, 0.0), double{grid::kLastCell});
    const double highScaled = std::min(std::max(highEdge * grid::kCells, 0.0), double{grid::kLastCell});
    const bool finite = std::fabs(lowEdge) <= 1e300 && std::fabs(highEdge) <= 1e300;
    const int lowCell = static_cast<int>(finite ? lowScaled : 0.0);
    const int highCell = static_cast<int>(finite ? highScaled : 0.0);
    return valid && finite && lowCell == highCell ? lowCell : -1;
  };
  const double z0 = z_[0], z1 = z_[1];
  if (score_) {
    for (std::size_t i = 0; i < count; ++i) {
      const double n = successes[i] + failures[i];
      const double perN = 1 / n;
      const double z2n0 = z0 * z0 * perN, z2n1 = z1 * z1 * perN;
      const double perDivisor0 = 1 / (1 + z2n0), perDivisor1 = 1 / (1 + z2n1);
      int cells[2];
      for (int pass = 0; pass < 2; ++pass) {
        const double x0 = pass == 0 ? successes[i] : failures[i];
        const double c = (correction_ ? x0 + 0.5 : x0) * perN;
        const double spread = c * (1 - c) * perN;
        const double low =
            (c + z2n0 / 2 + z0 * std::sqrt(std::max(spread + z2n0 * perN / 4, 0.0))) * perDivisor0;
        const double high =
            (c + z2n1 / 2 + z1 * std::sqrt(std::max(spread + z2n1 * perN / 4, 0.0))) * perDivisor1;
        cells[pass] = cell(low, high, !(correction_ && x0 == n));
      }
      const bool decided = cells[0] >= 0 && cells[1] >= 0;
      upper[i] = grid::MiddleOf(cells[0]);
      lower[i] = decided ? 1 - grid::MiddleOf(cells[1]) : kNaN;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double n = successes[i] + failures[i];
    const double perN = 1 / n;
    const double perV = 1 / (n + added_);
    int cells[2];
    for (int pass = 0; pass < 2; ++pass) {
      const double x0 = pass == 0 ? successes[i] : failures[i];
      const double e = (x0 + shift_) * perV;
      const double r = e * (1 - e);
      const double centre = correction_ ? e + 0.5 * perN : e;
      const double spread = std::sqrt(std::max(r * perV, 0.0));
      // A constant tail (Wald at x0 = 0 or n): the engine's [0, 0] or [1, 1].
      const bool constant = shift_ == 0 && (x0 == 0 || x0 == n);
      const double fixed = x0 == 0 ? 0.0 : 1.0;
      const double low = constant ? fixed : centre + spread * z0;
      const double high = constant ? fixed : centre + spread * z1;
      cells[pass] = cell(low, high, constant || (r > 0 && e < 1));
    }
    const bool decided = cells[0] >= 0 && cells[1] >= 0;
    upper[i] = grid::MiddleOf(cells[0]);
    lower[i] = decided ? 1 - grid::MiddleOf(cells[1]) : kNaN;
  }
}

namespace {

std::atomic<std::uint64_t> gNextOwner{1};

// One remembered pass: its count, total and ties, and the limit's cell.
struct PassEntry {
  std::uint64_t counts = 0;  // x0 + 2^32 n
  std::uint32_t ties = 0;    // the top bit: the failures' pass of unequal priors
  std::int32_t cell = -1;    // -1: empty
};

// Each thread's memory of passes, for one SameSettings at a time: buckets
// of four entries (a cache line), each pass in the bucket its hash picks,
// a full bucket giving up its entries in turn.
constexpr int kWays = 4;
struct PassMemo {
  std::uint64_t owner = 0;
  std::vector<PassEntry> entries;  // kWays per bucket
  std::vector<std::uint8_t> nextOut;  // per bucket, the entry to give up next
};

constexpr int kLargestSlotBits = 14;  // 2^14 buckets: 1 MiB a thread

}  // namespace

SameSettings::SameSettings(const IntervalInputs& settings, std::int64_t expected)
    : settings_(settings), grid_(settings), id_(gNextOwner.fetch_add(1)), slotBits_(0) {
  // The tailored Wald form's shift depends on the successes, not only on
  // the total: its passes are not functions of the pass's own counts.
  if (settings.MethodCode == 7 || expected < 64) return;
  slotBits_ = 4;
  while (slotBits_ < kLargestSlotBits && (std::int64_t{kWays} << slotBits_) < expected) ++slotBits_;
}

long double SameSettings::Pass(std::int64_t x0, std::int64_t ties, std::int64_t n,
                               bool failuresPass, const MethodConstants& k) const {
  const long double a = failuresPass ? k.b : k.a;
  const long double b = failuresPass ? k.a : k.b;
  thread_local PassMemo memo;
  if (memo.owner != id_) {
    memo.owner = id_;
    memo.entries.assign(std::size_t{kWays} << slotBits_, PassEntry{});
    memo.nextOut.assign(std::size_t{1} << slotBits_, 0);
  }
  const std::uint64_t counts = static_cast<std::uint64_t>(x0) | static_cast<std::uint64_t>(n) << 32;
  const std::uint32_t tieKey =
      static_cast<std::uint32_t>(ties) | (failuresPass && a != b ? std::uint32_t{1} << 31 : 0);
  const std::uint64_t hash = (counts ^ (std::uint64_t{tieKey} << 17)) * 0x9E3779B97F4A7C15ULL;
  const auto bucket = static_cast<std::size_t>(hash >> (64 - slotBits_));
  PassEntry* entries = &memo.entries[bucket * kWays];
  for (int way = 0; way < kWays; ++way) {
    const PassEntry& entry = entries[way];
    if (entry.cell >= 0 && entry.counts == counts && entry.ties == tieKey)
      return grid::MiddleOf(entry.cell);
  }
  const long double p = BisectPass(k, x0, ties, a, b, EngineTuning{});
  // Every limit of the bisection is an odd multiple of 2^-21.
  std::uint8_t& out = memo.nextOut[bucket];
  entries[out] = {counts, tieKey, static_cast<std::int32_t>((p / grid::kHalfCell - 1) / 2)};
  out = static_cast<std::uint8_t>((out + 1) % kWays);
  return p;
}

IntervalResult SameSettings::Compute(std::int64_t successes, std::int64_t failures,
                                     std::int64_t ties) const {
  IntervalResult result;
  if (ties == 0 && grid_.Limits(successes, failures, result.Lower, result.Upper)) {
    result.PointEstimate = PointEstimate(successes, ties, successes + failures);
    return result;
  }
  return FromEngine(successes, failures, ties);
}

IntervalResult SameSettings::FromEngine(std::int64_t successes, std::int64_t failures,
                                        std::int64_t ties) const {
  IntervalResult result;
  const std::int64_t total = successes + failures + ties;
  IntervalInputs in = settings_;
  in.Successes = successes;
  in.Failures = failures;
  in.Ties = ties;
  // Passes with many ties run on two threads in the engine, and are too
  // long for remembering to matter.
  if (slotBits_ == 0 || ties >= EngineTuning{}.parallelFromTies) return ComputeInterval(in);
  const MethodConstants k = ConstantsFor(in);
  result.Upper = Pass(successes, ties, total, false, k);
  result.Lower = 1 - Pass(failures, ties, total, true, k);
  result.PointEstimate = PointEstimate(successes, ties, total);
  return result;
}

}  // namespace korvane::interval
