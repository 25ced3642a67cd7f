#include "python/Uniform.hpp"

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

}  // namespace korvane::python
