// Elements of korvane.interval that differ only in their counts: the level,
// the correction and every option a single value. The settings are checked
// once; each element's counts are checked inline where they plainly pass,
// and its interval comes from SameSettings, which takes Wald, Agresti-Coull
// and Wilson without ties from their closed forms and runs every other
// distinct pass once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "compute/Interval.hpp"
#include "compute/ManyIntervals.hpp"
#include "python/Arrays.hpp"
#include "request/ElementChecks.hpp"

namespace korvane::python {

class UniformElements {
 public:
  // Null unless every element shares settings (values: the level, the
  // correction and the fields; its counts are ignored) that pass the
  // checks, and the method's checks look at the counts only through the
  // total: not the user-defined prior, not the tailored Wald form.
  static std::unique_ptr<UniformElements> For(int methodIndex, analysis::Sides sides,
                                              analysis::Precision precision,
                                              request::ElementValues values,
                                              std::int64_t expected);

  // True when the counts pass every check: whole, not negative, a total
  // above 0 and below TotalLimit (beta(0,0): successes and failures above
  // 0), with the counts in counts. False: leave the element to
  // CheckElement, which says why or accepts it.
  bool Accepts(double successes, double failures, double ties, std::int64_t counts[3]) const {
    return interval::PlainCounts(successes, failures, ties, bothCounts_, counts);
  }

  // For an element Accepts takes: its interval as analysis::ComputeSided
  // gives it, in double, when the limits do not cross (true). False leaves
  // the element to the general path, which also warns of crossed limits.
  // Throws what the engine throws.
  bool Compute(const std::int64_t counts[3], double& lower, double& upper, double& point) const {
    if (precision_ == analysis::Precision::Grid) {
      if (!many_.Compute(counts[0], counts[1], counts[2], lower, upper, point)) return false;
      // analysis::OpenEnd, exact in double.
      if (sides_ == analysis::Sides::Lower) upper = 1;
      if (sides_ == analysis::Sides::Upper) lower = 0;
      return true;
    }
    const IntervalResult result = Compute(counts);
    if (result.Lower > result.Upper) return false;
    lower = static_cast<double>(result.Lower);
    upper = static_cast<double>(result.Upper);
    point = static_cast<double>(result.PointEstimate);
    return true;
  }

  // Whether Block computes anything: Wald, Agresti-Coull and Wilson at a
  // level the closed form takes, on the bisection's grid.
  bool Blocks() const { return blocks_; }

  // The elements [begin, end) (at most kBlock) at once: those Accepts
  // takes, without ties, whose limits the closed form gives (and do not
  // cross) are written; every other has NaN as its lower limit. True when
  // every element was written.
  static constexpr std::size_t kBlock = 256;
  bool Block(const Spread<double>& successes, const Spread<double>& failures,
             const Spread<double>& ties, std::size_t begin, std::size_t end, double* lower,
             double* upper, double* point) const;

  // analysis::ComputeSided of inputs the checks accepted.
  IntervalResult Compute(const IntervalInputs& inputs) const {
    const std::int64_t counts[3] = {inputs.Successes, inputs.Failures, inputs.Ties};
    return Compute(counts);
  }

 private:
  IntervalResult Compute(const std::int64_t counts[3]) const;

  UniformElements(const IntervalInputs& settings, analysis::Sides sides,
                  analysis::Precision precision, bool bothCounts, std::int64_t expected)
      : settings_(settings), sides_(sides), precision_(precision), bothCounts_(bothCounts),
        many_(settings, expected), grid_(settings),
        blocks_(precision == analysis::Precision::Grid && grid_.Applies()) {}

  IntervalInputs settings_;
  analysis::Sides sides_;
  analysis::Precision precision_;
  bool bothCounts_;  // beta(0,0) refuses a count of 0 on either side
  interval::SameSettings many_;
  interval::NormalGrid grid_;
  bool blocks_;
};

}  // namespace korvane::python
