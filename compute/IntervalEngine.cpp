#include "compute/IntervalEngine.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

namespace {

// The margins and saturation thresholds: compute/Margins.hpp.

// Entries per page of cached log-gamma values (about 2 MB a page).
constexpr std::int64_t kPageEntries = std::int64_t{1} << 16;

// First index in [lo, hi] at which pred fails, pred holding on a prefix;
// hi + 1 when it never fails.
template <typename Pred>
std::int64_t FirstFailing(std::int64_t lo, std::int64_t hi, Pred pred) {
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
std::int64_t FloorIn(long double x, std::int64_t lo, std::int64_t hi) {
  x = std::floor(x);
  if (!(x > static_cast<long double>(lo))) return lo;
  if (x >= static_cast<long double>(hi)) return hi;
  return static_cast<std::int64_t>(x);
}

std::int64_t CeilIn(long double x, std::int64_t lo, std::int64_t hi) {
  x = std::ceil(x);
  if (!(x < static_cast<long double>(hi))) return hi;
  if (x <= static_cast<long double>(lo)) return lo;
  return static_cast<std::int64_t>(x);
}

Family FamilyOf(long double code) {
  if (code < 2.6L) return Family::Exact;
  if (code > 2.6L && code < 5.5L) return Family::Bayesian;
  if (code > 5.5L && code < 8.5L) return Family::Wald;
  if (code > 8.5L) return Family::Score;
  throw std::invalid_argument("Unknown method code");
}

}  // namespace

namespace {

// Agresti-Coull's z for a tail target t.
long double AgrestiCoullZFor(long double t) {
  const tNormal_distribution normal(0, 1);
  // Within Tolerance of 0 or 1 the library's quantile search returns an end
  // of the support, +-2147483647, in place of the quantile; there z is
  // solved from the tail itself.
  long double z;
  if (t > 0 && NearlyEqual(0, t)) {
    z = UpperNormalQuantile(t);
  } else if (t < 1 && NearlyEqual(1, t)) {
    z = -UpperNormalQuantile(1 - t);
  } else {
    z = -normal.Quantile(t);
  }
  // At a level of 0.95 the pseudo-counts are exactly two of each.
  if (t > 0.024999L && t < 0.025001L) z = 2;
  return z;
}

// The quantile search takes some microseconds, more than the rest of an
// interval without ties, and a batch mostly asks for one level: each
// thread keeps the last target's z. Equal targets of the same sign are the
// same long double, so the z is the one the search gives.
long double AgrestiCoullZ(long double t) {
  thread_local long double lastTarget = std::numeric_limits<long double>::quiet_NaN();
  thread_local long double lastZ = 0;
  if (!(t == lastTarget && std::signbit(t) == std::signbit(lastTarget))) {
    lastZ = AgrestiCoullZFor(t);
    lastTarget = t;
  }
  return lastZ;
}

}  // namespace

MethodConstants ConstantsFor(const IntervalInputs& in) {
  MethodConstants k;
  k.family = FamilyOf(in.MethodCode);
  k.n = static_cast<long double>(in.Successes + in.Failures + in.Ties);
  k.t = in.TailTarget ? *in.TailTarget : (1 - in.ConfidenceLevel) / 2;
  const long double code = in.MethodCode;
  const long double cc = in.ContinuityCorrection ? 0.5L / k.n : 0;

  switch (k.family) {
    case Family::Exact:
      if (code == 1) k.c = 1;
      if (code == 2) k.c = 0.5L;
      if (code == 2.5L) k.c = in.C3;
      break;
    case Family::Bayesian:
      if (code == 3) k.a = k.b = 0.5L;
      if (code == 5) k.a = k.b = 0;
      if (code == 4) k.a = k.b = 1;
      if (code == 5.2L) {
        k.a = in.PriorA;
        k.b = in.PriorB;
      }
      break;
    case Family::Wald:
      k.u = 0;
      k.v = k.n;
      k.w = 0;
      if (code == 6 || code == 8) k.w = cc;
      if (code == 7) {
        k.w = in.C1;
        k.u = in.NominalSuccesses - static_cast<long double>(in.Successes);
        k.v = in.NominalSampleSize;
      }
      if (code == 8) {
        const long double z = AgrestiCoullZ(k.t);
        k.v = k.n + z * z;
        k.u = z * z / 2;
      }
      break;
    case Family::Score:
      if (code == 9) k.A = cc;
      if (code == 10) k.A = in.C2;
      break;
  }
  return k;
}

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

/* EstimateBracket: midpoints decided by the fall of the true tie average.
 *
 * Domain: where every split's true tail falls with p: the beta families
 * (the exact family for a weight c in [0, 1], a mixture of two binomial
 * tails), Wald with a positive divisor, score with every centre x/n + A in
 * [0, 1]. Elsewhere, or where the Newton steps do not settle, the default
 * Bracket. For Wald and score the library's flat stretch around z = 0
 * (exactly 1/2) is the one place where it strays from the true tail by more
 * than kNormalLibraryError; the bracket's ends, and every midpoint it
 * decides, must have no split near it (NearFlatStretch).
 *
 * Newton steps on the estimate's normal quantile (nearly straight in p for a
 * mixture of tails), from CrossingGuess and kept inside the
 * bracket of the signs seen, find a point where the estimate is within half
 * the margin of the target, or a step too short to matter;
 * the bracket is that point widened until the estimate at its ends lies more
 * than the margin above and below the target. The margin at an end covers
 * the estimate's distance from the plain sum there (kEstimateMargin, or the
 * bound SumFromEnds gives) and, twice, the plain sum's distance from the
 * true average (BetaSumError): at a midpoint below the bracket the plain
 * sum is then above the true average at the bracket's lower end less that
 * distance, which is above the target.
 */
Bracket PassAverage::EstimateBracket(long double target) {
  long double library = 0;  // twice the plain sum's distance from the true average
  switch (k_.family) {
    case Family::Exact:
    case Family::Bayesian:
      if (k_.family == Family::Exact && !(k_.c >= 0 && k_.c <= 1)) return {};
      library = 2 * BetaSumError(Alpha(first_) + Beta(first_));
      break;
    case Family::Wald:
      if (!(k_.v > 0)) return {};
      library = 2 * kNormalLibraryError;
      break;
    case Family::Score: {
      const long double cFirst = x0_ / k_.n + k_.A;
      const long double cLast = (x0_ + static_cast<long double>(ties_)) / k_.n + k_.A;
      if (!(cFirst >= 0 && cLast <= 1)) return {};
      library = 2 * kNormalLibraryError;
      break;
    }
  }
  const long double margin = kEstimateMargin + library;
  const bool normal = !BetaFamily();

  long double lastStep = 0;  // the last Newton step, its end not evaluated
  const double targetQuantile = NormalUpperQuantile(static_cast<double>(target));
  long double lo = 0, hi = 1, p = CrossingGuess(target), slope = 0;
  if (!(p > 0 && p < 1)) p = 0.5L;
  bool settled = false;
  for (int step = 0; step < 80 && !settled; ++step) {
    const TieEstimate estimate = Estimate(p, true);
    slope = estimate.slope;
    const long double h = estimate.average - target;
    if (!std::isfinite(h)) return {};
    if (h > 0) {
      lo = p;
    } else {
      hi = p;
    }
    if (std::fabs(h) <= margin / 2 && slope < 0) {
      settled = true;
      break;
    }
    // Newton on the normal quantile of the average, which a mixture of
    // tails keeps much closer to straight than the average itself.
    long double next = (lo + hi) / 2;
    if (slope < 0) {
      next = p - h / slope;
      const long double q = h + target;
      const double u = NormalUpperQuantile(static_cast<double>(q));
      if (std::isfinite(u) && std::isfinite(targetQuantile) && q > 0 && q < 1) {
        const long double density =
            std::exp(-static_cast<long double>(u) * u / 2) * std::numbers::inv_sqrtpi_v<long double> /
            std::numbers::sqrt2_v<long double>;
        if (density > 0) next = p - (u - targetQuantile) * density / -slope;
      }
    }
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    if (next == p) break;
    // A Newton step this short leaves an error far below it: take its end
    // unevaluated and let the bracket's width cover that error.
    if (slope < 0 && std::fabs(next - p) < 1e-6L) {
      lastStep = std::fabs(next - p);
      p = next;
      settled = true;
      break;
    }
    p = next;
  }
  if (!settled) return {};

  // After a step s Newton's error is about C s^2, C = |g'' / 2g'|; 10^4 s^2
  // covers C up to a few thousand (the steepest tails, n near 10^6), and
  // the check below widens the bracket where it does not.
  long double width = std::max(3 * margin / -slope, 1e4L * lastStep * lastStep);
  for (int widen = 0; widen < 4; ++widen, width *= 8) {
    const Bracket bracket{p - width, p + width, normal};
    if (!(bracket.below > 0 && bracket.above < 1)) return {};
    if (normal && (NearFlatStretch(bracket.below) || NearFlatStretch(bracket.above))) return {};
    auto clears = [&](long double end, long double side) {
      const TieEstimate estimate = Estimate(end);
      return (estimate.average - target) * side > estimate.distance + library;
    };
    if (clears(bracket.below, 1) && clears(bracket.above, -1)) return bracket;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Wald and score: Φ of a standardized distance

// 1 - Φ(z) in double precision, with the library's own exact values where
// they are exact: 1/2 where z^2/2 is below the tolerance (its series gives
// 0 there), 0 or 1 beyond the incomplete gamma's argument limit. Within
// 1.7e-12 of the library's value (measured over 2 x 10^6 points in
// [-12, 12]; erfc in double is within 1.4e-16 of the long double one).
namespace {
long double EstimatedUpperNormalTail(long double z) {
  const long double half = z * z * 0.5L;
  if (half > RangeLimit) return z > 0 ? 0 : 1;
  if (NearlyEqual(0, half)) return 0.5L;
  return 0.5L * static_cast<long double>(std::erfc(static_cast<double>(z) / std::numbers::sqrt2));
}
}  // namespace

long double PassAverage::NormalFamilySum(long double p, bool estimate, long double* slope) {
  const bool wald = k_.family == Family::Wald;
  const long double n = k_.n;
  const std::int64_t T = ties_;
  const long double scoreSe = std::sqrt(p * (1 - p) / n);
  // d z / d p of the score's distance (p - c) / se(p), se'/se = (1 - 2p) / (2 p (1-p)).
  const long double scoreSlope = (1 - 2 * p) / (2 * p * (1 - p));
  // The estimate's slope: -φ(z) dz/dp summed over the splits evaluated.
  auto upperTail = [&](long double z, long double dz) {
    if (!estimate) return raw::StandardNormalUpperTail(z);
    if (slope) {
      const double zd = static_cast<double>(z);
      *slope -= static_cast<long double>(std::exp(-zd * zd / 2) * std::numbers::inv_sqrtpi /
                                         std::numbers::sqrt2) *
                dz;
    }
    return EstimatedUpperNormalTail(z);
  };

  auto xOf = [this](std::int64_t k) { return x0_ + static_cast<long double>(k); };
  auto waldE = [this, &xOf](std::int64_t k) { return (xOf(k) + k_.u) / k_.v; };

  // The estimate's distances, in double precision where a bound on the
  // error that gives in z stays below kQuickZError (an error near 1e-14 for
  // ordinary counts), else with the steps that can cancel formed exactly as
  // the library forms them in extended precision (the shifted count x + u,
  // which the tailored Wald form's u = nominal successes - S can bring from
  // 10^9 down to a few units; 1 - e next to e = 1; the distance p - centre
  // beside a small standard error) and only the spread and the quotient in
  // double: z then within 5 units in the last place of double of the
  // library's (|z| below 9.5: 5.3e-15). Either way a split's tail lies
  // within 0.4 kQuickZError (the density's largest value times the error in
  // z) plus erfc's distance from the library's tail of the library's. A
  // distance below 1e-4 is taken again as the library forms it, so the flat
  // stretch falls exactly where the library's does.
  constexpr double kUnit = std::numeric_limits<double>::epsilon() / 2;  // 2^-53
  const double pd = static_cast<double>(p), nd = static_cast<double>(n);
  const double x0d = static_cast<double>(x0_);
  const double ud = static_cast<double>(k_.u), vd = static_cast<double>(k_.v);
  const double wd = static_cast<double>(k_.w), Ad = static_cast<double>(k_.A);
  const double scoreSeD = static_cast<double>(scoreSe);
  const double scoreSlopeD = static_cast<double>(scoreSlope);
  // Score: the centre x/n + A is at most 1 + |A|; the distance's rounding
  // and the quotient's (|z| below 9.5) bound the error in z once per p.
  const bool scoreInDouble =
      4 * kUnit * (std::fabs(pd) + 1 + std::fabs(Ad)) / scoreSeD + 9.5 * 3 * kUnit <= kQuickZError;
  constexpr double kInvSqrt2Pi = std::numbers::inv_sqrtpi / std::numbers::sqrt2;
  auto quickTail = [&](std::int64_t k, long double& value) -> bool {
    double z, dz;
    if (wald) {
      const double x = x0d + static_cast<double>(k);  // exact below 2^53
      const double shifted = x + ud;
      const double e = shifted / vd;
      const double oneLess = 1 - e;
      const double r = e * oneLess;
      if (!(r > 0)) return false;
      double spread = std::sqrt(r / vd);
      z = (pd - (e + wd)) / spread;
      // Bounds on the roundings of e, 1 - e, the spread and the distance.
      const double eError = kUnit * (std::fabs(ud) + 2 * std::fabs(shifted)) / vd + 3 * kUnit * e;
      const double spreadError = (eError / e + (eError + kUnit) / oneLess) / 2 + 3 * kUnit;
      const double zError =
          (eError + 3 * kUnit * (std::fabs(pd) + e + std::fabs(wd))) / spread +
          std::fabs(z) * (spreadError + kUnit);
      if (!(zError <= kQuickZError)) {
        const long double eL = waldE(k);
        const long double rL = eL * (1 - eL);
        if (!(rL > 0)) return false;
        spread = std::sqrt(static_cast<double>(rL) / vd);
        z = static_cast<double>(p - (eL + k_.w)) / spread;
      }
      dz = 1 / spread;
    } else {
      const double d = scoreInDouble ? pd - ((x0d + static_cast<double>(k)) / nd + Ad)
                                     : static_cast<double>(p - (xOf(k) / n + k_.A));
      z = d / scoreSeD;
      dz = (1 - d * scoreSlopeD) / scoreSeD;
    }
    if (!(std::fabs(z) >= kQuickZExact)) return false;
    if (slope) *slope -= static_cast<long double>(std::exp(-z * z / 2) * kInvSqrt2Pi * dz);
    value = static_cast<long double>(0.5 * std::erfc(z / std::numbers::sqrt2));
    return true;
  };

  // The tail of one split, exactly as the method defines it.
  auto tail = [&](std::int64_t k) -> long double {
    if (estimate) {
      long double value;
      if (quickTail(k, value)) return value;
    }
    if (wald) {
      const long double e = waldE(k);
      const long double r = e * (1 - e);
      if (r > 0) {
        const long double spread = std::sqrt(r / k_.v);
        return upperTail((p - (e + k_.w)) / spread, 1 / spread);
      }
      return e == 1 ? 1 : 0;
    }
    const long double d = p - (xOf(k) / n + k_.A);
    return upperTail(d / scoreSe, (1 - d * scoreSlope) / scoreSe);
  };

  long double sum = tail(0);
  if (T == 0) return sum;
  if (T >= 2 && wald) {
    // The shortcut below needs 0 < e < 1 strictly inside the tie range,
    // which the Compute command's checks guarantee.
    const long double eFirst = waldE(1), eLast = waldE(T - 1);
    if (!(eFirst > 0 && eLast < 1)) {
      for (std::int64_t k = 1; k <= T; ++k) sum += tail(k);
      return sum;
    }
  }
  if (T >= 2) {
    // Splits 1 .. T-1. Outside the band of standardized distances below
    // kNormalSaturation the tail is exactly 0 where the distance is positive
    // and exactly 1 where it is not; the sign falls with the split.
    auto positive = [&](std::int64_t k) {
      if (wald) return p - (waldE(k) + k_.w) > 0;
      return p - (xOf(k) / n + k_.A) > 0;
    };
    const std::int64_t signChange = FirstFailing(1, T - 1, positive);

    long double lowX, highX;  // the band, as counts x
    bool empty = false;
    constexpr long double z2 = kNormalSaturation * kNormalSaturation;
    if (wald) {
      // |c - e| sqrt(v) < Z sqrt(e (1 - e)), c = p - w: between the roots of
      // (v + Z^2) e^2 - (2 v c + Z^2) e + v c^2.
      const long double v = k_.v, c = p - k_.w;
      const long double qa = v + z2, qb = -(2 * v * c + z2), qc = v * c * c;
      const long double disc = z2 * (4 * v * c * (1 - c) + z2);
      if (disc > 0) {
        const long double q = -(qb + std::copysign(std::sqrt(disc), qb)) / 2;
        const long double r1 = q / qa, r2 = qc / q;
        lowX = std::min(r1, r2) * v - k_.u;
        highX = std::max(r1, r2) * v - k_.u;
      } else {
        empty = true;
        lowX = highX = 0;
      }
    } else {
      lowX = n * (p - k_.A - kNormalSaturation * scoreSe);
      highX = n * (p - k_.A + kNormalSaturation * scoreSe);
    }
    std::int64_t bandLo = 1, bandHi = 0;
    if (!empty) {
      // Two splits of margin each side cover any rounding in the roots.
      bandLo = FloorIn(lowX - x0_ - kNormalBandSlack, 1, T);
      bandHi = CeilIn(highX - x0_ + kNormalBandSlack, 0, T - 1);
    }
    if (bandLo > bandHi) bandHi = bandLo - 1;

    auto saturatedRun = [&](std::int64_t from, std::int64_t to) {  // splits [from, to)
      const std::int64_t onesFrom = std::max(from, signChange);
      if (onesFrom < to) sum = AddRepeated(sum, 1, to - onesFrom);
    };
    saturatedRun(1, bandLo);
    for (std::int64_t k = bandLo; k <= bandHi; ++k) sum += tail(k);
    saturatedRun(bandHi + 1, T);
  }
  sum += tail(T);
  return sum;
}

// ---------------------------------------------------------------------------
// Exact and Bayesian: beta probabilities

long double PassAverage::Alpha(std::int64_t j) const {
  const long double x = x0_ + static_cast<long double>(j);
  return k_.family == Family::Exact ? x : priorA_ + x;
}

long double PassAverage::Beta(std::int64_t j) const {
  const long double x = x0_ + static_cast<long double>(j);
  return k_.family == Family::Exact ? k_.n - x + 1 : priorB_ + k_.n - x;
}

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

PassAverage::LnGammaPage& PassAverage::PageOf(std::int64_t j) {
  const std::int64_t index = j / kPageEntries;
  auto& page = lnGammaPages_[static_cast<std::size_t>(index)];
  if (!page) {
    const std::int64_t size = std::min(kPageEntries, entries_ - index * kPageEntries);
    page = std::make_unique<LnGammaPage>(static_cast<std::size_t>(size));
  }
  return *page;
}

long double PassAverage::LnGammaAlpha(std::int64_t j) {
  LnGammaPage& page = PageOf(j);
  const auto i = static_cast<std::size_t>(j % kPageEntries);
  if (!(page.Known()[i] & 1)) {
    page.Values()[i] = raw::LnGamma(Alpha(j));
    page.Known()[i] |= 1;
  }
  return page.Values()[i];
}

long double PassAverage::LnGammaBeta(std::int64_t j) {
  LnGammaPage& page = PageOf(j);
  const auto i = static_cast<std::size_t>(j % kPageEntries);
  if (!(page.Known()[i] & 2)) {
    page.Values()[page.size + i] = raw::LnGamma(Beta(j));
    page.Known()[i] |= 2;
  }
  return page.Values()[page.size + i];
}

long double PassAverage::LnGammaSum(long double sum) {
  if (sum != lastSum_) {
    lastSum_ = sum;
    lastLnGammaSum_ = raw::LnGamma(sum);
  }
  return lastLnGammaSum_;
}

// ln of the incomplete beta function's prefix of entry j, from the kept
// log-gamma values.
long double PassAverage::LogPrefix(std::int64_t j, long double lnP, long double ln1mP) {
  const long double a = Alpha(j), b = Beta(j);
  return raw::IncompleteBetaLogPrefix(lnP, ln1mP, a, b, LnGammaSum(a + b), LnGammaAlpha(j),
                                      LnGammaBeta(j));
}

/* The beta families' entries: 1 - I_p(a_j, b_j), where along the sequence
 * a_j rises by one and b_j falls by one. The library takes the continued
 * fraction for I directly below p = (a+1)/(a+b+2) and through
 * 1 - I_{1-p}(b, a) at and above it; as j rises the entries pass from the
 * complement branch to the direct one once, at firstLower.
 */

/* FindBand: the entries [lo, hi] whose probability is not exactly 0 or 1.
 *
 * Domain: p strictly between 0 and 1, entries [first_, last_] with positive
 * shapes. An entry is saturated when the log of its prefix plus the log of
 * a bound on the continued fraction's ratio I / prefix lies below
 * kLogSaturation; the ratio (the hypergeometric series 2F1(a+b, 1; a+1; p)
 * on the branch the library takes) is at most max((a+b+2)/2, 1/(1-p)),
 * divided by the smaller shape. Beyond the maximum of the prefix that bound
 * only falls, so the band is found by walking out from the branch switch
 * and stopping at the first saturated entry past the peak. Entries below
 * lo are exactly 0 (their I is 1), entries above hi exactly 1.
 */
PassAverage::Band PassAverage::FindBand(long double p, long double lnP, long double ln1mP,
                                        bool search) {
  auto upperBranch = [&](std::int64_t j) {
    return raw::IncompleteBetaUsesComplement(p, Alpha(j), Beta(j));
  };
  Band band;
  band.firstLower = FirstFailing(first_, last_, upperBranch);
  band.shapeSum = Alpha(first_) + Beta(first_);

  const long double minShape = std::min(Alpha(first_), Beta(last_));
  const long double lnRatioBound =
      std::log(((band.shapeSum + 2) / 2 + 1 / std::min(p, 1 - p)) / minShape);
  // The prefix is largest at a = p (a + b - 1).
  const long double prefixPeak = p * (band.shapeSum - 1);
  auto saturated = [&](std::int64_t j) {
    return LogPrefix(j, lnP, ln1mP) + lnRatioBound < kLogSaturation;
  };

  if (search) {
    // The estimate: the same ends by binary search, each side's test
    // holding on one run (the bound falls monotonically past the peak), so
    // only a few prefixes and their log-gamma values are looked at.
    auto belowPeakSaturated = [&](std::int64_t j) {
      return Alpha(j) < prefixPeak - 1 && saturated(j);
    };
    auto abovePeakUnsaturated = [&](std::int64_t j) {
      return !(Alpha(j) > prefixPeak + 1 && saturated(j));
    };
    band.lo = FirstFailing(first_, band.firstLower - 1, belowPeakSaturated);
    band.hi = FirstFailing(band.firstLower, last_, abovePeakUnsaturated) - 1;
    return band;
  }
  band.lo = band.firstLower;
  while (band.lo > first_) {
    const std::int64_t j = band.lo - 1;
    if (Alpha(j) < prefixPeak - 1 && saturated(j)) break;
    band.lo = j;
  }
  band.hi = band.firstLower - 1;
  while (band.hi < last_) {
    const std::int64_t j = band.hi + 1;
    if (Alpha(j) > prefixPeak + 1 && saturated(j)) break;
    band.hi = j;
  }
  return band;
}

/* FillDirect: every entry of the band from its own continued fraction,
 * the library's bits exactly (the same as a fresh beta object's Cdf).
 *
 * Domain: any band; the cost grows with the band's length times the
 * fraction's iterations (about 4 + sqrt((a+b) p (1-p)) each).
 */
void PassAverage::FillDirect(const Band& band, long double p, long double lnP,
                             long double ln1mP) {
  for (std::int64_t j = band.lo; j <= band.hi; ++j) {
    const long double I =
        raw::IncompleteBetaFromLogPrefix(p, Alpha(j), Beta(j), LogPrefix(j, lnP, ln1mP));
    band_[static_cast<std::size_t>(j - band.lo)] = 1 - I;
  }
}

/* FillByRecurrence: the band from two continued fractions and the neighbour
 * recurrence
 *   I_p(a, b) = I_p(a+1, b-1) + prefix(a, b) / (a (1-p)),
 * run as a ratio R = I / prefix from the far, saturated end of each branch
 * towards the switch, where it is stable (the factor p (b-1) / ((1-p) a)
 * is below one on the direct branch, its reciprocal on the other). The
 * prefix is always the library's, so its log-gamma bias is kept; each
 * entry is within a few units in the last place of its exact value, and
 * within the fraction's own stopping tolerance of the library's.
 *
 * Domain: bands too long for FillDirect. The caller settles any decision
 * this sum makes within kRecurrenceMargin of the target by FillDirect.
 */
void PassAverage::FillByRecurrence(const Band& band, long double p, long double lnP,
                                   long double ln1mP, bool carriedPrefix) {
  const std::int64_t lo = band.lo, hi = band.hi;
  // With carriedPrefix, the prefixes come from one exp at the entry nearest
  // the prefix's peak, each neighbour's by the exact ratio
  // prefix(a+1, b-1) / prefix(a, b) = p (b-1) / ((1-p) a): a few units in
  // the last place per step instead of an exp and its rounding each.
  if (carriedPrefix) {
    prefix_.resize(band_.size());
    const long double peak = p * (band.shapeSum - 1);
    std::int64_t j0 = lo;
    if (peak > Alpha(lo)) j0 = std::min(hi, lo + static_cast<std::int64_t>(peak - Alpha(lo)));
    const long double odds = p / (1 - p);
    prefix_[static_cast<std::size_t>(j0 - lo)] = std::exp(LogPrefix(j0, lnP, ln1mP));
    for (std::int64_t j = j0 + 1; j <= hi; ++j) {
      prefix_[static_cast<std::size_t>(j - lo)] =
          prefix_[static_cast<std::size_t>(j - 1 - lo)] * odds * Beta(j) / Alpha(j - 1);
    }
    for (std::int64_t j = j0 - 1; j >= lo; --j) {
      prefix_[static_cast<std::size_t>(j - lo)] =
          prefix_[static_cast<std::size_t>(j + 1 - lo)] * Alpha(j) / (odds * Beta(j + 1));
    }
  }
  auto prefix = [&](std::int64_t j) {
    return carriedPrefix ? prefix_[static_cast<std::size_t>(j - lo)]
                         : std::exp(LogPrefix(j, lnP, ln1mP));
  };
  // Complement branch, from its low end up: S = (1 - I) / prefix.
  const std::int64_t upperEnd = std::min(band.firstLower - 1, hi);
  if (lo <= upperEnd) {
    const long double a = Alpha(lo), b = Beta(lo);
    const long double cf = raw::BetaContinuedFraction(1 - p, b, a);
    const long double bt = prefix(lo);
    band_[0] = 1 - (1 - bt * cf / b);
    long double ratio = cf / b;
    for (std::int64_t j = lo + 1; j <= upperEnd; ++j) {
      ratio = (1 + (1 - p) * Alpha(j - 1) * ratio) / (p * Beta(j));
      const long double y = prefix(j) * ratio;
      band_[static_cast<std::size_t>(j - lo)] = 1 - (1 - y);
    }
  }
  // Direct branch, from its high end down: R = I / prefix.
  const std::int64_t lowerStart = std::max(band.firstLower, lo);
  if (lowerStart <= hi) {
    const long double a = Alpha(hi), b = Beta(hi);
    const long double cf = raw::BetaContinuedFraction(p, a, b);
    const long double bt = prefix(hi);
    band_[static_cast<std::size_t>(hi - lo)] = 1 - bt * cf / a;
    long double ratio = cf / a;
    for (std::int64_t j = hi - 1; j >= lowerStart; --j) {
      ratio = (1 + p * Beta(j + 1) * ratio) / ((1 - p) * Alpha(j));
      const long double I = prefix(j) * ratio;
      band_[static_cast<std::size_t>(j - lo)] = 1 - I;
    }
  }
}

/* SumFromEnds: the beta families' tie sum from its two end entries, for the
 * estimate of a pass with many splits.
 *
 * Along the entries e_j = 1 - I_p(a_j, b_j) the shapes are a_j = a_0 + j and
 * b_j = s - a_j, and neighbours differ by one weight of a binomial kind,
 *   e_{j+1} - e_j = g(a_j) = prefix(a_j, b_j) / (a_j (1-p)),
 * the neighbour recurrence. With N = s - 1 and D(a) = (N - a) p g(a), the
 * ratio g(a) / g(a-1) = (N - a + 1) p / (a (1-p)) gives
 * D(a) - D(a-1) = (N p - a) g(a), and D(a - 1) is the prefix of shape a.
 * Summing by parts over the entries j = 0 .. J gives, exactly and at any p,
 *   sum e_j = (a_J - N p) e_J + (N p - a_0 + 1) e_0 - prefix_0 + prefix_J.
 * (For the exact family the entries are the binomial probabilities
 * P(X < m), a_j = m and N = n: the sum is J + 1 - E[X] and the ends'
 * corrections.) The exact family's sum over the splits is that of the
 * entries first_ .. last_, the fixed ones above last_, less c times entry 0
 * and 1 - c times entry T + 1.
 *
 * An end entry whose probability is saturated (FindBand's test: below the
 * prefix's peak on the complement branch, or above it on the direct one,
 * with prefix times the bound on the fraction's ratio below e^-50) is taken
 * as exactly 0 or 1 with a prefix of 0: its true probability lies within
 * 1.01 e^-50 of that (the library's prefix is within 1e-8 of the true one)
 * and its true prefix below 2.02 e^-50 (the ratio bound is above 1/2). An
 * end that is not saturated is evaluated as the library evaluates it:
 * within BetaSumError of the true probability, and its prefix within
 * PrefixError of the true one.
 *
 * Distance from the plain average, the bound returned in result.distance:
 * the plain sum lies within BetaSumError(s) per split of the true sum
 * (times |c| + |1 - c| for the exact family's two weighted entries), and
 * its T + 1 additions, their terms and the division round by at most
 * (T + 6) 2^-64 per split (the partial sums stay below T + 2), taken twice;
 * this sum lies from the true one by the ends' errors times their
 * coefficients, plus the rounding of the few operations here, at most 8
 * units in the last place of the largest term ((T + 4 s + 16) 2^-60 in
 * all), plus the entries' rounded
 * shapes (a shape off by one unit in its last place moves its probability
 * by at most about that times the weight of its neighbour, and the weights
 * add up to at most one: s 2^-58 in all). Measured against the plain sum
 * on 12,000 random passes (counts up to 2 x 10^4, T from 64 to 3063, six
 * proportions each; 6.8 x 10^4 sums from the ends), the distance was at
 * most 2.9e-12, 1.2e-2 of the bound; at S = F = 500000, T = 999999 at most
 * 3e-16 (tests/compute/test_interval_engine.cpp checks the bound).
 *
 * Declines (false) for fewer than kEndsFromEntries entries, where the band
 * costs little, and where the bound exceeds kEstimateMargin plus the plain
 * sum's own BetaSumError: an end that is not saturated with a large
 * coefficient and few splits to share its error.
 */
namespace {
constexpr std::int64_t kEndsFromEntries = 64;
}  // namespace

bool PassAverage::SumFromEnds(long double p, long double lnP, long double ln1mP,
                              SplitSum& result, long double* slope) {
  const std::int64_t firstEntry = first_, lastEntry = last_;
  if (lastEntry - firstEntry < kEndsFromEntries) return false;
  const long double q = 1 - p;
  const long double shapeSum = Alpha(firstEntry) + Beta(firstEntry);
  const long double N = shapeSum - 1;
  const long double Np = N * p;
  const long double libraryError = BetaSumError(shapeSum);
  const long double minShape = std::min(Alpha(firstEntry), Beta(lastEntry));
  const long double lnRatioBound =
      std::log(((shapeSum + 2) / 2 + 1 / std::min(p, q)) / minShape);
  const long double prefixPeak = p * (shapeSum - 1);

  struct End {
    long double a = 0, b = 0;
    long double e = 0, prefix = 0;      // the entry's probability and prefix
    long double eError = 0, prefixError = 0;
  };
  auto endAt = [&](std::int64_t j) {
    End end;
    end.a = Alpha(j);
    end.b = Beta(j);
    const long double logPrefix = LogPrefix(j, lnP, ln1mP);
    const bool complement = raw::IncompleteBetaUsesComplement(p, end.a, end.b);
    const bool low = complement && end.a < prefixPeak - 1;
    const bool high = !complement && end.a > prefixPeak + 1;
    if ((low || high) && logPrefix + lnRatioBound < kLogSaturation) {
      end.e = low ? 0 : 1;
      end.eError = kSaturatedTail;
      end.prefixError = kSaturatedPrefix;
      return end;
    }
    end.e = 1 - raw::IncompleteBetaFromLogPrefix(p, end.a, end.b, logPrefix);
    end.prefix = std::exp(logPrefix);
    end.eError = libraryError;
    const long double logTerms = std::fabs(end.b * ln1mP) + std::fabs(end.a * lnP) +
                                 std::fabs(LnGammaSum(end.a + end.b)) +
                                 std::fabs(LnGammaAlpha(j)) + std::fabs(LnGammaBeta(j));
    end.prefixError = end.prefix * PrefixError(logTerms);
    return end;
  };
  const End first = endAt(firstEntry), last = endAt(lastEntry);

  long double firstCoefficient = Np - first.a + 1;
  long double lastCoefficient = last.a - Np;
  long double total =
      lastCoefficient * last.e + firstCoefficient * first.e - first.prefix + last.prefix;
  // d e / d p = -prefix / (p (1-p)), d prefix / d p = prefix (a / p - b / (1-p)).
  const long double perPrefix = -1 / (p * q);
  long double derivative = -N * last.e + N * first.e +
                           lastCoefficient * last.prefix * perPrefix +
                           firstCoefficient * first.prefix * perPrefix -
                           first.prefix * (first.a / p - first.b / q) +
                           last.prefix * (last.a / p - last.b / q);
  if (k_.family == Family::Exact) {
    const long double c = k_.c;
    const std::int64_t T = ties_;
    total += static_cast<long double>(T + 1 - lastEntry);  // fixed ones above last_
    if (firstEntry == 0) {
      total -= c * first.e;
      derivative -= c * first.prefix * perPrefix;
      firstCoefficient -= c;
    }
    if (lastEntry == T + 1) {
      total -= (1 - c) * last.e;
      derivative -= (1 - c) * last.prefix * perPrefix;
      lastCoefficient -= 1 - c;
    } else {
      total -= 1 - c;  // 1 - c times entry T + 1, a fixed 1
    }
  }

  const long double splits = static_cast<long double>(ties_ + 1);
  // The exact family's splits weigh two probabilities by c and 1 - c.
  const long double weights =
      k_.family == Family::Exact ? std::fabs(k_.c) + std::fabs(1 - k_.c) : 1;
  const long double endsError = std::fabs(firstCoefficient) * first.eError +
                                std::fabs(lastCoefficient) * last.eError + first.prefixError +
                                last.prefixError;
  const long double rounding =
      (splits + 4 * shapeSum + 16) * std::ldexp(1.0L, -60) + shapeSum * std::ldexp(1.0L, -58);
  const long double distance = weights * (libraryError + (splits + 8) * std::ldexp(1.0L, -63)) +
                               (endsError + rounding) / splits;
  if (!(distance <= kEstimateMargin + libraryError) || !std::isfinite(total)) return false;
  result.distance = distance;
  result.source = EstimateSource::Ends;
  result.sum = total;
  if (slope) *slope = derivative;
  return true;
}

/* BetaFamilySum: the sum over the splits of 1 - I_p(a_j, b_j) (Bayesian),
 * or of c L + (1 - c) M with L and M two neighbouring entries (exact), in
 * split order, the saturated runs counted rather than computed. With slope,
 * also the sum's derivative in p, each entry's being -prefix / (p (1-p)).
 */
PassAverage::SplitSum PassAverage::BetaFamilySum(long double p, Fill fill, long double* slope) {
  const long double lnP = std::log(p);
  const long double ln1mP = std::log(1 - p);
  const std::int64_t T = ties_;
  SplitSum result;

  if (fill == Fill::Estimate) {
    if (SumFromEnds(p, lnP, ln1mP, result, slope)) return result;
    // The band's estimate carries one library prefix to its neighbours,
    // while each plain probability has its own: their log-gamma values
    // round differently, by a few 1e-9 relative near shapes of 2^31.
    // Measured against the plain sum on 4 x 10^4 random passes (shape sums
    // 10^5 to 2.1 x 10^9, up to 263 splits, 1.2 x 10^5 proportions within
    // three standard deviations): at most 9e-12 for shape sums below 10^7,
    // 9.6e-10 near 10^8 and 2.0e-9 near 10^9, at most 0.31 BetaSumError.
    result.distance = kEstimateMargin + BetaSumError(Alpha(first_) + Beta(first_));
    result.source = EstimateSource::Band;
  }
  const Band band = FindBand(p, lnP, ln1mP, fill == Fill::Estimate);
  const std::int64_t lo = band.lo, hi = band.hi;
  const std::int64_t count = hi - lo + 1;
  if (count > 0) {
    band_.resize(static_cast<std::size_t>(count));
    const long double spread = std::sqrt(band.shapeSum * p * (1 - p));
    const bool direct = fill == Fill::Direct ||
                        (fill == Fill::Auto &&
                         static_cast<long double>(count) * (4 + spread) <= tuning_.directBudget);
    result.recurrence = !direct;
    if (direct) {
      FillDirect(band, p, lnP, ln1mP);
    } else {
      FillByRecurrence(band, p, lnP, ln1mP, fill == Fill::Estimate);
    }
  }

  auto entry = [&](std::int64_t j) -> long double {
    if (j < lo) return 0;
    if (j > hi) return 1;
    return band_[static_cast<std::size_t>(j - lo)];
  };
  // Only the estimate has the band's prefixes at hand.
  const long double perPrefix = -1 / (p * (1 - p));
  auto entrySlope = [&](std::int64_t j) -> long double {
    if (j < lo || j > hi) return 0;
    return prefix_[static_cast<std::size_t>(j - lo)] * perPrefix;
  };
  const bool wantSlope = slope != nullptr && fill == Fill::Estimate;

  long double sum = 0, derivative = 0;
  if (k_.family == Family::Bayesian) {
    for (std::int64_t j = lo; j <= hi; ++j) {
      sum += entry(j);
      if (wantSlope) derivative += entrySlope(j);
    }
    if (hi < T) sum = AddRepeated(sum, 1, T - hi);
  } else {
    // Exact: L of split k is entry k + 1, M is entry k.
    const long double c = k_.c;
    const std::int64_t kFrom = std::max<std::int64_t>(0, lo - 1);
    const std::int64_t kTo = std::min(T, hi);
    for (std::int64_t k = kFrom; k <= kTo; ++k) {
      const long double L = entry(k + 1), M = entry(k);
      sum += c * L + (1 - c) * M;
      if (wantSlope) derivative += c * entrySlope(k + 1) + (1 - c) * entrySlope(k);
    }
    if (kTo < T) {
      const long double L = 1, M = 1;
      sum = AddRepeated(sum, c * L + (1 - c) * M, T - kTo);
    }
  }
  if (slope) *slope = derivative;
  result.sum = sum;
  return result;
}

namespace {

// Twenty bisection steps, deciding by the bracket where it can and by
// exceeds(p) elsewhere. Every midpoint, and the result, is a whole multiple
// of 2^-21, exact in any floating type: the steps run on the whole numbers
// m = p 2^21, with the bracket's ends turned into bounds on m once, and p
// is formed only where a midpoint is evaluated. The same midpoints and
// decisions as halving p in long double, without an extended-precision
// store and load at every step.
template <typename Exceeds, typename NearFlat>
long double BisectWith(const Bracket& bracket, Exceeds&& exceeds, NearFlat&& nearFlat) {
  constexpr int kSteps = 20;
  constexpr std::int64_t kOne = std::int64_t{1} << (kSteps + 1);  // p = 1
  constexpr long double kUnit = 1.0L / static_cast<long double>(kOne);
  const auto at = [&](std::int64_t m) { return static_cast<long double>(m) * kUnit; };
  // p <= below exactly when m <= belowM, p >= above exactly when m >= aboveM,
  // for every m strictly between 0 and kOne (scaling by 2^21 is exact). A
  // NaN end decides nothing, as it compares false.
  // The whole numbers next to an end are found from its double and moved
  // by a unit where that rounded across one: std::floor and the extended
  // value's conversion each switch the x87 rounding mode.
  const long double belowScaled = bracket.below * static_cast<long double>(kOne);
  const long double aboveScaled = bracket.above * static_cast<long double>(kOne);
  const auto whole = [](std::int64_t m) { return static_cast<long double>(m); };
  std::int64_t belowM = -1;
  if (belowScaled >= whole(kOne)) {
    belowM = kOne;
  } else if (belowScaled >= 0) {
    belowM = static_cast<std::int64_t>(static_cast<double>(belowScaled));
    while (whole(belowM) > belowScaled) --belowM;
    while (whole(belowM + 1) <= belowScaled) ++belowM;
  }
  std::int64_t aboveM = kOne;  // no midpoint reaches it
  if (aboveScaled <= 0) {
    aboveM = 0;
  } else if (aboveScaled < whole(kOne)) {
    aboveM = static_cast<std::int64_t>(static_cast<double>(aboveScaled));
    while (whole(aboveM) < aboveScaled) ++aboveM;
    while (whole(aboveM - 1) >= aboveScaled) --aboveM;
  }
  std::int64_t lo = 0, hi = kOne, m = kOne / 2;
  for (int step = 0; step < kSteps; ++step) {
    const bool outside = m <= belowM || m >= aboveM;
    bool above;
    if (outside && !(bracket.checkFlat && nearFlat(at(m)))) {
      above = m <= belowM;
    } else {
      above = exceeds(at(m));
    }
    // Without a branch: which side a step takes is as likely one as the
    // other, and a mispredicted jump costs more than the step. take is all
    // ones when the midpoint becomes the lower end.
    const std::int64_t take = -static_cast<std::int64_t>(above);
    lo ^= (lo ^ m) & take;
    hi ^= (hi ^ m) & ~take;
    m = (lo + hi) / 2;
  }
  return at(m);
}

bool DecidesNothing(const Bracket& bracket) { return bracket.below <= 0 && bracket.above >= 1; }

}  // namespace

long double Bisect(PassAverage& average, long double target) {
  return BisectWith(
      Bracket{}, [&](long double p) { return average.Exceeds(p, target); },
      [](long double) { return false; });
}

// One pass: with certain decisions, the closed-form bracket without ties or
// the estimate's bracket, then the estimate at each midpoint inside it, the
// plain sum only where the estimate is within its margin of the target.
long double BisectPass(const MethodConstants& k, std::int64_t x0, std::int64_t ties,
                       long double priorA, long double priorB, const EngineTuning& tuning) {
  // Built first whatever decides the steps: its constructor refuses the
  // shapes the beta distribution would.
  PassAverage average(k, x0, ties, priorA, priorB, tuning);
  if (!tuning.certainDecisions) return Bisect(average, k.t);
  Bracket bracket;
  if (ties == 0) bracket = ClosedFormBracket(k, x0, priorA, priorB);
  if (DecidesNothing(bracket)) bracket = average.EstimateBracket(k.t);
#ifdef KORVANE_REDECIDE
  // Every step decided again by the plain sum: the bracket's and the
  // estimate's decisions taken here as BisectWith takes them (p <= below
  // exactly when its whole number m <= belowM), then compared.
  return BisectWith(
      Bracket{},
      [&](long double p) {
        const bool byBracket = (p <= bracket.below || p >= bracket.above) &&
                               !(bracket.checkFlat && average.NearFlatStretch(p));
        const bool decided = byBracket ? p <= bracket.below : average.ExceedsCertainly(p, k.t);
        const bool plain = average.PlainExceeds(p, k.t);
        if (decided != plain) {
          std::fprintf(stderr,
                       "KORVANE_REDECIDE: the %s decided %s at p = %.21Lg, the plain sum %s "
                       "(family %d, x0 %lld, ties %lld, prior %.21Lg, %.21Lg, n %.21Lg, "
                       "t %.21Lg, bracket %.21Lg .. %.21Lg)\n",
                       byBracket ? "bracket" : "estimate", decided ? "above" : "not above", p,
                       plain ? "above" : "not above", static_cast<int>(k.family),
                       static_cast<long long>(x0), static_cast<long long>(ties), priorA, priorB,
                       k.n, k.t, bracket.below, bracket.above);
          std::abort();
        }
        return decided;
      },
      [](long double) { return false; });
#else
  return BisectWith(
      bracket, [&](long double p) { return average.ExceedsCertainly(p, k.t); },
      [&](long double p) { return average.NearFlatStretch(p); });
#endif
}

IntervalResult ComputeIntervalTuned(const IntervalInputs& in, const EngineTuning& tuning) {
  const MethodConstants k = ConstantsFor(in);
  auto successes = [&] { return BisectPass(k, in.Successes, in.Ties, k.a, k.b, tuning); };
  auto failures = [&] { return BisectPass(k, in.Failures, in.Ties, k.b, k.a, tuning); };

  long double p1 = 0, p2 = 0;
  std::thread worker;
  std::exception_ptr failed;
  // The failures' pass goes to whichever thread takes it first: on a busy
  // machine the worker may not start before the successes' pass is done,
  // and the calling thread then runs both rather than wait for it.
  std::atomic<bool> failuresTaken{false};
  auto takeFailures = [&] { return !failuresTaken.exchange(true); };
  if (in.Ties >= tuning.parallelFromTies) {
    // The passes share nothing but the constants; each sums in its own
    // fixed order, so the result does not depend on the scheduling.
    try {
      worker = std::thread([&] {
        if (!takeFailures()) return;
        try {
          p2 = failures();
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the passes run one after the other.
    }
  }
  if (worker.joinable()) {
    try {
      p1 = successes();
      if (takeFailures()) p2 = failures();
    } catch (...) {
      (void)takeFailures();
      worker.join();
      throw;
    }
    worker.join();
    if (failed) std::rethrow_exception(failed);
  } else {
    p1 = successes();
    p2 = failures();
  }

  IntervalResult result;
  result.Upper = p1;
  result.Lower = 1 - p2;
  result.PointEstimate =
      (static_cast<long double>(in.Successes) + static_cast<long double>(in.Ties) / 2) / k.n;
  return result;
}

}  // namespace korvane::interval
