#include "python/Uniform.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "compute/Methods.hpp"

namespace korvane::python {

std::unique_ptr<UniformElements> UniformElements::For(int methodIndex, analysis::Sides sides,
                                                      analysis::Precision precision,
                                                      request::ElementValues values,
                                                      std::int64_t expected) {
  const auto method = static_cast<MethodItem>(methodIndex);
  if (method == MethodItem::UserBeta || method == MethodItem::TailoredWald) return nullptr;
  values.Successes = 1;
  values.Failures = 1;
  values.Ties = 0;
  IntervalInputs settings;
  if (!request::CheckElement(methodIndex, sides, values, settings).empty()) return nullptr;
  return std::unique_ptr<UniformElements>(new UniformElements(
      settings, sides, precision, method == MethodItem::BetaZeroZero, expected));
}

IntervalResult UniformElements::Compute(const std::int64_t counts[3]) const {
  if (precision_ != analysis::Precision::Grid) {
    IntervalInputs inputs = settings_;
    inputs.Successes = counts[0];
    inputs.Failures = counts[1];
    inputs.Ties = counts[2];
    return analysis::ComputeSided(inputs, sides_, precision_);
  }
  const IntervalResult result = many_.Compute(counts[0], counts[1], counts[2]);
  return sides_ == analysis::Sides::Two ? result : analysis::OpenEnd(result, sides_);
}

void UniformElements::Block(const Spread<double>& successes, const Spread<double>& failures,
                            const Spread<double>& ties, std::size_t begin, std::size_t end,
                            double* lower, double* upper, double* point) const {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  double s[kBlock] = {}, f[kBlock] = {}, low[kBlock], high[kBlock];
  std::size_t at[kBlock];  // the element of each entry
  std::size_t taken = 0;
  for (std::size_t i = begin; i < end; ++i) {
    std::int64_t counts[3];
    lower[i] = kNaN;
    if (!Accepts(successes.At(i), failures.At(i), ties.At(i), counts) || counts[2] != 0) continue;
    s[taken] = static_cast<double>(counts[0]);
    f[taken] = static_cast<double>(counts[1]);
    at[taken++] = i;
  }
  grid_.Limits(s, f, taken, low, high);
  for (std::size_t k = 0; k < taken; ++k) {
    // Crossed limits go the general way, which warns of them.
    if (std::isnan(low[k]) || low[k] > high[k]) continue;
    const std::size_t i = at[k];
    lower[i] = sides_ == analysis::Sides::Upper ? 0 : low[k];
    upper[i] = sides_ == analysis::Sides::Lower ? 1 : high[k];
    point[i] = static_cast<double>(interval::SameSettings::PointEstimate(
        static_cast<std::int64_t>(s[k]), 0, static_cast<std::int64_t>(s[k] + f[k])));
  }
}

}  // namespace korvane::python
