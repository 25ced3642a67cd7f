// Coverage and expected width of an interval method under the tie model.
//
// Each of n observations is independently a success, a failure or a tie
// with probabilities (pi_s, pi_f, pi_t); a tie's underlying value lies above
// the threshold with probability theta, so the true proportion is
// p = pi_s + theta pi_t. For a tie rate pi_t and a p, pi_s = p - theta pi_t
// and pi_f = 1 - pi_t - pi_s. Coverage is the sum over all outcomes (S, F, T)
// of the multinomial probability times [L <= p <= U], expected width the same
// sum of U - L. Each outcome's interval is computed once and serves every p.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/MethodSetting.hpp"
#include "analysis/Parallel.hpp"
#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"

namespace korvane::analysis {

struct TieModel {
  long double TieRate = 0;  // pi_t, in [0, 1)
  long double Theta = 0.5;  // in [0, 1]
};

// The message refusing a tie model, or empty.
std::string TieModelError(const TieModel& model);

struct CellProbabilities {
  long double Success = 0, Failure = 0, Tie = 0;
};

// The reachable proportions are theta pi_t to 1 - pi_t + theta pi_t; a p
// within 1e-12 of an end, outside or inside, is taken as the end itself, so
// that the cell the end empties is exactly 0. nullopt beyond that.
std::optional<CellProbabilities> CellsFor(const TieModel& model, long double p);
long double LowestReachable(const TieModel& model);
// ln k! for k = 0 .. n.
std::vector<long double> LogFactorials(std::int64_t n);
// count ln(pi), with 0 ln 0 = 0; -inf when the cell is impossible.
long double CountTimesLog(std::int64_t count, long double pi);
long double HighestReachable(const TieModel& model);

// Largest n the coverage sums take. With ties there are (n + 1)(n + 2) / 2
// outcomes and each interval averages up to n + 1 splits, so the work grows
// as n^3 (about n^2 without ties).
inline constexpr std::int64_t CoverageMaxN = 2000;

struct RunOptions {
  unsigned Threads = 0;  // 0: every core
  Progress OnProgress;   // outcomes done of all, on the calling thread
  // When set, only the outcomes (S, T) it accepts are computed; the others
  // are left out of every sum (the caller knows them to be negligible).
  std::function<bool(std::int64_t s, std::int64_t t)> Needed;
  // Each outcome's limits on the grid or in full (see Precision.hpp).
  Precision LimitPrecision = Precision::Grid;
};

// The limits of every outcome with n observations: all (S, F, T) when ties
// are possible, the n + 1 outcomes with T = 0 otherwise.
class OutcomeIntervals {
 public:
  // Expects n in [1, CoverageMaxN], a level SidesLevelError accepts and a
  // setting SettingError accepts. ties: how each interval weighs the splits
  // of its ties (the interval's model, apart from the data's theta).
  OutcomeIntervals(const MethodSetting& setting, long double level, Sides sides, std::int64_t n,
                   bool withTies, const RunOptions& options = {},
                   const IntervalTieModel& ties = {});

  std::int64_t N() const { return n_; }
  analysis::Sides Side() const { return sides_; }
  bool WithTies() const { return withTies_; }
  std::int64_t Count() const { return static_cast<std::int64_t>(lower_.size()); }

  struct Limits {
    bool Skipped = false;  // not computed: RunOptions::Needed refused it
    bool Defined = false;  // the method gives an interval for this outcome
    long double Lower = 0, Upper = 0;
  };
  // Expects s + t <= n, and t = 0 unless WithTies().
  Limits At(std::int64_t s, std::int64_t t) const;
  // Whether any outcome has no interval.
  bool AnyUndefined() const { return anyUndefined_; }

 private:
  std::int64_t IndexOf(std::int64_t s, std::int64_t t) const;

  std::int64_t n_;
  Sides sides_;
  bool withTies_;
  bool anyUndefined_ = false;
  std::vector<long double> lower_, upper_;
  std::vector<unsigned char> defined_;  // 0 no interval, 1 computed, 2 skipped
};

struct CoveragePoint {
  long double P = 0;
  long double Coverage = 0;
  // U - L for two sides; for a one-sided bound the distance from the point
  // estimate (S + T/2) / n to the bound, the interval's other end being 0 or 1.
  long double ExpectedWidth = 0;
  // Probability of the outcomes the method gives no interval for; where the
  // method lacks one for some outcome, coverage and width are taken over the
  // others (divided by their probability, summed as such), and are NaN (no
  // value) where the others have probability 0.
  long double NoInterval = 0;
};

// The width of one outcome's interval as ExpectedWidth counts it.
long double WidthOf(Sides sides, const OutcomeIntervals::Limits& limits, std::int64_t s,
                    std::int64_t t, std::int64_t n);

// The sums at one reachable p. Expects ties in the intervals when the
// model's tie rate is positive.
CoveragePoint CoverageAt(const OutcomeIntervals& intervals, const TieModel& model, long double p);

// CoverageAt for each p of the grid, in order; every p must be reachable.
std::vector<CoveragePoint> CoverageOver(const OutcomeIntervals& intervals, const TieModel& model,
                                        const std::vector<long double>& grid,
                                        unsigned threads = 0);

}  // namespace korvane::analysis
