#include "compute/ManyIntervals.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

namespace korvane::interval {

namespace {

// The bisection's grid: twenty steps leave a cell of width 2^-20 and take
// its middle, an odd multiple of 2^-21.
constexpr double kCells = 1048576.0;  // 2^20
constexpr int kLastCell = 1048575;
constexpr long double kHalfCell = 1.0L / 2097152;  // 2^-21

long double MiddleOf(int cell) { return static_cast<long double>(2 * cell + 1) * kHalfCell; }

// The cell whose closed interval [K, K + 1] 2^-20 holds x, the first and
// last cells taking everything beyond them.
double CellOf(double x) { return std::clamp(std::floor(x * kCells), 0.0, kCells - 1); }

}  // namespace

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
  zBelow_ = z.below;
  zAbove_ = z.above;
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
  if (!applies_) return false;
  if (score_) {
    if (correction_ && x0 == n) return false;
    const double c = correction_ ? (x0 + 0.5) / n : x0 / n;
    const double spread = c * (1 - c) / n;
    auto solve = [&](double z) {
      const double z2n = z * z / n;
      return (c + z2n / 2 + z * std::sqrt(spread + z2n / (4 * n))) / (1 + z2n);
    };
    low = solve(zBelow_);
    high = solve(zAbove_);
    return true;
  }
  if (shift_ == 0 && (x0 == 0 || x0 == n)) {
    low = high = x0 == 0 ? 0 : 1;
    return true;
  }
  const double v = n + added_;
  const double e = (x0 + shift_) / v;
  const double r = e * (1 - e);
  if (!(r > 0 && e < 1)) return false;
  const double centre = correction_ ? e + 0.5 / n : e;
  const double spread = std::sqrt(r / v);
  low = centre + spread * zBelow_;
  high = centre + spread * zAbove_;
  return true;
}

int NormalGrid::Cell(double x0, double n) const {
  double low = 0, high = 0;
  if (!Ends(x0, n, low, high)) return -1;
  const double lowEdge = low - kNormalGridMargin * (1 + std::fabs(low));
  const double highEdge = high + kNormalGridMargin * (1 + std::fabs(high));
  if (!(std::isfinite(lowEdge) && std::isfinite(highEdge))) return -1;
  const double cell = CellOf(lowEdge);
  return cell == CellOf(highEdge) ? static_cast<int>(cell) : -1;
}

bool NormalGrid::Limits(std::int64_t successes, std::int64_t failures, long double& lower,
                        long double& upper) const {
  if (!applies_) return false;
  const double n = static_cast<double>(successes + failures);
  const int up = Cell(static_cast<double>(successes), n);
  if (up < 0) return false;
  const int down = Cell(static_cast<double>(failures), n);
  if (down < 0) return false;
  upper = MiddleOf(up);
  lower = 1 - MiddleOf(down);
  return true;
}

namespace {

std::atomic<std::uint64_t> gNextOwner{1};

// One remembered pass: its count, total and ties, and the limit's cell.
struct PassEntry {
  std::uint64_t counts = 0;  // x0 + 2^32 n
  std::uint32_t ties = 0;    // the top bit: the failures' pass of unequal priors
  std::int32_t cell = -1;    // -1: empty
};

// Each thread's memory of passes, for one SameSettings at a time: a table
// of 2^bits entries, each pass in the one its hash picks, the last one
// there kept.
struct PassMemo {
  std::uint64_t owner = 0;
  std::vector<PassEntry> entries;
};

constexpr int kLargestSlotBits = 16;  // 1 MiB a thread

}  // namespace

SameSettings::SameSettings(const IntervalInputs& settings, std::int64_t expected)
    : settings_(settings), grid_(settings), id_(gNextOwner.fetch_add(1)), slotBits_(0) {
  // The tailored Wald form's shift depends on the successes, not only on
  // the total: its passes are not functions of the pass's own counts.
  if (settings.MethodCode == 7 || expected < 64) return;
  slotBits_ = 6;
  while (slotBits_ < kLargestSlotBits && (std::int64_t{1} << slotBits_) < expected) ++slotBits_;
}

long double SameSettings::Pass(std::int64_t x0, std::int64_t ties, std::int64_t n,
                               bool failuresPass, const MethodConstants& k) const {
  const long double a = failuresPass ? k.b : k.a;
  const long double b = failuresPass ? k.a : k.b;
  thread_local PassMemo memo;
  if (memo.owner != id_) {
    memo.owner = id_;
    memo.entries.assign(std::size_t{1} << slotBits_, PassEntry{});
  }
  const std::uint64_t counts = static_cast<std::uint64_t>(x0) | static_cast<std::uint64_t>(n) << 32;
  const std::uint32_t tieKey =
      static_cast<std::uint32_t>(ties) | (failuresPass && a != b ? std::uint32_t{1} << 31 : 0);
  const std::uint64_t hash = (counts ^ (std::uint64_t{tieKey} << 17)) * 0x9E3779B97F4A7C15ULL;
  PassEntry& entry = memo.entries[static_cast<std::size_t>(hash >> (64 - slotBits_))];
  if (entry.cell >= 0 && entry.counts == counts && entry.ties == tieKey)
    return MiddleOf(entry.cell);
  const long double p = BisectPass(k, x0, ties, a, b, EngineTuning{});
  // Every limit of the bisection is an odd multiple of 2^-21.
  entry = {counts, tieKey, static_cast<std::int32_t>((p / kHalfCell - 1) / 2)};
  return p;
}

IntervalResult SameSettings::Compute(std::int64_t successes, std::int64_t failures,
                                     std::int64_t ties) const {
  IntervalResult result;
  const std::int64_t total = successes + failures + ties;
  const long double n = static_cast<long double>(total);
  // As the engine forms it.
  auto point = [&] {
    return (static_cast<long double>(successes) + static_cast<long double>(ties) / 2) / n;
  };
  if (ties == 0 && grid_.Limits(successes, failures, result.Lower, result.Upper)) {
    result.PointEstimate = point();
    return result;
  }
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
  result.PointEstimate = point();
  return result;
}

}  // namespace korvane::interval
