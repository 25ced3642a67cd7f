// The interval's tie models: how the T + 1 splits of the ties between
// successes and failures are weighed when a limit is found.
//
// Split k counts k of the ties as successes and T - k as failures. Each
// pass of the engine finds, by twenty bisection steps on the grid of
// multiples of 2^-21, where a weighted average of the splits' tails crosses
// the tail target:
//   uniform   every split weighs 1 / (T + 1), the engine's own average;
//   binomial  split k weighs C(T, k) theta^k (1 - theta)^(T - k): each tie
//             lies above the threshold with probability theta;
//   bound     the union of the T + 1 split intervals, the lower limit of
//             (S, F + T) and the upper limit of (S + T, F);
//   drop      the ties left out: the interval of (S, F) without ties, for
//             the share of successes among the non-ties.
// The binomial model also takes a range of theta: the union of its
// intervals for every theta in the range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Sides.hpp"
#include "compute/Interval.hpp"

namespace korvane::analysis {

enum class TieModelKind { Uniform, Binomial, Bound, Drop };

struct IntervalTieModel {
  TieModelKind Kind = TieModelKind::Uniform;
  long double Theta = 0.5L;  // read by the binomial model only
  // A range of theta, Theta to ThetaHigh, when given (binomial only).
  std::optional<long double> ThetaHigh = std::nullopt;

  bool IsRange() const { return Kind == TieModelKind::Binomial && ThetaHigh.has_value(); }
};

std::string_view TieModelName(TieModelKind kind);  // "uniform", "binomial", "bound", "drop"
std::optional<TieModelKind> ParseTieModel(std::string_view name);
// "uniform", "binomial, theta = 0.25", "binomial, theta = 0.3 to 0.7",
// "bound", "drop (successes among the non-ties, S / (S + F))": the model as
// an output names it.
std::string DescribeTieModel(const IntervalTieModel& model);

// The message refusing a model, or empty: theta must lie in [0, 1], and a
// range's ends in order.
std::string IntervalTieModelError(const IntervalTieModel& model);

// The model's own point estimate: (S + theta T) / n for binomial (a range:
// at its lower end), S / (S + F) for drop, (S + T / 2) / n otherwise.
long double TieModelPoint(const IntervalInputs& inputs, const IntervalTieModel& model);
// A range's estimate at its upper end, (S + ThetaHigh T) / n.
long double TieModelPointHigh(const IntervalInputs& inputs, const IntervalTieModel& model);

// The binomial weights of splits First .. First + Weights.size() - 1. The
// splits left out carry at most kBinomialCut of the probability in all;
// the weights kept are formed by the ratios of neighbouring binomial
// probabilities from the most likely split and divided by their sum, so
// that they add up to 1 within rounding. Theta 0 and 1 give the one split
// 0 or T with weight exactly 1.
inline constexpr long double kBinomialCut = 0x1p-64L;
struct SplitWeights {
  std::int64_t First = 0;
  std::vector<long double> Weights;
};
SplitWeights BinomialSplitWeights(std::int64_t ties, long double theta);

// The successes' pass gives the upper limit, the failures' pass the lower
// limit (as one minus the crossing in the failures' proportion).
enum class Pass { Successes, Failures };

// The weighted tail of one pass at the proportion p (the successes' p for
// the successes' pass, the failures' 1 - p for the failures' pass): the
// quantity whose crossing with the tail target the pass's bisection finds.
// It falls from near 1 to near 0 as p rises. Expects inputs the Compute
// command accepts (the tail target as the inputs set it) and 0 < p <= 1; at
// p = 1 each split's tail is its limit from inside the support.
long double TailAverage(const IntervalInputs& inputs, const IntervalTieModel& model, Pass pass,
                        long double p);

// The interval under the model at the inputs' tail target (TailTarget, or
// (1 - level) / 2). Uniform is ComputeInterval unchanged; bound is made of
// two ComputeInterval calls without ties; drop is ComputeInterval of
// (S, F, 0) (std::invalid_argument where S + F = 0); binomial bisects the
// weighted tail on the engine's grid; a range of theta, the union of its
// intervals, is its lower end's lower limit and its upper end's upper limit
// (each split's tail rises with its count in every family). Throws what the engine throws for
// shapes it refuses.
IntervalResult ComputeWithTieModel(const IntervalInputs& inputs, const IntervalTieModel& model);

// Whether a model is given that is not the default uniform one: only then
// do the limits take the model's own path (which solves on the grid); the
// uniform model named is the default, full precision and all.
inline bool OtherThanUniform(const std::optional<IntervalTieModel>& model) {
  return model && model->Kind != TieModelKind::Uniform;
}

// ComputeSided under the model: one side's passes at 1 - level, the other
// end exactly 0 or 1.
IntervalResult ComputeSidedWithTieModel(IntervalInputs inputs, Sides sides,
                                        const IntervalTieModel& model);

}  // namespace korvane::analysis
