#include "analysis/Precision.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>

#include "common/Interrupt.hpp"
#include "compute/IntervalEngine.hpp"

namespace korvane::analysis {

std::string_view PrecisionName(Precision precision) {
  return precision == Precision::Full ? "full" : "grid";
}

std::optional<Precision> ParsePrecision(std::string_view name) {
  if (name == "grid") return Precision::Grid;
  if (name == "full") return Precision::Full;
  return std::nullopt;
}

std::string PrecisionNameError(std::string_view name) {
  return "Unknown precision \"" + std::string(name) + "\": the precision is grid or full.";
}

namespace {

// Boost.Math in long double, its errors returned as NaN or infinity (which
// the solver refuses) rather than thrown.
using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::pole_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>,
    boost::math::policies::rounding_error<boost::math::policies::errno_on_error>>;

using interval::Family;
using interval::MethodConstants;

// Runs at or below this length are summed split by split.
constexpr std::int64_t kShortRun = 64;

/* P(X <= k) for X ~ Binomial(N, p), k a whole number below N and at most
 * kFiniteSumTerms: the sum of the k + 1 first terms, the first
 * exp(N log1p(-p)) and each next one from the ratio (N - j) / (j + 1) x
 * p / (1 - p). For whole shapes a <= kFiniteSumTerms and b > 1 this is
 * 1 - I_p(a, b) with k = a - 1, N = a + b - 1: Boost.Math takes a finite sum
 * there too, but raises 1 - p, rounded, to the power N, which at
 * N = 10^7 cost 1e-13 of the tail's value (measured against mpmath); here
 * each term is within about (j + 3) units of extended precision. A first
 * term below the range of long double leaves every term below 1e-4000.
 */
constexpr long double kFiniteSumTerms = 64;

long double BinomialAtMost(long double N, long double k, long double p) {
  if (!(p < 1)) return 0;
  long double term = std::exp(N * std::log1p(-p));
  const long double ratio = p / (1 - p);
  long double sum = term;
  for (long double j = 0; j < k; ++j) {
    term *= (N - j) / (j + 1) * ratio;
    sum += term;
  }
  return sum;
}

/* The tie average of one pass, as a function of the limit y.
 *
 * The successes' pass (upper) is evaluated at p = y. The failures' pass
 * (lower) is evaluated at p = 1 - y without forming 1 - y: every
 * probability is taken through its mirror (P(Beta(a, b) > 1 - y) =
 * I_y(b, a); the normal distance p - c as (1 - c) - y), so that a lower
 * limit of 10^-9 is solved to the relative precision of a double rather
 * than to the 5e-20 spacing of long double next to 1.
 *
 * Each split's tail rises with its count for the exact, Bayesian and score
 * families; the Wald family's rises or falls on either side of one turning
 * point of its centre e (see WaldCuts). On a monotone run the splits whose
 * tail lies within delta = kSaturationShare x target of 0 or of 1 are found
 * by bisection on the count and counted as exactly 0 or 1, so a pass with
 * 10^6 ties evaluates only the splits near the crossing.
 */
class TieAverage {
 public:
  TieAverage(const MethodConstants& k, std::int64_t x0, std::int64_t ties, long double priorA,
             long double priorB, bool upper)
      : k_(k), x0_(static_cast<long double>(x0)), ties_(ties), a_(priorA), b_(priorB),
        upper_(upper), delta_(kSaturationShare * k.t) {}

  long double operator()(double yd) const {
    const long double y = yd;
    std::vector<std::int64_t> cuts{0, ties_ + 1};
    if (k_.family == Family::Wald) WaldCuts(y, cuts);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    long double sum = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) sum += RunSum(cuts[i], cuts[i + 1] - 1, y);
    return sum / (static_cast<long double>(ties_) + 1);
  }

 private:
  // P(Beta(a, b) > p) at p = y, or its complement, each from its own
  // function so that neither is 1 minus the other.
  long double BetaAbove(long double a, long double b, long double y, bool complement) const {
    const bool whole = std::floor(a) == a && std::floor(b) == b;
    if (upper_ && !complement && whole && a <= kFiniteSumTerms && b > 1)
      return BinomialAtMost(a + b - 1, a - 1, y);
    // I_y(b, a) = 1 - P(Binomial(a + b - 1, y) <= b - 1): Boost.Math's own
    // sum is as good as that below one half (within 1e-18 relative,
    // measured) and loses up to 1e-11 above it at n = 10^9.
    if (!upper_ && !complement && whole && b <= kFiniteSumTerms && a > 1) {
      const long double below = BinomialAtMost(a + b - 1, b - 1, y);
      if (below < 0.5L) return 1 - below;
    }
    if (upper_)
      return complement ? boost::math::ibeta(a, b, y, Policy()) : boost::math::ibetac(a, b, y, Policy());
    return complement ? boost::math::ibetac(b, a, y, Policy()) : boost::math::ibeta(b, a, y, Policy());
  }

  // 1 - Φ(distance / spread), or Φ of it for the complement; a spread of 0
  // (the score family at p = 0 or 1) takes the limit from inside.
  static long double NormalAbove(long double distance, long double spread, bool complement) {
    if (!(spread > 0)) {
      if (distance == 0) return 0.5L;
      return (distance > 0) == complement ? 1 : 0;
    }
    const long double z = distance / spread;
    if (std::isinf(z)) return (z > 0) == complement ? 1 : 0;
    return boost::math::erfc((complement ? -z : z) / std::numbers::sqrt2_v<long double>, Policy()) / 2;
  }

  // The tail of split k (count x0 + k) at the pass's p, or its complement.
  long double Tail(std::int64_t k, long double y, bool complement) const {
    const long double n = k_.n;
    const long double x = x0_ + static_cast<long double>(k);
    switch (k_.family) {
      case Family::Exact: {
        // P(X <= x) and P(X <= x - 1) for X ~ Binomial(n, p).
        const long double atMost =
            x < n ? BetaAbove(x + 1, n - x, y, complement) : (complement ? 0 : 1);
        const long double below = x > 0 ? BetaAbove(x, n - x + 1, y, complement) : (complement ? 1 : 0);
        return k_.c * atMost + (1 - k_.c) * below;
      }
      case Family::Bayesian:
        // n - x first, exactly: (b + n) - x would round a fractional prior
        // to the spacing of long double at n (5.7e-14 at n = 10^6), and the
        // crossing of a small shape moves by that many parts of its log.
        return BetaAbove(a_ + x, b_ + (n - x), y, complement);
      case Family::Wald: {
        const long double e = (x + k_.u) / k_.v;
        const long double r = e * (1 - e);
        if (!(r > 0)) return (e == 1) != complement ? 1 : 0;
        // 1 - e from the count itself: next to e = 1 it is the small number
        // a lower limit is made of.
        const long double oneLess = ((k_.v - k_.u) - x) / k_.v;
        const long double distance = upper_ ? y - (e + k_.w) : (oneLess - k_.w) - y;
        return NormalAbove(distance, std::sqrt(e * oneLess / k_.v), complement);
      }
      case Family::Score: {
        const long double distance =
            upper_ ? y - (x / n + k_.A) : ((n - x) / n - k_.A) - y;
        return NormalAbove(distance, std::sqrt(y * (1 - y) / n), complement);
      }
    }
    return 0;
  }

  /* The Wald tail is 1 - Φ(sqrt(v) (d - e) / sqrt(e (1 - e))) with
   * d = p - w, for 0 < e < 1. The derivative of (d - e) / sqrt(e (1 - e)) in
   * e has the sign of -(e (1 - 2d) + d): for d in [0, 1] it never rises, so
   * the tail rises with the count; for d outside it turns once, at
   * e = d / (2d - 1). The tail is 0 for e <= 0 or e > 1 and 1 at e = 1. The
   * runs are cut next to each of these values of e (a few counts either
   * side, so that rounding cannot leave a turn inside a run).
   */
  void WaldCuts(long double y, std::vector<std::int64_t>& cuts) const {
    const long double d = (upper_ ? y : 1 - y) - k_.w;
    std::vector<long double> turns{0, 1};
    if (d < 0 || d > 1) turns.push_back(d / (2 * d - 1));
    for (const long double e : turns) {
      const long double k = std::floor(e * k_.v - k_.u - x0_);
      if (!(k > -2 && k < static_cast<long double>(ties_) + 2)) continue;
      const auto base = static_cast<std::int64_t>(k);
      for (std::int64_t step = -1; step <= 2; ++step)
        cuts.push_back(std::clamp<std::int64_t>(base + step, 0, ties_ + 1));
    }
  }

  // The sum of the tails of splits first to last, along which the tail is
  // monotone.
  long double RunSum(std::int64_t first, std::int64_t last, long double y) const {
    if (last < first) return 0;
    long double sum = 0;
    if (last - first < kShortRun) {
      for (std::int64_t k = first; k <= last; ++k) {
        PollInterrupt();
        sum += Tail(k, y, false);
      }
      return sum;
    }
    // Walk the run in the direction in which the tail rises: at(m) for
    // m = 0 .. count - 1.
    const std::int64_t count = last - first + 1;
    const bool rising = Tail(first, y, false) <= Tail(last, y, false);
    auto at = [&](std::int64_t m) { return rising ? first + m : last - m; };
    auto value = [&](std::int64_t m) { return Tail(at(m), y, false); };
    auto complement = [&](std::int64_t m) { return Tail(at(m), y, true); };
    // The first m whose predicate holds, the predicate being false then
    // true along the run.
    auto firstWhere = [&](std::int64_t lo, auto holds) {
      std::int64_t hi = count;
      while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) hi = mid; else lo = mid + 1;
      }
      return lo;
    };
    const std::int64_t from = firstWhere(0, [&](std::int64_t m) { return value(m) > delta_; });
    const std::int64_t ones = firstWhere(from, [&](std::int64_t m) { return complement(m) <= delta_; });
    for (std::int64_t m = from; m < ones; ++m) {
      PollInterrupt();
      sum += value(m);
    }
    return sum + static_cast<long double>(count - ones);
  }

  MethodConstants k_;
  long double x0_;
  std::int64_t ties_;
  long double a_, b_;
  bool upper_;
  long double delta_;
};

std::uint64_t Bits(double y) { return std::bit_cast<std::uint64_t>(y); }
double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

double SolveCrossing(const std::function<long double(double)>& signedGap, double lo, double hi) {
  auto gapAt = [&](double y) {
    const long double gap = signedGap(y);
    if (std::isnan(gap))
      throw std::domain_error("the tie average could not be evaluated in full precision");
    return gap;
  };
  lo = std::clamp(lo, 0.0, 1.0);
  hi = std::clamp(hi, 0.0, 1.0);
  long double gapLo = gapAt(lo), gapHi = gapAt(hi);
  // Widen until the ends hold the crossing, doubling the step.
  double width = hi - lo;
  while (!(gapLo > 0)) {
    if (gapLo == 0 && lo > 0) return lo;
    if (lo == 0) return 0;
    hi = lo;
    gapHi = gapLo;
    width *= 2;
    lo = std::max(0.0, lo - width);
    gapLo = gapAt(lo);
  }
  while (!(gapHi < 0)) {
    if (hi == 1) return 1;
    if (gapHi == 0) return hi;
    lo = hi;
    gapLo = gapHi;
    width *= 2;
    hi = std::min(1.0, hi + width);
    gapHi = gapAt(hi);
  }

  // gapLo > 0 > gapHi. The counts are of doubles in the bracket, through
  // their bit patterns (ordered as the values are, for y >= 0).
  std::uint64_t bitsLo = Bits(lo), bitsHi = Bits(hi);
  std::uint64_t reference = bitsHi - bitsLo;
  int sinceHalved = 0;
  int lastMoved = 0;  // +1: lo moved last, -1: hi
  long double weightLo = gapLo, weightHi = gapHi;  // Illinois-scaled gaps
  while (bitsHi - bitsLo > 1) {
    double y = 0;
    bool bisect = sinceHalved >= 2;
    if (!bisect) {
      const long double secant =
          static_cast<long double>(lo) +
          (static_cast<long double>(hi) - static_cast<long double>(lo)) * (weightLo / (weightLo - weightHi));
      y = static_cast<double>(secant);
      bisect = !(Bits(y) > bitsLo && Bits(y) < bitsHi);
    }
    if (bisect) y = FromBits(bitsLo + (bitsHi - bitsLo) / 2);
    const long double gap = gapAt(y);
    if (gap == 0) return y;
    if (gap > 0) {
      lo = y;
      gapLo = weightLo = gap;
      bitsLo = Bits(y);
      if (lastMoved == 1) weightHi /= 2;
      lastMoved = 1;
    } else {
      hi = y;
      gapHi = weightHi = gap;
      bitsHi = Bits(y);
      if (lastMoved == -1) weightLo /= 2;
      lastMoved = -1;
    }
    if (bitsHi - bitsLo <= reference / 2) {
      reference = bitsHi - bitsLo;
      sinceHalved = 0;
    } else {
      ++sinceHalved;
    }
  }
  return std::fabs(gapLo) <= std::fabs(gapHi) ? lo : hi;
}

long double FullTieAverage(const IntervalInputs& inputs, bool upperPass, double y) {
  const MethodConstants k = interval::ConstantsFor(inputs);
  const TieAverage average = upperPass
                                 ? TieAverage(k, inputs.Successes, inputs.Ties, k.a, k.b, true)
                                 : TieAverage(k, inputs.Failures, inputs.Ties, k.b, k.a, false);
  return average(y);
}

IntervalResult ComputeIntervalFull(const IntervalInputs& inputs) {
  // The grid's limits are odd multiples of 2^-21 at the centre of its last
  // bracket, whose ends the engine decided as it decides every step.
  const IntervalResult grid = ComputeInterval(inputs);
  constexpr double kHalfGrid = 0x1p-21;
  const MethodConstants k = interval::ConstantsFor(inputs);
  const TieAverage successes(k, inputs.Successes, inputs.Ties, k.a, k.b, true);
  const TieAverage failures(k, inputs.Failures, inputs.Ties, k.b, k.a, false);
  const auto upper = static_cast<double>(grid.Upper);
  const auto lower = static_cast<double>(grid.Lower);
  IntervalResult result = grid;
  result.Upper = SolveCrossing([&](double y) { return successes(y) - k.t; }, upper - kHalfGrid,
                               upper + kHalfGrid);
  result.Lower = SolveCrossing([&](double y) { return k.t - failures(y); }, lower - kHalfGrid,
                               lower + kHalfGrid);
  return result;
}

IntervalResult ComputeSided(IntervalInputs inputs, Sides sides, Precision precision) {
  if (precision == Precision::Grid) return ComputeSided(inputs, sides);
  if (sides != Sides::Two) inputs.TailTarget = TailTargetFor(sides, inputs.ConfidenceLevel);
  return OpenEnd(ComputeIntervalFull(inputs), sides);
}

}  // namespace korvane::analysis
