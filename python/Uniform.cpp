#include "python/Uniform.hpp"

#include <cmath>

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

bool UniformElements::Block(const Spread<double>& successes, const Spread<double>& failures,
                            const Spread<double>& ties, std::size_t begin, std::size_t end,
                            double* lower, double* upper, double* point) const {
  const std::size_t count = end - begin;
  double buffers[3][kBlock];
  // Each argument where it lies, or read into a buffer.
  auto read = [&](const Spread<double>& argument, double* buffer) -> const double* {
    if (const double* direct = argument.Direct(begin)) return direct;
    argument.Read(begin, end, buffer);
    return buffer;
  };
  const double* s = read(successes, buffers[0]);
  const double* f = read(failures, buffers[1]);
  // Ties of a single 0: none to read.
  const double* t = ties.Single() && ties.At(0) == 0 ? nullptr : read(ties, buffers[2]);
  const bool every =
      grid_.Column(s, f, t, count, bothCounts_, lower + begin, upper + begin, point + begin);
  if (sides_ != analysis::Sides::Two) {
    // analysis::OpenEnd, exact in double.
    for (std::size_t i = begin; i < end; ++i) {
      if (std::isnan(lower[i])) continue;
      if (sides_ == analysis::Sides::Upper) lower[i] = 0;
      if (sides_ == analysis::Sides::Lower) upper[i] = 1;
    }
  }
  return every;
}

}  // namespace korvane::python
