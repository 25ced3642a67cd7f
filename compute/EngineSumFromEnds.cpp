// The engine: the beta families' tie sum from its two end entries, the
// estimate of a pass with many splits.
#include "compute/IntervalEngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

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

}  // namespace korvane::interval
