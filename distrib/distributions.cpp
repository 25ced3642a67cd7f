#include <algorithm>
#include <cmath>

#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane {

namespace {
constexpr long double kTwoPi = 6.283185307179586477L;
}

// ---------------------------------------------------------------------------
// tDistribution

void tDistribution::DeclareParameters(std::initializer_list<std::pair<long double, long double>> ranges) {
  ParamCount = 0;
  for (const auto& [lower, upper] : ranges) {
    Params[ParamCount].LowerBound = lower;
    Params[ParamCount].UpperBound = upper;
    ++ParamCount;
  }
}

bool tDistribution::SetParameters(long double p1, long double p2, long double p3) {
  Params[0].Value = p1;
  Params[1].Value = p2;
  Params[2].Value = p3;
  for (int i = 1; i <= ParamCount; ++i) {
    const DistributionParameter& param = Params[i - 1];
    const long double v = param.Value;
    if (!param.IsInteger) {
      CheckBound(1297 + 4 * i, v, param.LowerBound);
      CheckBound(1303, v, param.UpperBound);
    } else {
      // A whole-number parameter is tested against its upper bound only;
      // no class of the library has one.
      CheckBound(1299 + 4 * i, v, param.UpperBound);
      RaiseIf(!IsWholeNumber(v), 1300 + 4 * i);
    }
  }
  SupportLower = -RangeLimit;
  SupportUpper = RangeLimit;
  return true;
}

bool tDistribution::InSupport(long double x) const {
  return SupportLower <= x && x <= SupportUpper;
}

long double tDistribution::Density(long double) const { return 0; }

long double tDistribution::PointProbability(long double) const { return 0; }

long double tDistribution::Cdf(long double x) const {
  if (x < SupportLower) return 0;
  if (!(x < SupportUpper)) return 1;
  return IntervalProbability(SupportLower, x);
}

long double tDistribution::IntervalProbability(long double lo, long double hi) const {
  if (lo < SupportLower) lo = SupportLower;
  if (hi > SupportUpper) hi = SupportUpper;
  long double e;
  if (!(hi < RangeLimit)) {
    e = (1 - Cdf(lo)) + PointProbability(lo);
  } else if (!(lo > -RangeLimit)) {
    e = Cdf(hi);
  } else {
    e = (Cdf(hi) - Cdf(lo)) + PointProbability(lo);
  }
  if (!(e >= 0)) return 0;
  if (e > 1) return 1;
  return e;
}

bool tDistribution::HasMean() const { return true; }

bool tDistribution::HasVariance() const { return true; }

long double tDistribution::StandardDeviation() const {
  RaiseIf(!HasVariance(), 1363);
  return std::sqrt(Variance());
}

long double tDistribution::RandomValue() const { return Quantile(UniformRandom()); }

// ---------------------------------------------------------------------------
// tContinuous_distribution

/* Quantile: x with Cdf(x) = p, for 0 <= p <= 1.
 *
 * Brackets the root around the mean (two standard deviations each side,
 * widened eightfold while needed), then iterates Newton steps on Cdf and
 * Density, falling back to bisection whenever a step would leave the
 * bracket, until x moves by less than Tolerance. p within Tolerance of 0
 * or 1 gives the end of the support; p < 0 raises EArgumentError("0"),
 * p > 1 raises EArgumentError("1").
 */
long double tContinuous_distribution::Quantile(long double p) const {
  CheckBound(1302, p, 0);
  if (NearlyEqual(0, p)) return SupportLower;
  CheckBound(1315, p, 1);
  if (NearlyEqual(1, p)) return SupportUpper;

  long double lo = SupportLower;
  long double hi = SupportUpper;
  const long double centre = HasMean() ? Mean() : (lo + hi) / 2;
  const long double step = HasVariance() ? 2 * StandardDeviation() : 8;
  if (hi > centre + step) hi = centre + step;
  if (lo < centre - step) lo = centre - step;

  while (p > Cdf(hi)) {
    lo = hi;
    hi = centre + 8 * (hi - centre);
    if (hi > SupportUpper) hi = SupportUpper;
  }
  // Downward only while the bracket is still the untouched starting one.
  if (NearlyEqual(hi - lo, 2 * step)) {
    while (p < Cdf(lo)) {
      hi = lo;
      lo = centre + 8 * (lo - centre);
      if (lo < SupportLower) lo = SupportLower;
    }
  }

  long double x = (lo + hi) / 2;
  long double xold;
  do {
    const long double d = Cdf(x) - p;
    const long double f = Density(x);
    xold = x;
    if (!(d > 0)) lo = x;
    if (!(d < 0)) hi = x;
    if ((hi - lo) * f > std::fabs(2 * d)) {
      x = x - d / f;
    } else {
      x = (lo + hi) / 2;
    }
  } while (!(std::fabs(x - xold) < Tolerance));
  return x;
}

// ---------------------------------------------------------------------------
// tNormal_distribution

tNormal_distribution::tNormal_distribution(long double mean, long double variance) {
  DeclareParameters({{-RangeLimit, RangeLimit}, {0, RangeLimit}});
  tNormal_distribution::SetParameters(mean, variance, 0);
}

bool tNormal_distribution::SetParameters(long double p1, long double p2, long double p3) {
  const bool result = tDistribution::SetParameters(p1, p2, p3);
  Mu = p1;
  Sigma2 = p2;
  Sigma = std::sqrt(p2);
  LogNormaliser = -(std::log(kTwoPi) + std::log(p2)) / 2;
  RatioBound = std::sqrt(2 / std::exp(1.0L));
  return result;
}

long double tNormal_distribution::Density(long double x) const {
  if (!InSupport(x)) return 0;
  return std::exp(LogNormaliser - (x - Mu) * (x - Mu) / (Sigma2 * 2));
}

/* Cdf: Φ((x - Mu) / Sigma) through erf(|z|/√2) = P(1/2, z²/2).
 *
 * Inherits IncompleteGamma's limits: flat at 0.5 for |z| below about
 * 3.16e-6, and EArgumentError (empty message) for |z| beyond about 65536
 * inside the support.
 */
long double tNormal_distribution::Cdf(long double x) const {
  const long double z = (x - Mu) / Sigma;
  if (!InSupport(x)) return tDistribution::Cdf(x);
  return raw::StandardNormalCdfFromGamma(z, IncompleteGamma(z * z * 0.5L, 0.5L));
}

long double tNormal_distribution::Mean() const { return Mu; }

long double tNormal_distribution::Variance() const { return Sigma2; }

// Ratio of uniforms with quick acceptance and rejection bounds.
long double tNormal_distribution::RandomValue() const {
  for (;;) {
    const long double u = UniformRandom();
    const long double v = (2 * UniformRandom() - 1) * RatioBound;
    const long double x = v / u;
    const long double q = x * x;
    bool accept;
    if (q <= 2 * u * u + (6 - 8 * u)) {
      accept = true;
    } else if (q >= 2 / u - 2 * u) {
      accept = false;
    } else {
      accept = q <= -4 * std::log(u);
    }
    if (accept) return x * Sigma + Mu;
  }
}

// ---------------------------------------------------------------------------
// tBeta_distribution

tBeta_distribution::tBeta_distribution(long double a, long double b) {
  DeclareParameters({{0, RangeLimit}, {0, RangeLimit}});
  tBeta_distribution::SetParameters(a, b, 0);
}

bool tBeta_distribution::SetParameters(long double p1, long double p2, long double p3) {
  const bool result = tDistribution::SetParameters(p1, p2, p3);
  const long double a = p1, b = p2;
  ShapeA = a;
  ShapeB = b;
  ShapeSum = a + b;
  LogNormaliser = (LnGamma(a + b) - LnGamma(a)) - LnGamma(b);
  SupportLower = 0;
  SupportUpper = 1;
  if (a > 1 && b > 1) {
    SamplerLambda = std::sqrt((2 * a * b - (a + b)) / ((a + b) - 2));
  } else {
    SamplerLambda = a < b ? a : b;
  }
  SamplerGamma = a + SamplerLambda;
  return result;
}

bool tBeta_distribution::InSupport(long double x) const {
  const bool withZero = ShapeA >= 1;
  const bool withOne = ShapeB >= 1;
  const bool aboveLower = withZero ? x >= 0 : x > 0;
  const bool belowUpper = withOne ? x <= 1 : x < 1;
  return aboveLower && belowUpper;
}

long double tBeta_distribution::Density(long double x) const {
  if (ShapeA == 1 && x == 0) return ShapeB;
  if (ShapeB == 1 && x == 1) return ShapeA;
  if (!(x > 0) || x >= 1) return 0;
  return std::exp(((ShapeA - 1) * std::log(x) + LogNormaliser) + (ShapeB - 1) * std::log(1 - x));
}

long double tBeta_distribution::Cdf(long double x) const {
  if (InSupport(x)) return IncompleteBeta(x, ShapeA, ShapeB);
  return x <= 0 ? 0 : 1;
}

long double tBeta_distribution::Mean() const { return ShapeA / ShapeSum; }

long double tBeta_distribution::Variance() const {
  return ((Mean() * ShapeB) / ShapeSum) / (ShapeSum + 1);
}

// Cheng's algorithm BA.
long double tBeta_distribution::RandomValue() const {
  const long double ln4 = std::log(4.0L);
  for (;;) {
    const long double u1 = UniformRandom();
    const long double v = std::log(u1 / (1 - u1)) / SamplerLambda;
    const long double w = ShapeA * std::exp(v);
    const long double s = ShapeSum * std::log(ShapeSum / (ShapeB + w)) + SamplerGamma * v - ln4;
    const long double u2 = UniformRandom();
    const long double r = std::log(u1 * u1 * u2);
    if (!(s < r)) return w / (ShapeB + w);
  }
}

}  // namespace korvane
