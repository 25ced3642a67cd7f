#include "analysis/TieModels.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "common/Interrupt.hpp"
#include "compute/IntervalEngine.hpp"

namespace korvane::analysis {

namespace {

using interval::Family;
using interval::MethodConstants;
using interval::PassAverage;

// The case of split k on its own: k ties counted as successes, T - k as
// failures, no ties left. The tailored Wald form's nominal successes move
// with the successes, so that its shift u = nominal successes - S stays the
// one the split has inside the tie average.
IntervalInputs SplitCase(const IntervalInputs& in, std::int64_t k) {
  IntervalInputs split = in;
  split.Successes = in.Successes + k;
  split.Failures = in.Failures + (in.Ties - k);
  split.Ties = 0;
  split.NominalSuccesses = in.NominalSuccesses + static_cast<long double>(k);
  return split;
}

// One pass's count and prior order: the successes' pass counts successes
// with the prior (a, b), the failures' pass failures with (b, a).
struct PassSetup {
  std::int64_t X0;
  long double PriorA, PriorB;
  // The weights of the pass's entries j (j ties on the pass's own side):
  // theta for the successes' pass, 1 - theta for the failures'.
  long double Theta;
};

PassSetup SetupOf(const IntervalInputs& in, const MethodConstants& k, Pass pass, long double theta) {
  if (pass == Pass::Successes) return {in.Successes, k.a, k.b, theta};
  return {in.Failures, k.b, k.a, 1 - theta};
}

// The tails of the single splits of one pass, each the engine's tail of a
// pass without ties at the split's count, with the constants of the whole
// case. The splits' evaluators are kept while there are not too many of
// them.
class WeightedTails {
 public:
  WeightedTails(const MethodConstants& k, const PassSetup& setup, SplitWeights weights)
      : k_(k), setup_(setup), weights_(std::move(weights)) {
    if (weights_.Weights.size() <= kKeptEvaluators) evaluators_.resize(weights_.Weights.size());
  }

  long double operator()(long double p) {
    long double sum = 0;
    for (std::size_t i = 0; i < weights_.Weights.size(); ++i) {
      PollInterrupt();
      const std::int64_t x = setup_.X0 + weights_.First + static_cast<std::int64_t>(i);
      long double tail;
      if (evaluators_.empty()) {
        PassAverage single(k_, x, 0, setup_.PriorA, setup_.PriorB);
        tail = single(p);
      } else {
        auto& single = evaluators_[i];
        if (!single) single = std::make_unique<PassAverage>(k_, x, 0, setup_.PriorA, setup_.PriorB);
        tail = (*single)(p);
      }
      sum += weights_.Weights[i] * tail;
    }
    return sum;
  }

 private:
  static constexpr std::size_t kKeptEvaluators = 1 << 14;
  MethodConstants k_;
  PassSetup setup_;
  SplitWeights weights_;
  std::vector<std::unique_ptr<PassAverage>> evaluators_;
};

// Twenty bisection steps on the engine's grid: every midpoint a multiple of
// 2^-21, the midpoint kept as the lower end where the tail exceeds the
// target, and the result the midpoint of the last bracket.
template <typename Exceeds>
long double BisectOnGrid(Exceeds&& exceeds) {
  constexpr int kSteps = 20;
  constexpr std::int64_t kOne = std::int64_t{1} << (kSteps + 1);
  constexpr long double kUnit = 1.0L / static_cast<long double>(kOne);
  std::int64_t lo = 0, hi = kOne, m = kOne / 2;
  for (int step = 0; step < kSteps; ++step) {
    if (exceeds(static_cast<long double>(m) * kUnit)) {
      lo = m;
    } else {
      hi = m;
    }
    m = (lo + hi) / 2;
  }
  return static_cast<long double>(m) * kUnit;
}

long double PointAt(const IntervalInputs& in, long double theta) {
  const long double n = static_cast<long double>(in.Successes + in.Failures + in.Ties);
  return (static_cast<long double>(in.Successes) + theta * static_cast<long double>(in.Ties)) / n;
}

// The case with its ties left out, as the drop model reads it.
IntervalInputs WithoutTies(const IntervalInputs& in) {
  IntervalInputs kept = in;
  kept.Ties = 0;
  return kept;
}

long double BinomialPass(const IntervalInputs& in, const MethodConstants& k, Pass pass,
                         long double theta) {
  const PassSetup setup = SetupOf(in, k, pass, theta);
  // The whole pass refuses the shapes the uniform average would.
  { const PassAverage whole(k, setup.X0, in.Ties, setup.PriorA, setup.PriorB); }
  WeightedTails tails(k, setup, BinomialSplitWeights(in.Ties, setup.Theta));
  return BisectOnGrid([&](long double p) { return tails(p) > k.t; });
}

}  // namespace

std::string_view TieModelName(TieModelKind kind) {
  switch (kind) {
    case TieModelKind::Uniform: return "uniform";
    case TieModelKind::Binomial: return "binomial";
    case TieModelKind::Bound: return "bound";
    case TieModelKind::Drop: return "drop";
  }
  return "uniform";
}

std::optional<TieModelKind> ParseTieModel(std::string_view name) {
  for (TieModelKind kind :
       {TieModelKind::Uniform, TieModelKind::Binomial, TieModelKind::Bound, TieModelKind::Drop})
    if (name == TieModelName(kind)) return kind;
  return std::nullopt;
}

std::string DescribeTieModel(const IntervalTieModel& model) {
  std::string text(TieModelName(model.Kind));
  // The shortest decimal that reads back to the same double.
  auto shortest = [](long double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value)).ptr;
    return std::string(buffer, end);
  };
  if (model.Kind == TieModelKind::Binomial) {
    text += ", theta = " + shortest(model.Theta);
    if (model.ThetaHigh) text += " to " + shortest(*model.ThetaHigh);
  }
  if (model.Kind == TieModelKind::Drop) text += " (successes among the non-ties, S / (S + F))";
  return text;
}

std::string IntervalTieModelError(const IntervalTieModel& model) {
  if (model.Kind != TieModelKind::Binomial) return {};
  if (!(model.Theta >= 0 && model.Theta <= 1)) return "The tie model's theta must lie in [0, 1].";
  if (model.ThetaHigh && !(*model.ThetaHigh >= model.Theta && *model.ThetaHigh <= 1))
    return "The tie model's theta range must run from a low end to a high end within [0, 1].";
  return {};
}

long double TieModelPoint(const IntervalInputs& in, const IntervalTieModel& model) {
  switch (model.Kind) {
    case TieModelKind::Binomial: return PointAt(in, model.Theta);
    case TieModelKind::Drop:
      return static_cast<long double>(in.Successes) /
             static_cast<long double>(in.Successes + in.Failures);
    case TieModelKind::Uniform:
    case TieModelKind::Bound: break;
  }
  return PointAt(in, 0.5L);
}

long double TieModelPointHigh(const IntervalInputs& in, const IntervalTieModel& model) {
  return model.IsRange() ? PointAt(in, *model.ThetaHigh) : TieModelPoint(in, model);
}

/* BinomialSplitWeights: C(T, k) theta^k (1 - theta)^(T - k) for the splits
 * that carry the probability.
 *
 * From the most likely split m = floor((T + 1) theta) the weights are built
 * outwards by the ratio of neighbours, w(k + 1) / w(k) = (T - k) theta /
 * ((k + 1)(1 - theta)), which falls as k rises: beyond a split k where it
 * is r < 1, the weights left out add up to at most w(k) r / (1 - r) (a
 * geometric series), and likewise below. Each side stops once that bound is
 * at most half of kBinomialCut times the weights kept so far (which the
 * full sum only exceeds). Dividing by the sum of the kept weights makes
 * them the binomial probabilities within a relative error of the number of
 * ratios taken times the unit roundoff, about 10^-14 at T = 2^31.
 */
SplitWeights BinomialSplitWeights(std::int64_t ties, long double theta) {
  SplitWeights result;
  if (theta <= 0 || ties == 0) {
    result.Weights = {1};
    return result;
  }
  if (theta >= 1) {
    result.First = ties;
    result.Weights = {1};
    return result;
  }
  const long double T = static_cast<long double>(ties);
  const long double odds = theta / (1 - theta);
  auto mode = static_cast<std::int64_t>(std::floor((T + 1) * theta));
  if (mode > ties) mode = ties;
  if (mode < 0) mode = 0;

  std::vector<long double> above;  // splits mode + 1, mode + 2, ...
  std::vector<long double> below;  // splits mode - 1, mode - 2, ...
  long double kept = 1;            // weight of the mode taken as 1
  const long double cut = kBinomialCut / 2;
  {
    long double w = 1;
    for (std::int64_t k = mode; k < ties; ++k) {
      const long double r = (T - static_cast<long double>(k)) * odds / static_cast<long double>(k + 1);
      if (r < 1 && w * r / (1 - r) <= cut * kept) break;
      w *= r;
      above.push_back(w);
      kept += w;
    }
  }
  {
    long double w = 1;
    for (std::int64_t k = mode; k > 0; --k) {
      const long double r = static_cast<long double>(k) / ((T - static_cast<long double>(k) + 1) * odds);
      if (r < 1 && w * r / (1 - r) <= cut * kept) break;
      w *= r;
      below.push_back(w);
      kept += w;
    }
  }
  result.First = mode - static_cast<std::int64_t>(below.size());
  result.Weights.reserve(below.size() + 1 + above.size());
  for (auto it = below.rbegin(); it != below.rend(); ++it) result.Weights.push_back(*it / kept);
  result.Weights.push_back(1 / kept);
  for (const long double w : above) result.Weights.push_back(w / kept);
  return result;
}

namespace {

/* The weighted tail of one pass at p = 1, each split's tail taken as its
 * limit from inside the support: the failures' pass at 1 - p0 for a p0
 * below 2^-65, where 1 - p0 rounds to 1. There the beta families' band
 * would span every split (the log of 1 - p is -infinity, so no entry is
 * found saturated), and the score family's distance is 0 / 0.
 *
 * Exact: P(X <= x) and P(X <= x - 1) under Binomial(n, 1) are 1 and 0 for
 * x = n, both 0 below, so the tail is c at x = n and 0 elsewhere.
 * Bayesian: no posterior mass lies above 1, so 0. Score: the distance
 * (p - c) / sqrt(p (1 - p) / n) with centre c = x / n + A tends to +inf
 * for c < 1 (a tail of 0), to -inf for c > 1 (1), and to 0 for c = 1
 * (1/2). Each is a step in the count, so only the counts at the steps are
 * looked at. Wald's tail is finite at p = 1 and is left to the engine.
 */
long double TailAverageAtOne(const IntervalInputs& in, const MethodConstants& k,
                             const IntervalTieModel& model, Pass pass) {
  if (model.Kind == TieModelKind::Bound) {
    const IntervalInputs split = SplitCase(in, pass == Pass::Successes ? in.Ties : 0);
    return TailAverageAtOne(split, interval::ConstantsFor(split), {}, pass);
  }
  const PassSetup setup = SetupOf(in, k, pass, model.Kind == TieModelKind::Binomial ? model.Theta : 0);
  // The tail of split j (count X0 + j) as 0, 1/2, c or 1.
  auto tail = [&](std::int64_t j) -> long double {
    const long double x = static_cast<long double>(setup.X0 + j);
    switch (k.family) {
      case Family::Exact: return x == k.n ? k.c : 0;
      case Family::Score: {
        const long double centre = x / k.n + k.A;
        return centre < 1 ? 0 : centre == 1 ? 0.5L : 1;
      }
      default: return 0;
    }
  };
  // The first split whose tail is not 0; the tail rises with the count.
  std::int64_t lo = 0, hi = in.Ties + 1;
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (tail(mid) > 0) hi = mid; else lo = mid + 1;
  }
  if (lo > in.Ties) return 0;
  if (model.Kind == TieModelKind::Binomial) {
    const SplitWeights weights = BinomialSplitWeights(in.Ties, setup.Theta);
    long double sum = 0;
    for (std::size_t i = 0; i < weights.Weights.size(); ++i) {
      const std::int64_t j = weights.First + static_cast<std::int64_t>(i);
      if (j >= lo) sum += weights.Weights[i] * tail(j);
    }
    return sum;
  }
  // Uniform: the splits from lo up have the tail of lo (or 1 after a
  // first split of 1/2 or c), counted rather than summed.
  const long double first = tail(lo);
  const long double rest = static_cast<long double>(in.Ties - lo);
  const long double later = lo < in.Ties ? tail(lo + 1) : 0;
  return (first + rest * later) / (static_cast<long double>(in.Ties) + 1);
}

/* A range of theta: the union of the binomial intervals over it.
 *
 * A pass's weighted tail is a Bernstein polynomial in its own theta (theta
 * for the successes' pass, 1 - theta for the failures'), with the splits'
 * tails at p as coefficients. Where those rise with the count, so does the
 * polynomial (its derivative is T times the Bernstein polynomial of the
 * coefficients' differences), and the crossing moves monotonically with
 * theta. They do in every family: the exact and Bayesian tails are beta
 * tails whose first shape grows with the count; the score tail's distance
 * p - (x / n + A) falls with x at a fixed spread. The Wald family's spread
 * changes with the count: its distance over the spread, (e - p) /
 * sqrt(e (1 - e) / v) at the split's estimate e (the centre's correction
 * w added to e shifts every split alike), has the derivative in e of the
 * sign of e (1 - p) + p (1 - e), never negative; at the ends the method
 * takes a tail of 0 for e = 0 and of 1 for e = 1, the least and the most a
 * tail can be, and the Compute command's checks keep e inside [0, 1]. So
 * the Wald tails rise with the count too, next to 0 as elsewhere, which a
 * test checks on a grid of theta beside the ends.
 */
// The single-theta model at one end of a range.
IntervalTieModel AtTheta(long double theta) {
  IntervalTieModel single;
  single.Kind = TieModelKind::Binomial;
  single.Theta = theta;
  return single;
}

}  // namespace

long double TailAverage(const IntervalInputs& in, const IntervalTieModel& model, Pass pass,
                        long double p) {
  if (model.Kind == TieModelKind::Drop) return TailAverage(WithoutTies(in), {}, pass, p);
  // A range: the largest tail over it, that of the end on the pass's side
  // (see ComputeWithTieModel).
  if (model.IsRange())
    return TailAverage(in, AtTheta(pass == Pass::Successes ? *model.ThetaHigh : model.Theta), pass, p);
  if (p >= 1) {
    const MethodConstants k = interval::ConstantsFor(in);
    if (k.family != Family::Wald) return TailAverageAtOne(in, k, model, pass);
  }
  switch (model.Kind) {
    case TieModelKind::Uniform: {
      const MethodConstants k = interval::ConstantsFor(in);
      const PassSetup setup = SetupOf(in, k, pass, 0);
      PassAverage average(k, setup.X0, in.Ties, setup.PriorA, setup.PriorB);
      return average(p);
    }
    case TieModelKind::Bound: {
      // The upper limit is that of every tie a success, the lower one that
      // of every tie a failure.
      const IntervalInputs split = SplitCase(in, pass == Pass::Successes ? in.Ties : 0);
      return TailAverage(split, {}, pass, p);
    }
    case TieModelKind::Binomial: {
      const MethodConstants k = interval::ConstantsFor(in);
      const PassSetup setup = SetupOf(in, k, pass, model.Theta);
      WeightedTails tails(k, setup, BinomialSplitWeights(in.Ties, setup.Theta));
      return tails(p);
    }
    case TieModelKind::Drop: break;  // taken above
  }
  return 0;
}

IntervalResult ComputeWithTieModel(const IntervalInputs& in, const IntervalTieModel& model) {
  switch (model.Kind) {
    case TieModelKind::Uniform: return ComputeInterval(in);
    case TieModelKind::Bound: {
      IntervalResult result;
      result.Lower = ComputeInterval(SplitCase(in, 0)).Lower;
      result.Upper = ComputeInterval(SplitCase(in, in.Ties)).Upper;
      result.PointEstimate = TieModelPoint(in, model);
      return result;
    }
    case TieModelKind::Drop: {
      if (in.Successes + in.Failures == 0)
        throw std::invalid_argument("the drop tie model needs successes or failures besides the ties");
      IntervalResult result = ComputeInterval(WithoutTies(in));
      result.PointEstimate = TieModelPoint(in, model);
      return result;
    }
    case TieModelKind::Binomial: {
      if (model.IsRange()) {
        // The union of the intervals over the range. Each split's tail rises
        // with its count at every p (see the note above AtTheta), so the
        // weighted tail rises with theta: the union is the lower limit at
        // the low end and the upper limit at the high end. At 0:1 these are
        // the limits of the splits 0 and T, bound's.
        IntervalResult result = ComputeWithTieModel(in, AtTheta(model.Theta));
        result.Upper = ComputeWithTieModel(in, AtTheta(*model.ThetaHigh)).Upper;
        return result;
      }
      // All the weight on one split: that split's own interval.
      if (model.Theta <= 0 || model.Theta >= 1 || in.Ties == 0) {
        IntervalResult result = ComputeInterval(SplitCase(in, model.Theta >= 1 ? in.Ties : 0));
        result.PointEstimate = TieModelPoint(in, model);
        return result;
      }
      const MethodConstants k = interval::ConstantsFor(in);
      IntervalResult result;
      result.Upper = BinomialPass(in, k, Pass::Successes, model.Theta);
      result.Lower = 1 - BinomialPass(in, k, Pass::Failures, model.Theta);
      result.PointEstimate = TieModelPoint(in, model);
      return result;
    }
  }
  return {};
}

IntervalResult ComputeSidedWithTieModel(IntervalInputs inputs, Sides sides,
                                        const IntervalTieModel& model) {
  if (sides != Sides::Two) inputs.TailTarget = TailTargetFor(sides, inputs.ConfidenceLevel);
  return OpenEnd(ComputeWithTieModel(inputs, model), sides);
}

}  // namespace korvane::analysis
