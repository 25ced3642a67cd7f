// The closed-form bracket of a pass without ties: where the crossing of the
// method's tail with the tail target lies, from Boost.Math's beta and
// normal quantiles in double precision, widened so that every bisection
// midpoint outside it is decided as the plain sum decides it.
#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>

#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>

#include "compute/IntervalEngine.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"

namespace korvane::interval {

namespace {

// Plain double arithmetic (no promotion to long double inside Boost, which
// is eight times slower), and no exceptions: errors come back through errno
// and a non-finite result.
using Quick = boost::math::policies::policy<
    boost::math::policies::promote_double<false>,
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::pole_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>,
    boost::math::policies::rounding_error<boost::math::policies::errno_on_error>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one of Boost's functions returns, or NaN where it reports an error
// or gives no finite value; some of its root finders throw whatever the
// policy, and that too becomes NaN.
template <class Call>
double OrNaN(Call call) {
  try {
    errno = 0;
    const double x = call();
    return errno != 0 || !std::isfinite(x) ? kNaN : x;
  } catch (...) {
    return kNaN;
  }
}

}  // namespace

// The p at which 1 - I_p(a, b) = q, or NaN where Boost gives none; within
// QuantileError (compute/Margins.hpp) of the exact one, relative.
double BetaUpperQuantile(double a, double b, double q) {
  return OrNaN([&] { return boost::math::ibetac_inv(a, b, q, Quick()); });
}

// The z at which 1 - Φ(z) = q: relative error at most 5e-16 against the
// long double inverse (compute/Margins.hpp, kNormalQuantileWiden).
double NormalUpperQuantile(double q) {
  return OrNaN([&] { return std::numbers::sqrt2 * boost::math::erfc_inv(2 * q, Quick()); });
}

namespace {

// Tail targets t +- margin at which the crossing is taken: the lower one
// may fall to 0 or below, and then no midpoint is decided above.
struct Targets {
  double high, low;  // low <= 0: none
};

Targets TargetsAround(long double t, long double margin) {
  return {static_cast<double>(t + margin), static_cast<double>(t - margin)};
}

}  // namespace

/* NormalBracketQuantiles: the bracket's ends are the crossings of t + M and
 * t - M (M = kNormalClosedFormMargin). The flat stretch gives 1/2 where the true tail
 * is below it; it is harmless below the bracket (1/2 is above t) and kept
 * out of the region above it by asking t + M to stay clear of 1/2:
 * otherwise no end at all.
 */
NormalBracketDistances NormalBracketQuantiles(long double t) {
  if (!(t + kNormalClosedFormMargin < 0.5L - 2 * kFlatStretchTail)) return {};
  // The quantiles depend on t alone, and a batch mostly asks for one level:
  // each thread keeps the last target's. Equal targets of the same sign
  // are the same long double.
  thread_local long double lastTarget = std::numeric_limits<long double>::quiet_NaN();
  thread_local NormalBracketDistances last;
  if (!(t == lastTarget && std::signbit(t) == std::signbit(lastTarget))) {
    const Targets targets = TargetsAround(t, kNormalClosedFormMargin);
    last.below = NormalUpperQuantile(targets.high);
    last.above = targets.low > 0 ? NormalUpperQuantile(targets.low) : kNaN;
    lastTarget = t;
  }
  return last;
}

namespace {

// The density of Beta(a, b) at p, or NaN.
double BetaDensity(double a, double b, double p) {
  return OrNaN([&] { return boost::math::ibeta_derivative(a, b, p, Quick()); });
}

// A decreasing tail 1 - I_p(a, b) (Clopper-Pearson's L, a Bayesian
// posterior), M = 2 BetaSumError: below lies under the crossing of t + M,
// above over that of t - M.
//
// One quantile p^ at t and the density f^ there: the true crossing p* lies
// within span = QuantileError p^ of p^, and over reach = span + D around p^
// the log-density moves by at most L reach, L = |a-1| / p + |b-1| / (1-p)
// at the interval's ends; when that is at most 1/2 the density stays above
// f^ / 2 there, and the tail falls by at least D f^ / 2 = 2M over
// [p* - D, p*] for D = 4M / f^. Where those conditions fail, the crossings
// of t + M and t - M are taken from two quantiles instead.
Bracket BetaTailBracket(long double a, long double b, long double t) {
  if (!(a > 0 && b > 0)) return {};
  const long double shapeSum = a + b;
  const long double margin = 2 * BetaSumError(shapeSum);
  const long double error = QuantileError(shapeSum);
  const double da = static_cast<double>(a), db = static_cast<double>(b);

  const double centre = BetaUpperQuantile(da, db, static_cast<double>(t));
  if (std::isfinite(centre) && centre > 0 && centre < 1) {
    const long double pc = centre;
    const long double f = BetaDensity(da, db, centre);
    if (f > 0) {
      const long double reach = error * pc * (1 + error) + 4 * margin / f;
      const long double left = pc - reach, right = pc + reach;
      if (left > 0 && right < 1) {
        const long double L = std::fabs(a - 1) / left + std::fabs(b - 1) / (1 - right);
        if (L * reach <= 0.5L) return {left, right};
      }
    }
  }

  const Targets targets = TargetsAround(t, margin);
  Bracket bracket;
  const double low = BetaUpperQuantile(da, db, targets.high);
  if (std::isfinite(low)) bracket.below = static_cast<long double>(low) * (1 - error);
  if (targets.low > 0) {
    const double high = BetaUpperQuantile(da, db, targets.low);
    if (std::isfinite(high)) bracket.above = static_cast<long double>(high) * (1 + error);
  }
  return bracket;
}

// A normal tail 1 - Φ(d(p)) with d rising with p: below and above from the
// crossings of t + M and t - M by solve(z) = the p where d(p) = z, at the
// distances NormalBracketQuantiles gives, widened by kNormalQuantileWiden.
template <typename Solve>
Bracket NormalTailBracket(long double t, Solve&& solve) {
  const NormalBracketDistances z = NormalBracketQuantiles(t);
  Bracket bracket;
  if (std::isfinite(z.below)) {
    const long double p = solve(static_cast<long double>(z.below));
    if (std::isfinite(p)) bracket.below = p - kNormalQuantileWiden * (std::fabs(p) + 1e-3L);
  }
  if (std::isfinite(z.above)) {
    const long double p = solve(static_cast<long double>(z.above));
    if (std::isfinite(p)) bracket.above = p + kNormalQuantileWiden * (std::fabs(p) + 1e-3L);
  }
  return bracket;
}

}  // namespace

/* ClosedFormBracket: the midpoints of a pass without ties whose decision is
 * certain, from the crossing of the method's own tail with the target.
 *
 * Every bracket rests on the same argument: the true tail falls with p, and
 * the plain sum lies within a measured distance of it, so at a midpoint
 * below the crossing of t + M (M at least twice that distance) the plain
 * sum exceeds t, and at one above the crossing of t - M it does not.
 *
 * Domain: Clopper-Pearson (the exact weight 1; the mid-p and tailored
 * weights have no closed form and are left to the estimate), the Bayesian
 * priors with positive shapes, Wald with a positive divisor, score with a
 * centre x/n + A in [0, 1] (outside it the tail does not fall with p).
 * Elsewhere the default Bracket, and every midpoint is evaluated.
 */
Bracket ClosedFormBracket(const MethodConstants& k, std::int64_t x0Count, long double priorA,
                          long double priorB) {
  const long double x0 = static_cast<long double>(x0Count);
  const long double n = k.n;
  const long double t = k.t;
  if (!(t > 0 && t < 0.5L)) return {};
  switch (k.family) {
    case Family::Exact:
      if (k.c != 1) return {};
      // x0 = n: L is 1 at every p, always above t.
      if (x0 == n) return {1, 1};
      return BetaTailBracket(x0 + 1, n - x0, t);
    case Family::Bayesian:
      return BetaTailBracket(priorA + x0, priorB + n - x0, t);
    case Family::Wald: {
      if (!(k.v > 0)) return {};
      const long double e = (x0 + k.u) / k.v;
      const long double r = e * (1 - e);
      if (!(r > 0)) {
        if (e == 1) return {1, 1};  // the tail is 1
        return {0, 0};              // the tail is 0
      }
      const long double centre = e + k.w;
      const long double spread = std::sqrt(r / k.v);
      return NormalTailBracket(t, [&](long double z) { return centre + spread * z; });
    }
    case Family::Score: {
      const long double c = x0 / n + k.A;
      if (!(c >= 0 && c <= 1 && n > 0)) return {};
      // (p - c) / sqrt(p (1 - p) / n) = z: Wilson's solution.
      return NormalTailBracket(t, [&](long double z) {
        const long double z2n = z * z / n;
        return (c + z2n / 2 + z * std::sqrt(c * (1 - c) / n + z2n / (4 * n))) / (1 + z2n);
      });
    }
  }
  return {};
}

}  // namespace korvane::interval
