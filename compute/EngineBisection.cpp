// The engine: the twenty bisection steps of a pass, the bracket and the
// estimate deciding where they can (and, built with KORVANE_REDECIDE, the
// plain sum deciding each such step again), and the two passes of an
// interval.
#include "compute/IntervalEngine.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/WorkPool.hpp"
#include "compute/EngineInternal.hpp"
#include "compute/Margins.hpp"
#include "distrib/distrib.hpp"
#include "distrib/raw.hpp"

namespace korvane::interval {

namespace {

// Twenty bisection steps, deciding by the bracket where it can and by
// exceeds(p) elsewhere. Every midpoint, and the result, is a whole multiple
// of 2^-21, exact in any floating type: the steps run on the whole numbers
// m = p 2^21, with the bracket's ends turned into bounds on m once, and p
// is formed only where a midpoint is evaluated. The same midpoints and
// decisions as halving p in long double, without an extended-precision
// store and load at every step.
template <typename Exceeds, typename NearFlat>
long double BisectWith(const Bracket& bracket, Exceeds&& exceeds, NearFlat&& nearFlat) {
  constexpr int kSteps = 20;
  constexpr std::int64_t kOne = std::int64_t{1} << (kSteps + 1);  // p = 1
  constexpr long double kUnit = 1.0L / static_cast<long double>(kOne);
  const auto at = [&](std::int64_t m) { return static_cast<long double>(m) * kUnit; };
  // p <= below exactly when m <= belowM, p >= above exactly when m >= aboveM,
  // for every m strictly between 0 and kOne (scaling by 2^21 is exact). A
  // NaN end decides nothing, as it compares false.
  // The whole numbers next to an end are found from its double and moved
  // by a unit where that rounded across one: std::floor and the extended
  // value's conversion each switch the x87 rounding mode.
  const long double belowScaled = bracket.below * static_cast<long double>(kOne);
  const long double aboveScaled = bracket.above * static_cast<long double>(kOne);
  const auto whole = [](std::int64_t m) { return static_cast<long double>(m); };
  std::int64_t belowM = -1;
  if (belowScaled >= whole(kOne)) {
    belowM = kOne;
  } else if (belowScaled >= 0) {
    belowM = static_cast<std::int64_t>(static_cast<double>(belowScaled));
    while (whole(belowM) > belowScaled) --belowM;
    while (whole(belowM + 1) <= belowScaled) ++belowM;
  }
  std::int64_t aboveM = kOne;  // no midpoint reaches it
  if (aboveScaled <= 0) {
    aboveM = 0;
  } else if (aboveScaled < whole(kOne)) {
    aboveM = static_cast<std::int64_t>(static_cast<double>(aboveScaled));
    while (whole(aboveM) < aboveScaled) ++aboveM;
    while (whole(aboveM - 1) >= aboveScaled) --aboveM;
  }
  std::int64_t lo = 0, hi = kOne, m = kOne / 2;
  for (int step = 0; step < kSteps; ++step) {
    const bool outside = m <= belowM || m >= aboveM;
    bool above;
    if (outside && !(bracket.checkFlat && nearFlat(at(m)))) {
      above = m <= belowM;
    } else {
      above = exceeds(at(m));
    }
    // Without a branch: which side a step takes is as likely one as the
    // other, and a mispredicted jump costs more than the step. take is all
    // ones when the midpoint becomes the lower end.
    const std::int64_t take = -static_cast<std::int64_t>(above);
    lo ^= (lo ^ m) & take;
    hi ^= (hi ^ m) & ~take;
    m = (lo + hi) / 2;
  }
  return at(m);
}

bool DecidesNothing(const Bracket& bracket) { return bracket.below <= 0 && bracket.above >= 1; }

}  // namespace

long double Bisect(PassAverage& average, long double target) {
  return BisectWith(
      Bracket{}, [&](long double p) { return average.Exceeds(p, target); },
      [](long double) { return false; });
}

// One pass: with certain decisions, the closed-form bracket without ties or
// the estimate's bracket, then the estimate at each midpoint inside it, the
// plain sum only where the estimate is within its margin of the target.
long double BisectPass(const MethodConstants& k, std::int64_t x0, std::int64_t ties,
                       long double priorA, long double priorB, const EngineTuning& tuning) {
  // Built first whatever decides the steps: its constructor refuses the
  // shapes the beta distribution would.
  PassAverage average(k, x0, ties, priorA, priorB, tuning);
  if (!tuning.certainDecisions) return Bisect(average, k.t);
  Bracket bracket;
  if (ties == 0) bracket = ClosedFormBracket(k, x0, priorA, priorB);
  if (DecidesNothing(bracket)) bracket = average.EstimateBracket(k.t);
#ifdef KORVANE_REDECIDE
  // Every step decided again by the plain sum: the bracket's and the
  // estimate's decisions taken here as BisectWith takes them (p <= below
  // exactly when its whole number m <= belowM), then compared.
  return BisectWith(
      Bracket{},
      [&](long double p) {
        const bool byBracket = (p <= bracket.below || p >= bracket.above) &&
                               !(bracket.checkFlat && average.NearFlatStretch(p));
        const bool decided = byBracket ? p <= bracket.below : average.ExceedsCertainly(p, k.t);
        const bool plain = average.PlainExceeds(p, k.t);
        if (decided != plain) {
          std::fprintf(stderr,
                       "KORVANE_REDECIDE: the %s decided %s at p = %.21Lg, the plain sum %s "
                       "(family %d, x0 %lld, ties %lld, prior %.21Lg, %.21Lg, n %.21Lg, "
                       "t %.21Lg, bracket %.21Lg .. %.21Lg)\n",
                       byBracket ? "bracket" : "estimate", decided ? "above" : "not above", p,
                       plain ? "above" : "not above", static_cast<int>(k.family),
                       static_cast<long long>(x0), static_cast<long long>(ties), priorA, priorB,
                       k.n, k.t, bracket.below, bracket.above);
          std::abort();
        }
        return decided;
      },
      [](long double) { return false; });
#else
  return BisectWith(
      bracket, [&](long double p) { return average.ExceedsCertainly(p, k.t); },
      [&](long double p) { return average.NearFlatStretch(p); });
#endif
}

IntervalResult ComputeIntervalTuned(const IntervalInputs& in, const EngineTuning& tuning) {
  const MethodConstants k = ConstantsFor(in);
  auto successes = [&] { return BisectPass(k, in.Successes, in.Ties, k.a, k.b, tuning); };
  auto failures = [&] { return BisectPass(k, in.Failures, in.Ties, k.b, k.a, tuning); };

  long double p1 = 0, p2 = 0;
  // The failures' pass goes to whichever thread takes it first: a worker of
  // the shared pool, or the calling thread once its own pass is done (the
  // worker may not have started by then on a busy machine, and a busy pool
  // gives none). The passes share nothing but the constants; each sums in
  // its own fixed order, so the result does not depend on the scheduling.
  std::atomic<bool> failuresTaken{false};
  auto takeFailures = [&] { return !failuresTaken.exchange(true); };
  WorkPool::Job helper;
  if (in.Ties >= tuning.parallelFromTies) {
    helper = WorkPool::Shared().Start(1, [&] {
      if (takeFailures()) p2 = failures();
    });
  }
  try {
    p1 = successes();
    if (takeFailures()) p2 = failures();
  } catch (...) {
    (void)takeFailures();
    throw;  // helper's destructor waits for a pass already taken
  }
  helper.Wait();

  IntervalResult result;
  result.Upper = p1;
  result.Lower = 1 - p2;
  result.PointEstimate =
      (static_cast<long double>(in.Successes) + static_cast<long double>(in.Ties) / 2) / k.n;
  return result;
}

}  // namespace korvane::interval
