// The engine: the tie average of one pass (PassAverage) and what decides
// a step from it: the plain sum, the estimate, the plain sum only where the
// estimate is too near the target; AddRepeated for runs of equal terms.
#include "compute/IntervalEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

using namespace internal;

/* AddRepeated: count sequential additions of value to sum, each rounded to
 * nearest, as a loop would do them.
 *
 * While the sum stays inside one binade and the rounding of sum + value is
 * not a tie, every addition adds the same representable step (value rounded
 * to the binade's spacing), so a run of them is one exact multiply-add.
 * Ties, sums below value and binade crossings take the single step. The
 * number of single steps grows with the number of binades crossed, not with
 * count.
 */
long double AddRepeated(long double sum, long double value, std::int64_t count) {
  while (count > 0) {
    const long double next = sum + value;
    --count;
    if (count == 0 || !(value > 0) || !(sum >= value) || !std::isfinite(next)) {
      sum = next;
      continue;
    }
    int sumExponent = 0, nextExponent = 0;
    (void)std::frexp(sum, &sumExponent);
    (void)std::frexp(next, &nextExponent);
    if (sumExponent != nextExponent) {
      sum = next;
      continue;
    }
    // Both in [2^(e-1), 2^e) with spacing 2^(e-64).
    const long double spacing = std::ldexp(1.0L, nextExponent - 64);
    const long double step = next - sum;  // exact: same binade
    if (std::fabs(value - step) * 2 == spacing) {
      sum = next;  // a tie: the rounding depends on the last bit of the sum
      continue;
    }
    if (step == 0) return next;  // value is below half the spacing: nothing changes
    const long double largest = std::ldexp(1.0L, nextExponent) - spacing;
    // Each further addition lands on next + j * step while that is at most
    // the binade's largest value.
    long double runs = std::floor((largest - next) / step);
    if (runs > static_cast<long double>(count)) runs = static_cast<long double>(count);
    while (runs > 0 && next + runs * step > largest) runs -= 1;
    const auto j = static_cast<std::int64_t>(runs);
    sum = next + runs * step;  // multiples of the spacing inside the binade: exact
    count -= j;
  }
  return sum;
}

PassAverage::PassAverage(const MethodConstants& constants, std::int64_t x0, std::int64_t ties,
                         long double priorA, long double priorB, const EngineTuning& tuning)
    : k_(constants),
      x0_(static_cast<long double>(x0)),
      ties_(ties),
      priorA_(priorA),
      priorB_(priorB),
      tuning_(tuning) {
  if (k_.family != Family::Exact && k_.family != Family::Bayesian) return;
  std::int64_t entries = ties + 1;
  if (k_.family == Family::Exact) {
    // Counts m = x0 .. x0 + T + 1; m = 0 ("fewer than 0") and m = n + 1
    // ("at most n") are the fixed values 0 and 1, not beta probabilities.
    entries = ties + 2;
    const auto n = static_cast<std::int64_t>(k_.n);
    first_ = std::max<std::int64_t>(0, 1 - x0);
    last_ = std::min<std::int64_t>(ties + 1, n - x0);
  } else {
    first_ = 0;
    last_ = ties;
  }
  // The shapes are monotone along the entries, so the two ends hold the
  // extremes. A shape the beta distribution's constructor would refuse (not
  // above 0, not below RangeLimit; a prior that vanished beside the total
  // leaves exactly 0) raises its argument error here too, instead of
  // yielding an infinite log-gamma and limits from it.
  if (first_ <= last_) {
    for (const std::int64_t j : {first_, last_}) {
      CheckBound(1301, Alpha(j), 0);
      CheckBound(1303, Alpha(j), RangeLimit);
      CheckBound(1305, Beta(j), 0);
      CheckBound(1303, Beta(j), RangeLimit);
    }
  }
  entries_ = entries;
  lnGammaPages_.resize(static_cast<std::size_t>((entries + kPageEntries - 1) / kPageEntries));
}

PassAverage::~PassAverage() = default;

bool PassAverage::BetaFamily() const {
  return k_.family == Family::Exact || k_.family == Family::Bayesian;
}

PassAverage::SplitSum PassAverage::Sum(long double p, bool direct) {
  SplitSum result;
  if (BetaFamily()) {
    result = BetaFamilySum(p, direct ? Fill::Direct : Fill::Auto, nullptr);
  } else {
    result.sum = NormalFamilySum(p, false, nullptr);
  }
  result.sum /= static_cast<long double>(ties_ + 1);
  return result;
}

long double PassAverage::operator()(long double p) { return Sum(p, false).sum; }

TieEstimate PassAverage::Estimate(long double p, bool withSlope) {
  const long double count = static_cast<long double>(ties_ + 1);
  long double slope = 0;
  long double* const slopeOut = withSlope ? &slope : nullptr;
  SplitSum result;
  if (BetaFamily()) {
    result = BetaFamilySum(p, Fill::Estimate, slopeOut);
  } else {
    result.sum = NormalFamilySum(p, true, slopeOut);
  }
  TieEstimate estimate;
  estimate.average = result.sum / count;
  estimate.slope = withSlope ? slope / count : 0;
  estimate.distance = result.distance;
  estimate.source = result.source;
  return estimate;
}

// Newton's start: where the tail of the middle split crosses the target;
// for Wald and score with ties that far outnumber the splits one tail's
// fall spans, where the tie average's straight stretch does. There the
// average is nearly the share of the splits whose centre lies above p, so it
// crosses the target near the centre of split T - target (T + 1); the
// middle split's crossing would leave the first Newton steps far off.
long double PassAverage::CrossingGuess(long double target) {
  const double t = static_cast<double>(target);
  const std::int64_t middle = ties_ / 2;
  if (k_.family == Family::Wald || k_.family == Family::Score) {
    const long double splits = static_cast<long double>(ties_ + 1);
    const long double k = static_cast<long double>(ties_) - target * splits;
    const long double x = x0_ + k;
    long double centre = 0, spread = 0;  // spread: splits per unit of z
    if (k_.family == Family::Wald) {
      const long double e = (x + k_.u) / k_.v;
      centre = e + k_.w;
      spread = std::sqrt(k_.v * e * (1 - e));
    } else {
      centre = x / k_.n + k_.A;
      spread = std::sqrt(k_.n * centre * (1 - centre));
    }
    if (k >= 0 && centre > 0 && centre < 1 &&
        splits * std::min(target, 1 - target) >= 4 * spread) {
      return centre;
    }
  }
  switch (k_.family) {
    case Family::Exact: {  // L of the middle split is entry middle + 1
      const std::int64_t j = std::clamp<std::int64_t>(middle + 1, first_, std::max(first_, last_));
      return BetaUpperQuantile(static_cast<double>(Alpha(j)), static_cast<double>(Beta(j)), t);
    }
    case Family::Bayesian:
      return BetaUpperQuantile(static_cast<double>(Alpha(middle)),
                               static_cast<double>(Beta(middle)), t);
    case Family::Wald: {
      const long double e = (x0_ + static_cast<long double>(middle) + k_.u) / k_.v;
      const long double r = e * (1 - e);
      if (!(r > 0)) return 0.5L;
      return e + k_.w + std::sqrt(r / k_.v) * NormalUpperQuantile(t);
    }
    case Family::Score: {
      const long double c = (x0_ + static_cast<long double>(middle)) / k_.n + k_.A;
      const long double z = NormalUpperQuantile(t);
      const long double z2n = z * z / k_.n;
      return (c + z2n / 2 + z * std::sqrt(std::max(0.0L, c * (1 - c)) / k_.n + z2n / (4 * k_.n))) /
             (1 + z2n);
    }
  }
  return 0.5L;
}

/* NearFlatStretch: whether some split's standardized distance at p is
 * below 1e-5, near the stretch |z| < 3.17e-6 where the library's normal
 * probability is exactly 1/2 while the true one is not. Only the splits
 * whose centre is nearest p can be: neighbouring centres lie 1/v apart,
 * at least 4.3e-5 standard errors for totals up to 2^31.
 */
bool PassAverage::NearFlatStretch(long double p) {
  const bool wald = k_.family == Family::Wald;
  const long double nearest =
      wald ? (p - k_.w) * k_.v - k_.u - x0_ : (p - k_.A) * k_.n - x0_;
  const long double scoreSe = std::sqrt(p * (1 - p) / k_.n);
  const long double first = std::floor(nearest) - 2;
  for (int i = 0; i <= 5; ++i) {
    const long double k = first + i;
    if (!(k >= 0 && k <= static_cast<long double>(ties_))) continue;
    const long double x = x0_ + k;
    long double z;
    if (wald) {
      const long double e = (x + k_.u) / k_.v;
      const long double r = e * (1 - e);
      if (!(r > 0)) continue;
      z = (p - (e + k_.w)) / std::sqrt(r / k_.v);
    } else {
      z = (p - (x / k_.n + k_.A)) / scoreSe;
    }
    if (!(std::fabs(z) >= kNearFlatZ)) return true;
  }
  return false;
}

bool PassAverage::Exceeds(long double p, long double target) {
  const SplitSum plain = Sum(p, false);
  long double q = plain.sum;
  if (plain.recurrence && std::fabs(q - target) <= kRecurrenceMargin) q = Sum(p, true).sum;
  return q > target;
}

bool PassAverage::PlainExceeds(long double p, long double target) {
  return Sum(p, true).sum > target;
}

bool PassAverage::ExceedsCertainly(long double p, long double target) {
  const TieEstimate estimate = Estimate(p);
  const long double q = estimate.average, distance = estimate.distance;
  if (std::fabs(q - target) > distance) return q > target;
  // The neighbour recurrence's average would lie within distance plus
  // kRecurrenceDistance of the plain one, so within kRecurrenceMargin of the
  // target, and Exceeds would sum again from the fractions: sum from them at
  // once. The decision is the same, the recurrence's pass over the band saved.
  if (2 * distance + kRecurrenceDistance <= kRecurrenceMargin) return Sum(p, true).sum > target;
  return Exceeds(p, target);
}

}  // namespace korvane::interval
