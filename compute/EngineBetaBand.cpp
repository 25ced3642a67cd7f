// The engine: the beta families' entries, their log-gamma values and
// prefixes, the band of unsaturated entries and its filling (each by its
// own continued fraction, or by the neighbour recurrence), and the tie sum
// over it.
#include "compute/IntervalEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/Interrupt.hpp"
#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

using namespace internal;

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
    PollInterrupt();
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

/* BetaFamilySum: the sum over the splits of 1 - I_p(a_j, b_j) (Bayesian),
 * or of c L + (1 - c) M with L and M two neighbouring entries (exact), in
 * split order, the saturated runs counted rather than computed. With slope,
 * also the sum's derivative in p, each entry's being -prefix / (p (1-p)).
 */
PassAverage::SplitSum PassAverage::BetaFamilySum(long double p, Fill fill, long double* slope) {
  PollInterrupt();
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

}  // namespace korvane::interval
