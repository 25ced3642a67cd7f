#include "analysis/Coverage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace korvane::analysis {

constexpr long double kReachSlack = 1e-12L;

std::vector<long double> LogFactorials(std::int64_t n) {
  std::vector<long double> table(static_cast<std::size_t>(n + 1));
  long double sum = 0;
  table[0] = 0;
  for (std::int64_t k = 1; k <= n; ++k) {
    sum += std::log(static_cast<long double>(k));
    table[static_cast<std::size_t>(k)] = sum;
  }
  return table;
}

long double CountTimesLog(std::int64_t count, long double pi) {
  if (count == 0) return 0;
  if (pi <= 0) return -std::numeric_limits<long double>::infinity();
  return static_cast<long double>(count) * std::log(pi);
}

long double WidthOf(Sides sides, const OutcomeIntervals::Limits& limits, std::int64_t s,
                    std::int64_t t, std::int64_t n) {
  if (sides == Sides::Two) return limits.Upper - limits.Lower;
  const long double point =
      (static_cast<long double>(s) + static_cast<long double>(t) / 2) / static_cast<long double>(n);
  return sides == Sides::Lower ? point - limits.Lower : limits.Upper - point;
}

std::string TieModelError(const TieModel& model) {
  if (!(model.TieRate >= 0 && model.TieRate < 1))
    return "The tie rate must lie in [0, 1).";
  if (!(model.Theta >= 0 && model.Theta <= 1)) return "Theta must lie in [0, 1].";
  return {};
}

long double LowestReachable(const TieModel& model) { return model.Theta * model.TieRate; }

long double HighestReachable(const TieModel& model) {
  return 1 - model.TieRate + model.Theta * model.TieRate;
}

std::optional<CellProbabilities> CellsFor(const TieModel& model, long double p) {
  if (!(p >= 0 && p <= 1)) return std::nullopt;
  CellProbabilities cells;
  cells.Tie = model.TieRate;
  cells.Success = p - model.Theta * model.TieRate;
  cells.Failure = (1 - model.TieRate) - cells.Success;
  if (cells.Success < -kReachSlack || cells.Failure < -kReachSlack) return std::nullopt;
  // At an end of the reach one cell is 0 by the model, but the differences
  // above leave a rounding crumb of either sign (about 1e-19, or 1e-17 for
  // ends typed in decimals). A crumb would make outcomes that cannot occur
  // weigh in every sum, so a cell within the slack of 0 is 0: the p is
  // taken as the end itself, as it is from outside.
  if (cells.Success <= kReachSlack) cells.Success = 0;
  if (cells.Failure <= kReachSlack) cells.Failure = 0;
  return cells;
}

OutcomeIntervals::OutcomeIntervals(const MethodSetting& setting, long double level, Sides sides,
                                   std::int64_t n, bool withTies, const RunOptions& options,
                                   const IntervalTieModel& ties)
    : n_(n), sides_(sides), withTies_(withTies) {
  if (n < 1 || n > CoverageMaxN) throw std::invalid_argument("OutcomeIntervals: n out of range");
  const std::int64_t tMax = withTies ? n : 0;
  std::int64_t count = 0;
  for (std::int64_t t = 0; t <= tMax; ++t) count += n - t + 1;
  lower_.assign(static_cast<std::size_t>(count), 0);
  upper_.assign(static_cast<std::size_t>(count), 0);
  defined_.assign(static_cast<std::size_t>(count), 0);

  // With a mirror-symmetric method only the outcomes with S <= F are
  // computed; (F, S, T) takes (1 - U, 1 - L). Both limits are multiples of
  // 2^-21 in (0, 1), so 1 - (1 - x) is x again: the bits are those of the
  // computation. The open end of a one-sided bound is set afterwards.
  // The binomial tie model mirrors to theta 1 - theta, so only theta 1/2
  // is its own mirror; a range LO:HI mirrors to 1 - HI : 1 - LO.
  const bool selfMirrored = ties.IsRange() ? ties.Theta + *ties.ThetaHigh == 1 : ties.Theta == 0.5L;
  const bool mirror =
      MirrorSymmetric(setting) && (ties.Kind != TieModelKind::Binomial || selfMirrored);
  struct Job {
    std::int64_t s, t;
  };
  std::vector<Job> jobs;
  jobs.reserve(static_cast<std::size_t>(mirror ? count / 2 + n + 1 : count));
  for (std::int64_t t = 0; t <= tMax; ++t) {
    for (std::int64_t s = 0; s <= n - t; ++s) {
      const std::int64_t f = n - s - t;
      // Drop leaves the ties out: an outcome of ties alone has no interval.
      if (!HasInterval(setting, s, f, t) || (ties.Kind == TieModelKind::Drop && s + f == 0)) {
        anyUndefined_ = true;
        continue;
      }
      const bool needed = !options.Needed || options.Needed(s, t) ||
                          (mirror && options.Needed(f, t));
      if (!needed) {
        defined_[static_cast<std::size_t>(IndexOf(s, t))] = 2;
        if (mirror) defined_[static_cast<std::size_t>(IndexOf(f, t))] = 2;
        continue;
      }
      if (mirror && s > f) continue;
      jobs.push_back({s, t});
    }
  }

  const long double tailTarget = TailTargetFor(sides, level);
  ParallelFor(static_cast<std::int64_t>(jobs.size()), options.Threads, options.OnProgress,
              [&](std::int64_t j) {
                const Job job = jobs[static_cast<std::size_t>(j)];
                const std::int64_t f = n - job.s - job.t;
                IntervalInputs in = InputsFor(setting, job.s, f, job.t, level);
                if (sides != Sides::Two) in.TailTarget = tailTarget;
                const IntervalResult r = options.LimitPrecision == Precision::Full
                                             ? ComputeIntervalFull(in)
                                             : ComputeWithTieModel(in, ties);
                const auto i = static_cast<std::size_t>(IndexOf(job.s, job.t));
                lower_[i] = r.Lower;
                upper_[i] = r.Upper;
                defined_[i] = 1;
                if (mirror && job.s != f) {
                  const auto m = static_cast<std::size_t>(IndexOf(f, job.t));
                  lower_[m] = 1 - r.Upper;
                  upper_[m] = 1 - r.Lower;
                  defined_[m] = 1;
                }
              });

  for (std::size_t i = 0; i < lower_.size(); ++i) {
    const IntervalResult open = OpenEnd({lower_[i], upper_[i], 0}, sides);
    lower_[i] = open.Lower;
    upper_[i] = open.Upper;
  }
}

std::int64_t OutcomeIntervals::IndexOf(std::int64_t s, std::int64_t t) const {
  // Rows t = 0, 1, ... hold n - t + 1 entries each.
  return t * (n_ + 1) - t * (t - 1) / 2 + s;
}

OutcomeIntervals::Limits OutcomeIntervals::At(std::int64_t s, std::int64_t t) const {
  const auto i = static_cast<std::size_t>(IndexOf(s, t));
  return {defined_[i] == 2, defined_[i] == 1, lower_[i], upper_[i]};
}

CoveragePoint CoverageAt(const OutcomeIntervals& intervals, const TieModel& model,
                         long double p) {
  const std::optional<CellProbabilities> cells = CellsFor(model, p);
  if (!cells) throw std::invalid_argument("CoverageAt: p out of reach");
  if (cells->Tie > 0 && !intervals.WithTies())
    throw std::invalid_argument("CoverageAt: ties possible but not computed");
  const std::int64_t n = intervals.N();
  const std::vector<long double> lnFact = LogFactorials(n);
  const std::int64_t tMax = cells->Tie > 0 ? n : 0;

  long double covered = 0, width = 0, undefined = 0, defined = 0;
  for (std::int64_t t = 0; t <= tMax; ++t) {
    const long double tieTerm = CountTimesLog(t, cells->Tie) - lnFact[static_cast<std::size_t>(t)];
    for (std::int64_t s = 0; s <= n - t; ++s) {
      const std::int64_t f = n - s - t;
      const long double lnP = lnFact[static_cast<std::size_t>(n)] + tieTerm -
                              lnFact[static_cast<std::size_t>(s)] -
                              lnFact[static_cast<std::size_t>(f)] + CountTimesLog(s, cells->Success) +
                              CountTimesLog(f, cells->Failure);
      const long double prob = std::exp(lnP);
      if (prob == 0) continue;
      const OutcomeIntervals::Limits limits = intervals.At(s, t);
      if (limits.Skipped) continue;
      if (!limits.Defined) {
        undefined += prob;
        continue;
      }
      defined += prob;
      if (limits.Lower <= p && p <= limits.Upper) covered += prob;
      width += prob * WidthOf(intervals.Side(), limits, s, t, n);
    }
  }
  CoveragePoint point;
  point.P = p;
  point.NoInterval = undefined;
  if (intervals.AnyUndefined()) {
    // The weight of the outcomes with an interval is summed as such: as
    // 1 - NoInterval it keeps a rounding crumb where it is 0.
    constexpr long double kNone = std::numeric_limits<long double>::quiet_NaN();
    point.Coverage = defined > 0 ? covered / defined : kNone;
    point.ExpectedWidth = defined > 0 ? width / defined : kNone;
  } else {
    // The cell probabilities' rounding can carry a sum that covers every
    // outcome a few units in the last place above 1.
    point.Coverage = std::min<long double>(covered, 1);
    point.ExpectedWidth = width;
  }
  return point;
}

std::vector<CoveragePoint> CoverageOver(const OutcomeIntervals& intervals, const TieModel& model,
                                        const std::vector<long double>& grid, unsigned threads) {
  std::vector<CoveragePoint> points(grid.size());
  ParallelFor(static_cast<std::int64_t>(grid.size()), threads, {}, [&](std::int64_t i) {
    const auto k = static_cast<std::size_t>(i);
    points[k] = CoverageAt(intervals, model, grid[k]);
  });
  return points;
}

}  // namespace korvane::analysis
