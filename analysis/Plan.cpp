#include "analysis/Plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "compute/Methods.hpp"

namespace korvane::analysis {

namespace {

constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

std::int64_t RoundCount(long double x) { return static_cast<std::int64_t>(std::llround(x)); }

Sides SidesOf(const PlanRequest& request) {
  return request.Mode == PlanMode::ZeroFailures ? Sides::Lower : request.Side;
}

// The shift every split's limit takes whatever n: the tailored forms'
// continuity constants.
long double ShiftOf(const MethodSetting& m) {
  if (m.MethodIndex == IndexOf(MethodItem::TailoredWald)) return m.C1;
  if (m.MethodIndex == IndexOf(MethodItem::TailoredScore)) return m.C2;
  return 0;
}

// The observations a method adds to every outcome: Successes of them on the
// side of each pass (the larger of the two sides where they differ) among
// Observations in all.
struct PseudoCounts {
  long double Successes = 0, Observations = 0;
};

PseudoCounts PseudoCountsOf(const MethodSetting& m, long double tailTarget) {
  switch (static_cast<MethodItem>(m.MethodIndex)) {
    case MethodItem::AgrestiCoull: {
      // z^2 / 2 successes in n + z^2, with z the upper point of the tail
      // target t. The normal tail beyond z is at most exp(-z^2 / 2) / 2, so
      // z^2 <= 2 ln(1 / (2t)); at t = 0.025 (z taken as 2) that is 5.99.
      const long double z2 = 2 * std::log(1 / (2 * tailTarget));
      return {z2 / 2, z2};
    }
    case MethodItem::TailoredWald: return {m.AddedSuccesses, m.AddedSampleSize};
    case MethodItem::Jeffreys: return {0.5L, 1};
    case MethodItem::BetaOneOne: return {1, 2};
    case MethodItem::UserBeta: return {std::max(m.PriorA, m.PriorB), m.PriorA + m.PriorB};
    default: return {};
  }
}

}  // namespace

std::int64_t PlanSearchLimit(const PlanRequest& request) {
  if (request.MaxN > 0) return request.MaxN;
  if (request.Mode == PlanMode::MeanWidth) return PlanMeanWidthMaxN;
  return request.Model.TieRate > 0 ? PlanTiesMaxN : PlanMaxN;
}

WidthFloor PlanWidthFloor(const PlanRequest& request) {
  const Sides sides = SidesOf(request);
  const long double t = TailTargetFor(sides, request.Level);
  const long double c = ShiftOf(request.Method);
  const long double ties = request.Model.TieRate;
  // The tailored Wald form with no added successes gives a split with no
  // success (or failure) of its pass the tail 0 outright, unshifted. Where a
  // pass's count is 0 with no ties that split is the only one, and that end
  // takes no shift; with ties it is one split of T + 1, except at the small
  // n whose T rounds to 0, where the bound below does not hold.
  const bool unshiftedAtZero = request.Method.MethodIndex == IndexOf(MethodItem::TailoredWald) &&
                               request.Method.AddedSuccesses == 0 && c > 0;
  auto shiftAt = [&](long double count) { return unshiftedAtZero && count == 0 && ties == 0 ? 0 : c; };
  bool zeroCountWithTies = false;
  WidthFloor result;
  if (request.Mode == PlanMode::ZeroFailures) {
    // The failures' pass with F = 0: its splits spread over [0, pi_t].
    result.Limit = std::min<long double>(1, ties * (1 - t) + shiftAt(0));
    zeroCountWithTies = true;
  } else {
    const CellProbabilities cells = *CellsFor(request.Model, request.Proportion);
    const long double upper = std::min<long double>(1, cells.Success + ties * (1 - t) + shiftAt(cells.Success));
    const long double lower = std::max<long double>(0, cells.Success + ties * t - shiftAt(cells.Failure));
    const long double point = cells.Success + ties / 2;
    result.Limit = sides == Sides::Two     ? upper - lower
                  : sides == Sides::Lower ? point - lower
                                          : upper - point;
    zeroCountWithTies = cells.Success == 0 || cells.Failure == 0;
  }
  const PseudoCounts pseudo = PseudoCountsOf(request.Method, t);
  result.Slack = 3 + 2 * (pseudo.Successes + pseudo.Observations);
  result.Known = !(unshiftedAtZero && zeroCountWithTies && ties > 0);
  if (request.Mode == PlanMode::MeanWidth) {
    // A prior that vanishes beside the largest n vanishes beside no smaller one.
    const std::int64_t most = PlanSearchLimit(request);
    result.Known = c == 0 && HasInterval(request.Method, 0, most, 0) && HasInterval(request.Method, most, 0, 0);
  }
  // The other tie models' limits spread differently (bound: over the whole
  // tie share; binomial: about theta pi_t, narrowing with n).
  if (request.Ties.Kind != TieModelKind::Uniform) result = WidthFloor{};
  return result;
}

std::string PlanError(const PlanRequest& request) {
  const Sides sides = SidesOf(request);
  if (std::string e = SidesLevelError(sides, request.Level); !e.empty()) return e;
  if (!(request.Width > 0 && request.Width < 1)) return "The width must lie strictly between 0 and 1.";
  if (std::string e = TieModelError(request.Model); !e.empty()) return e;
  if (std::string e = IntervalTieModelError(request.Ties); !e.empty()) return e;
  if (request.Mode != PlanMode::ZeroFailures) {
    if (!(request.Proportion >= 0 && request.Proportion <= 1))
      return "The proportion must lie between 0 and 1.";
    if (!CellsFor(request.Model, request.Proportion)) return "The proportion is out of the tie model's reach.";
  }
  if (request.Mode == PlanMode::MeanWidth && request.MaxN > CoverageMaxN)
    return "The mean-width search goes up to n = " + std::to_string(CoverageMaxN) + " at most.";
  // A prior b that vanishes beside n = 1 vanishes beside every n.
  if (request.Mode == PlanMode::ZeroFailures && !HasInterval(request.Method, 1, 0, 0))
    return "This method gives no interval for zero failures.";
  return SettingError(request.Method, TailTargetFor(sides, request.Level));
}

namespace {

// The expected width at n. Outcomes whose probability at the proportion is
// below kNegligible are not computed: together they weigh less than
// (n + 1)(n + 2) / 2 times that, below 2.1e-14 for every n up to
// CoverageMaxN.
constexpr long double kNegligible = 1e-20L;

long double MeanWidthAt(const PlanRequest& request, std::int64_t n, unsigned threads) {
  const CellProbabilities cells = *CellsFor(request.Model, request.Proportion);
  const std::vector<long double> lnFact = LogFactorials(n);
  RunOptions options;
  options.Threads = threads;
  options.LimitPrecision = request.LimitPrecision;
  options.Needed = [&](std::int64_t s, std::int64_t t) {
    const std::int64_t f = n - s - t;
    const long double lnP = lnFact[static_cast<std::size_t>(n)] - lnFact[static_cast<std::size_t>(s)] -
                            lnFact[static_cast<std::size_t>(f)] - lnFact[static_cast<std::size_t>(t)] +
                            CountTimesLog(s, cells.Success) + CountTimesLog(f, cells.Failure) +
                            CountTimesLog(t, cells.Tie);
    return std::exp(lnP) >= kNegligible;
  };
  const OutcomeIntervals intervals(request.Method, request.Level, SidesOf(request), n, request.Model.TieRate > 0,
                                   options, request.Ties);
  return CoverageAt(intervals, request.Model, request.Proportion).ExpectedWidth;
}

// The step at n with its limits at the precision asked for: in full, from
// the grid's where that decides the comparison with the width, unless
// exact is set.
PlanStep WidthAt(const PlanRequest& request, std::int64_t n, bool exact);

}  // namespace

PlanStep PlanWidthAt(const PlanRequest& request, std::int64_t n) { return WidthAt(request, n, false); }

namespace {

PlanStep WidthAt(const PlanRequest& request, std::int64_t n, bool exact) {
  const Sides sides = SidesOf(request);
  PlanStep step;
  if (request.Mode == PlanMode::MeanWidth) {
    step.Width = MeanWidthAt(request, n, 1);
    return step;
  }
  const long double nn = static_cast<long double>(n);
  std::int64_t t = RoundCount(nn * request.Model.TieRate);
  if (t > n) t = n;
  std::int64_t s = 0;
  bool representative = true;
  if (request.Mode == PlanMode::ZeroFailures) {
    s = n - t;
  } else {
    const CellProbabilities cells = *CellsFor(request.Model, request.Proportion);
    s = RoundCount(nn * cells.Success);
    // With no failures by the model, none in the counts either (the rounded
    // counts could otherwise leave one over).
    if (s + t > n || cells.Failure == 0) s = n - t;
    // Counts that leave out a kind of observation the proportion has (no
    // success, or no failure, where its probability is positive) do not
    // stand for it: Wald's interval there has no width at all.
    representative = !(cells.Success > 0 && s == 0) && !(cells.Failure > 0 && n - s - t == 0);
  }
  const std::int64_t f = request.Mode == PlanMode::ZeroFailures ? 0 : n - s - t;
  step.Successes = s;
  step.Failures = f;
  step.Ties = t;
  if (!representative || !HasInterval(request.Method, s, f, t)) {
    step.Width = kNaN;
    return step;
  }
  const IntervalInputs inputs = InputsFor(request.Method, s, f, t, request.Level);
  auto take = [&](const IntervalResult& r) {
    step.Lower = r.Lower;
    step.Upper = r.Upper;
    if (request.Mode == PlanMode::ZeroFailures) {
      step.Width = 1 - r.Lower;
    } else {
      step.Width = WidthOf(sides, {.Skipped = false, .Defined = true, .Lower = r.Lower, .Upper = r.Upper}, s, t, n);
    }
  };
  const bool full = request.LimitPrecision == Precision::Full;
  if (!(full && exact)) take(ComputeSidedWithTieModel(inputs, sides, request.Ties));
  if (full && (exact || std::fabs(step.Width - request.Width) <= PlanGridReach))
    take(ComputeSided(inputs, sides, Precision::Full));
  return step;
}

}  // namespace

PlanResult FindPlan(const PlanRequest& request, const RunOptions& options) {
  PlanResult result;
  result.Limit = PlanSearchLimit(request);
  result.Floor = PlanWidthFloor(request);
  // Below the floor's limit only the n up to Slack / gap can reach the width.
  std::int64_t last = result.Limit;
  bool floorStops = false;
  if (result.Floor.Known) {
    const long double gap = result.Floor.Limit - PlanBisectionSlack - request.Width;
    if (gap > 0) {
      const long double most = std::floor(result.Floor.Slack / gap);
      if (most < static_cast<long double>(last)) {
        last = static_cast<std::int64_t>(most);
        floorStops = true;
      }
    }
  }
  result.Searched = last;
  result.Unreachable = floorStops;  // until an n is found
  auto accept = [&](std::int64_t n, PlanStep step) {
    // The n found reports its limits in full where full was asked for.
    if (request.LimitPrecision == Precision::Full && request.Mode != PlanMode::MeanWidth)
      step = WidthAt(request, n, true);
    result.Unreachable = false;
    result.Searched = n;
    result.Found = true;
    result.N = n;
    result.Width = step.Width;
    result.Successes = step.Successes;
    result.Failures = step.Failures;
    result.Ties = step.Ties;
    result.Lower = step.Lower;
    result.Upper = step.Upper;
  };
  // NaN (no interval) never passes, nor a width the bisections cannot tell
  // from 0: every interval of that n has collapsed onto its estimate, as
  // Wald's does with no success or no failure, and says nothing. No honest
  // width comes that close to 0 (at n = 10^6 one success alone is some
  // 3.9 / n wide).
  auto narrowEnough = [&](const PlanStep& step) {
    if (std::isnan(step.Width)) return false;
    result.AnyInterval = true;
    if (step.Width <= PlanBisectionSlack) return false;
    result.AnyWidth = true;
    return step.Width <= request.Width;
  };

  if (request.Mode == PlanMode::MeanWidth) {
    // Each n is a sum over all its outcomes; the threads share the outcomes.
    for (std::int64_t n = 1; n <= last; ++n) {
      PlanStep step;
      step.Width = MeanWidthAt(request, n, options.Threads);
      if (options.OnProgress) options.OnProgress(n, last);
      if (narrowEnough(step)) {
        accept(n, step);
        break;
      }
    }
    if (options.OnProgress) options.OnProgress(last, last);
    return result;
  }

  // Every n in turn, a block at a time on all threads; the first n of the
  // block that qualifies is the answer.
  std::int64_t from = 1;
  std::int64_t block = 64;
  std::vector<PlanStep> steps;
  while (from <= last) {
    const std::int64_t count = std::min(block, last - from + 1);
    steps.assign(static_cast<std::size_t>(count), {});
    ParallelFor(count, options.Threads, {}, [&](std::int64_t i) {
      steps[static_cast<std::size_t>(i)] = PlanWidthAt(request, from + i);
    });
    for (std::int64_t i = 0; i < count; ++i) {
      if (narrowEnough(steps[static_cast<std::size_t>(i)])) {
        accept(from + i, steps[static_cast<std::size_t>(i)]);
        if (options.OnProgress) options.OnProgress(last, last);
        return result;
      }
    }
    from += count;
    if (options.OnProgress) options.OnProgress(from - 1, last);
    if (block < 65536) block *= 2;
  }
  if (options.OnProgress) options.OnProgress(last, last);
  return result;
}

}  // namespace korvane::analysis
