// The interval computation written the plain way, kept as the yardstick for
// the production engine: a new beta distribution object for every
// probability, Φ from the standard normal's Cdf, every one of the T + 1
// splits evaluated at every bisection step. Slow (2 x 20 x (T + 1) tail
// evaluations) but obviously the named probabilities.
//
// The only departure from the distribution library's own behaviour is the
// far tail of Φ: beyond |z|^2 / 2 = 2147483647 the normal probability is
// exactly 0 or 1 in extended precision, and that value is used instead of
// the library's argument error.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "distrib/distrib.hpp"

namespace korvane::reference {

enum class Family { Exact, Bayesian, Wald, Score };

// Whether the Compute command takes these counts for the method at item
// `method`: a positive total, and a side with no count of its own only
// under a prior that adds to it.
inline bool Accepted(const IntervalInputs& in, int method) {
  if (in.Successes + in.Failures + in.Ties == 0) return false;
  if (method == IndexOf(MethodItem::BetaZeroZero) && (in.Successes == 0 || in.Failures == 0)) return false;
  if (method == IndexOf(MethodItem::UserBeta) && in.PriorA == 0 && in.Successes == 0) return false;
  if (method == IndexOf(MethodItem::UserBeta) && in.PriorB == 0 && in.Failures == 0) return false;
  return true;
}

inline Family FamilyOf(long double code) {
  if (code < 2.6L) return Family::Exact;
  if (code > 2.6L && code < 5.5L) return Family::Bayesian;
  if (code > 5.5L && code < 8.5L) return Family::Wald;
  if (code > 8.5L) return Family::Score;
  throw std::invalid_argument("Unknown method code");
}

inline long double Phi(const tNormal_distribution& normal, long double z) {
  if (z * z * 0.5L > RangeLimit) return z > 0 ? 1 : 0;
  return normal.Cdf(z);
}

inline long double BetaCdf(long double p, long double a, long double b) {
  return tBeta_distribution(a, b).Cdf(p);
}

struct Constants {
  Family family;
  long double n, t;
  long double c = 0;                // exact weight
  long double a = 0, b = 0;         // prior
  long double u = 0, v = 0, w = 0;  // Wald
  long double A = 0;                // score
};

inline long double Tail(const Constants& k, const tNormal_distribution& normal,
                        long double priorA, long double priorB, long double x, long double p) {
  const long double n = k.n;
  switch (k.family) {
    case Family::Exact: {
      const long double L = x < n ? 1 - BetaCdf(p, x + 1, n - x) : 1;
      const long double M = x > 0 ? 1 - BetaCdf(p, x, n - x + 1) : 0;
      return k.c * L + (1 - k.c) * M;
    }
    case Family::Bayesian:
      return 1 - BetaCdf(p, priorA + x, priorB + n - x);
    case Family::Wald: {
      const long double e = (x + k.u) / k.v;
      const long double r = e * (1 - e);
      if (r > 0) return 1 - Phi(normal, (p - (e + k.w)) / std::sqrt(r / k.v));
      return e == 1 ? 1 : 0;
    }
    case Family::Score:
      return 1 - Phi(normal, (p - (x / n + k.A)) / std::sqrt(p * (1 - p) / n));
  }
  return 0;
}

// The tie average of one pass at p: splits summed in order k = 0 .. T.
inline long double TailAverage(const Constants& k, const tNormal_distribution& normal,
                               long double x0, std::int64_t ties, long double priorA,
                               long double priorB, long double p) {
  long double sum = 0;
  for (std::int64_t j = 0; j <= ties; ++j) {
    sum += Tail(k, normal, priorA, priorB, x0 + static_cast<long double>(j), p);
  }
  return sum / static_cast<long double>(ties + 1);
}

inline long double Bisect(const Constants& k, const tNormal_distribution& normal, long double x0,
                          std::int64_t ties, long double priorA, long double priorB) {
  long double lo = 0, hi = 1, p = 0.5L;
  for (int step = 0; step < 20; ++step) {
    const long double q = TailAverage(k, normal, x0, ties, priorA, priorB, p);
    if (q > k.t) {
      lo = p;
      p = (p + hi) / 2;
    } else {
      hi = p;
      p = (p + lo) / 2;
    }
  }
  return p;
}

inline Constants ConstantsOf(const IntervalInputs& in, const tNormal_distribution& normal) {
  Constants k{};
  k.family = FamilyOf(in.MethodCode);
  k.n = static_cast<long double>(in.Successes + in.Failures + in.Ties);
  k.t = (1 - in.ConfidenceLevel) / 2;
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
        long double z = -normal.Quantile(k.t);
        if (k.t > 0.024999L && k.t < 0.025001L) z = 2;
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

// The tie average of pass 1 (successes, pass = 1) or pass 2 (failures,
// prior exchanged, pass = 2) at p.
inline long double PassTailAverage(const IntervalInputs& in, int pass, long double p) {
  const tNormal_distribution normal(0, 1);
  const Constants k = ConstantsOf(in, normal);
  if (pass == 1) {
    return TailAverage(k, normal, static_cast<long double>(in.Successes), in.Ties, k.a, k.b, p);
  }
  return TailAverage(k, normal, static_cast<long double>(in.Failures), in.Ties, k.b, k.a, p);
}

inline IntervalResult ComputeInterval(const IntervalInputs& in) {
  const tNormal_distribution normal(0, 1);
  const Constants k = ConstantsOf(in, normal);
  IntervalResult result;
  result.Upper = Bisect(k, normal, static_cast<long double>(in.Successes), in.Ties, k.a, k.b);
  result.Lower =
      1 - Bisect(k, normal, static_cast<long double>(in.Failures), in.Ties, k.b, k.a);
  result.PointEstimate =
      (static_cast<long double>(in.Successes) + static_cast<long double>(in.Ties) / 2) / k.n;
  return result;
}

}  // namespace korvane::reference
