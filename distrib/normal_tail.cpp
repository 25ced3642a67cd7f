#include <cmath>

#include "distrib/distrib.hpp"

namespace korvane {

namespace {

// ln sqrt(2 pi)
constexpr long double kLnSqrtTwoPi = 0.918938533204672741780329736405617639861L;

/* Mills ratio R(z) = Q(z) / phi(z), as 1 / f with Laplace's continued fraction
 *   f = z + 1/(z + 2/(z + 3/(z + ...))),
 * evaluated forward by the modified Lentz method to extended precision, at
 * most 5000 terms. It converges for every z > 0, the more slowly the smaller
 * z: the quantile below takes it down to its root, which for q near 1/2 is
 * near 0.
 */
long double MillsDenominator(long double z) {
  constexpr long double tiny = 1e-4000L;
  constexpr long double eps = 1e-20L;
  long double f = z, c = z, d = 0;
  for (int j = 1; j <= 5000; ++j) {
    d = z + j * d;
    if (d == 0) d = tiny;
    d = 1 / d;
    c = z + j / c;
    if (c == 0) c = tiny;
    const long double delta = c * d;
    f *= delta;
    if (std::fabs(delta - 1) < eps) break;
  }
  return f;
}

}  // namespace

/* UpperNormalQuantile: z with Q(z) = 1 - Phi(z) = q, for 0 < q < 1/2.
 *
 * Newton's method on h(z) = ln Q(z) - ln q, with
 *   ln Q(z) = -z^2/2 - ln sqrt(2 pi) - ln f(z),   h'(z) = -f(z),
 * f the Mills-ratio continued fraction above, so each step is z += h / f.
 * ln Q is concave and falls, so from z0 = sqrt(-2 ln q), which lies above
 * the root (Q(z) < phi(z) / z), the steps fall to the root from above
 * without overshooting; the loop ends when a step moves z by less than
 * 1e-18 z, or after 100 steps. The tail is never formed as 1 - Phi, so q
 * far below the extended precision of 1 (down to the smallest positive
 * long double) keeps full relative accuracy: within 5e-19 z of mpmath at
 * 50 digits over q from 0.025 down to 1e-4900 (tests/distrib). Outside
 * 0 < q < 1/2 the result is not a number.
 */
long double UpperNormalQuantile(long double q) {
  if (!(q > 0 && q < 0.5L)) return std::nanl("");
  const long double lnQ = std::log(q);
  long double z = std::sqrt(-2 * lnQ);
  for (int step = 0; step < 100; ++step) {
    const long double f = MillsDenominator(z);
    const long double h = (-z * z / 2 - kLnSqrtTwoPi - std::log(f)) - lnQ;
    const long double move = h / f;
    z += move;
    if (!(std::fabs(move) > 1e-18L * z)) break;
  }
  return z;
}

}  // namespace korvane
