// Sample-size plans: the smallest n whose interval is narrow enough.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/Coverage.hpp"
#include "analysis/MethodSetting.hpp"
#include "analysis/Sides.hpp"

namespace korvane::analysis {

enum class PlanMode {
  // The interval at the expected counts: T = round(n pi_t), S = round(n pi_s)
  // (halves away from zero), F = n - S - T (S lowered first should the sum
  // pass n).
  ExpectedCounts,
  // The expected width under the tie model, the sum over all outcomes
  // (those below 1e-20 in probability left out: together below 2.1e-14).
  MeanWidth,
  // The one-sided upper bound on the failure proportion after zero
  // failures: F = 0, T = round(n pi_t), S = n - T, the bound 1 - L with L the
  // lower bound on the successes at the level.
  ZeroFailures,
};

// Largest n searched: every n from 1 up is tried in turn (the width is not
// monotone in n, so no n is skipped). With ties an n costs about as much as
// its T + 1 splits, so the search stops sooner unless asked to go further.
inline constexpr std::int64_t PlanMaxN = 1000000;
inline constexpr std::int64_t PlanTiesMaxN = 20000;
inline constexpr std::int64_t PlanMeanWidthMaxN = 300;

struct PlanRequest {
  MethodSetting Method;
  long double Level = 0.95L;
  Sides Side = Sides::Two;  // ZeroFailures is one-sided whatever this says
  long double Width = 0.1L;
  long double Proportion = 0.5L;  // the true p (not used by ZeroFailures)
  TieModel Model;
  // How each interval weighs the splits of its ties; the width floor below
  // holds for the uniform model only, and the search runs to its limit for
  // the others.
  IntervalTieModel Ties;
  PlanMode Mode = PlanMode::ExpectedCounts;
  // 0: PlanMaxN, PlanTiesMaxN with a positive tie rate, PlanMeanWidthMaxN
  // for MeanWidth.
  std::int64_t MaxN = 0;
  // The limits on the grid or in full. In full, an n whose grid width lies
  // more than PlanGridReach from the width asked for is decided by the
  // grid (full lies within 2^-20 of it), the others and the n found in full.
  Precision LimitPrecision = Precision::Grid;
};

inline constexpr long double PlanGridReach = 0x1p-18L;

// The largest n a search for this request tries.
std::int64_t PlanSearchLimit(const PlanRequest& request);

// The message refusing a plan before any computation, or empty: the level
// for the sides, the width in (0, 1), the proportion in [0, 1] and within
// the tie model's reach, the tie model, the method's constants.
std::string PlanError(const PlanRequest& request);

// How narrow the width can get. As n grows each split's tail tends to a
// step at the split's proportion, and the splits of the ties spread those
// steps evenly over [pi_s, pi_s + pi_t]; the average falls to the tail
// target t where a share t of the splits lies beyond. So the upper limit
// tends to pi_s + pi_t (1 - t) + c and the lower one to pi_s + pi_t t - c,
// each kept within 0 and 1, where c is the method's constant shift of every
// split (C1 of the tailored Wald form, C2 of the tailored score form, 0 for
// the others); the point estimate tends to pi_s + pi_t / 2. Two sides:
// Limit = pi_t (1 - 2t) + 2c inside [0, 1]; one side: pi_t (1/2 - t) + c;
// zero failures: the bound pi_t (1 - t) + c, at most 1. MeanWidth: the
// same, the expected width of these linear limits being the limit at the
// expected counts.
//
// No n's width lies below Limit - Slack / n - 2^-20: 2^-20 for the two
// bisections, Slack for what rounded counts and the methods' pseudo-counts
// do at finite n. The observations a method adds (Agresti-Coull's z^2 / 2
// successes among z^2, a prior's a successes and b failures, the tailored
// Wald form's U among V) pull the limits inwards by up to about their
// number over n, hence Slack = 3 + 2 (A + B) where the method adds A
// successes (or failures) among B observations. The tests check it against
// every n up to 120 for every method, side and mode; by hand it held for
// every n up to 1000 and at n up to 10^6 over some 8700 requests (all
// methods, tie rates 0 to 0.99, levels 0.6 to 0.999), where the most any
// width used was 0.87 of it, the tailored Wald form adding 20 observations
// and no success. Known is false where this does not hold: the mean width
// of a method without an interval for some outcomes (the mean is then taken
// over the others) or with a shift c (the limits' clipping is not linear),
// and the tailored Wald form with a shift but no added success where the
// expected successes or failures are 0 (with T rounded to 0 at small n, the
// one split e = 0 takes the tail 0 and no shift).
struct WidthFloor {
  long double Limit = 0;
  long double Slack = 0;
  bool Known = false;
};
WidthFloor PlanWidthFloor(const PlanRequest& request);

// Twice the bisection's step: two limits, each within 2^-21 of its crossing.
inline constexpr long double PlanBisectionSlack = 1.0L / (1 << 20);

struct PlanResult {
  bool Found = false;   // false: no n up to the limit reaches the width
  std::int64_t N = 0;   // the smallest n found
  long double Width = 0;  // the width reached at that n
  // The counts and limits at n (ExpectedCounts and ZeroFailures).
  std::int64_t Successes = 0, Failures = 0, Ties = 0;
  long double Lower = 0, Upper = 0;
  std::int64_t Limit = 0;  // the search's limit (PlanSearchLimit)
  // When not found: no n at all reaches the width. The width lies below the
  // floor's Limit by so much that only n up to Searched could reach it, and
  // none did.
  bool Unreachable = false;
  std::int64_t Searched = 0;  // the largest n tried
  // Whether any n tried had an interval (a width, not NaN), and whether any
  // had one whose width is not 0 within PlanBisectionSlack.
  bool AnyInterval = false, AnyWidth = false;
  WidthFloor Floor;           // PlanWidthFloor of the request
};

// The width a plan compares with W, at one n; NaN when that n does not
// qualify: the method gives no interval at its counts (MeanWidth: for any
// outcome that can occur), or (ExpectedCounts) the rounded counts have no
// success although pi_s > 0, or no failure although pi_f > 0. For
// ExpectedCounts: U - L for
// two sides, point estimate - L for a lower bound, U - point estimate for an
// upper bound. For MeanWidth: the expected width (for one side, of the
// distance from the point estimate to the bound). For ZeroFailures: the
// bound 1 - L.
struct PlanStep {
  long double Width = 0;
  std::int64_t Successes = 0, Failures = 0, Ties = 0;
  long double Lower = 0, Upper = 0;
};
PlanStep PlanWidthAt(const PlanRequest& request, std::int64_t n);

// Tries every n from 1 up to the search's limit, or up to the last n that
// the floor leaves able to reach the width, whichever is smaller; the first
// whose width is at most W and above PlanBisectionSlack is the answer (a
// width the bisections cannot tell from 0 is an interval collapsed onto its
// estimate, no answer). Expects a request PlanError accepts.
PlanResult FindPlan(const PlanRequest& request, const RunOptions& options = {});

}  // namespace korvane::analysis
