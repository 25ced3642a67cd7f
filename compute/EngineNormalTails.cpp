// The engine: the Wald and score families' tie sums, plain and estimated.
#include "compute/IntervalEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "common/Interrupt.hpp"
#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

using namespace internal;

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
      for (std::int64_t k = 1; k <= T; ++k) {
        PollInterrupt();
        sum += tail(k);
      }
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
    for (std::int64_t k = bandLo; k <= bandHi; ++k) {
      PollInterrupt();
      sum += tail(k);
    }
    saturatedRun(bandHi + 1, T);
  }
  sum += tail(T);
  return sum;
}

}  // namespace korvane::interval
