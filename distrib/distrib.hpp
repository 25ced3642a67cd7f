// Korvane's distribution library: numeric kernels, the distribution class
// tree with its generic quantile search, and the normal and beta
// distributions. All statistical arithmetic is in long double (80-bit
// extended on x86-64).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

namespace korvane {

// ---------------------------------------------------------------------------
// Numeric kernels

// Absolute tolerance of NearlyEqual and the quantile search, relative
// tolerance of the series and continued fractions.
inline constexpr long double Tolerance = 5e-12L;
// Largest signed 32-bit integer: the default ends of a support and the
// argument limit of IncompleteGamma.
inline constexpr long double RangeLimit = 2147483647.0L;

// The library's argument error. Its message is a formatted bound, or empty.
class EArgumentError : public std::runtime_error {
 public:
  explicit EArgumentError(const std::string& message) : std::runtime_error(message) {}
};

// An arithmetic fault (invalid operation, division by zero, overflow) seen
// through the floating-point exception flags.
class EMathError : public std::runtime_error {
 public:
  explicit EMathError(const std::string& message) : std::runtime_error(message) {}
};

bool NearlyEqual(long double a, long double b);
bool IsWholeNumber(long double x);
std::string FormatBound(long double x);
// Text of a library message number; empty for every number in use.
std::string MessageText(int number);
bool RaiseIf(bool condition, int number);
bool CheckBound(int number, long double value, long double bound);

long double LnGamma(long double x);
long double GammaSeries(long double x, long double a);
long double GammaContinuedFraction(long double x, long double a);
long double IncompleteGamma(long double x, long double a);
long double BetaContinuedFraction(long double x, long double a, long double b);
long double IncompleteBeta(long double x, long double a, long double b);

// The upper quantile of the standard normal: z with 1 - Phi(z) = q, for
// 0 < q < 1/2, to extended precision however small q is (the class's
// Quantile stops at its support ends within Tolerance of 0 and 1).
long double UpperNormalQuantile(long double q);

// Generator state, process-wide; SeedRandom sets the start-up seeds.
extern std::int32_t Seed1;
extern std::int32_t Seed2;
void SeedRandom();
long double UniformRandom();

// ---------------------------------------------------------------------------
// Distribution classes

struct DistributionParameter {
  long double Value = 0;
  bool IsInteger = false;
  long double LowerBound = 0;  // exclusive
  long double UpperBound = 0;  // exclusive
};

class tDistribution {
 public:
  virtual ~tDistribution() = default;

  virtual bool SetParameters(long double p1, long double p2, long double p3);
  virtual bool InSupport(long double x) const;
  virtual long double Density(long double x) const;
  virtual long double PointProbability(long double x) const;
  virtual long double Cdf(long double x) const;
  virtual long double IntervalProbability(long double lo, long double hi) const;
  virtual long double Quantile(long double p) const = 0;
  virtual bool HasMean() const;
  virtual bool HasVariance() const;
  virtual long double Mean() const = 0;
  virtual long double Variance() const = 0;
  virtual long double StandardDeviation() const;
  virtual long double RandomValue() const;

  std::uint8_t ParamCount = 0;
  DistributionParameter Params[3];  // Params[0] holds parameter 1
  long double SupportLower = 0;
  long double SupportUpper = 0;

 protected:
  tDistribution() = default;
  // Sets ParamCount and each parameter's open range, in order.
  void DeclareParameters(std::initializer_list<std::pair<long double, long double>> ranges);
};

class tContinuous_distribution : public tDistribution {
 public:
  long double Quantile(long double p) const override;
};

class tNormal_distribution : public tContinuous_distribution {
 public:
  // The second argument is the variance, not the standard deviation.
  tNormal_distribution(long double mean, long double variance);

  bool SetParameters(long double p1, long double p2, long double p3) override;
  long double Density(long double x) const override;
  long double Cdf(long double x) const override;
  long double Mean() const override;
  long double Variance() const override;
  long double RandomValue() const override;

  long double Mu = 0;
  long double Sigma2 = 0;
  long double Sigma = 0;
  long double LogNormaliser = 0;
  long double RatioBound = 0;
};

class tBeta_distribution : public tContinuous_distribution {
 public:
  tBeta_distribution(long double a, long double b);

  bool SetParameters(long double p1, long double p2, long double p3) override;
  bool InSupport(long double x) const override;
  long double Density(long double x) const override;
  long double Cdf(long double x) const override;
  long double Mean() const override;
  long double Variance() const override;
  long double RandomValue() const override;

  long double ShapeA = 0;
  long double ShapeB = 0;
  long double LogNormaliser = 0;
  long double ShapeSum = 0;
  long double SamplerLambda = 0;
  long double SamplerGamma = 0;
};

}  // namespace korvane
