// The engine: the constants of the selected method (ConstantsFor).
#include "compute/IntervalEngine.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

namespace {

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

}  // namespace korvane::interval
