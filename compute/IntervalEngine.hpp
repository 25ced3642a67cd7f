// The inside of the interval engine, open to its tests and benchmark: the
// method constants, the tie average of one pass, the bisection, and the
// tuning that chooses between the engine's evaluation strategies.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "compute/Interval.hpp"
#include "compute/Margins.hpp"
#include "compute/Methods.hpp"

namespace korvane::interval {

// The method table's families (compute/Methods.hpp).
using Family = MethodFamily;

// The constants of the selected method, set once before the two passes.
struct MethodConstants {
  Family family = Family::Exact;
  long double n = 0;                // total S + F + T
  long double t = 0;                // tail target (1 - level) / 2
  long double c = 0;                // exact weight
  long double a = 0, b = 0;         // prior (pass 1 order)
  long double u = 0, v = 0, w = 0;  // Wald shift, divisor, correction
  long double A = 0;                // score correction
};

// Throws std::invalid_argument for a code on a family boundary.
MethodConstants ConstantsFor(const IntervalInputs& inputs);

// Where a pass's bisection decisions are certain without its tie average:
// at every midpoint p <= below the plain average exceeds the tail target,
// at every midpoint p >= above it does not. The default decides nothing.
struct Bracket {
  long double below = 0;
  long double above = 1;
  // Wald and score: a midpoint with a split near the normal tail's flat
  // stretch is evaluated all the same (PassAverage::NearFlatStretch).
  bool checkFlat = false;
};

// The bracket of a pass without ties from the crossing's closed form
// (Clopper-Pearson and Bayesian: the beta quantile; Wald and score: the
// normal quantile), widened by the measured errors of the plain sums and of
// the double-precision quantiles. The default Bracket where no closed form
// applies or the quantile cannot be had.
Bracket ClosedFormBracket(const MethodConstants& constants, std::int64_t x0,
                          long double priorA, long double priorB);

// Wald and score without ties: the standardized distances z whose
// solutions d(p) = z give ClosedFormBracket's lower and upper ends at tail
// target t, NaN for an end it does not take. Each solution is widened by
// kNormalQuantileWiden times (|p| + 1e-3).
struct NormalBracketDistances {
  double below = std::numeric_limits<double>::quiet_NaN();
  double above = std::numeric_limits<double>::quiet_NaN();
};
NormalBracketDistances NormalBracketQuantiles(long double t);

// Boost.Math's quantiles in double precision, NaN where it gives none: the
// p at which 1 - I_p(a, b) = q, and the z at which 1 - Φ(z) = q.
double BetaUpperQuantile(double a, double b, double q);
double NormalUpperQuantile(double q);

struct EngineTuning {
  // Largest estimated number of continued-fraction iterations per bisection
  // step for which every unsaturated beta probability is evaluated by its own
  // continued fraction (the same bits as a fresh beta object). Above it, the
  // neighbour recurrence fills each branch from one fraction at its far end.
  long double directBudget = 20000;
  // Tie counts from which the two passes run on two threads.
  std::int64_t parallelFromTies = 2048;
  // Decide bisection steps without the plain sum where that is certain: by
  // the closed-form bracket without ties, by the tie average's estimate and
  // the bracket around its crossing with ties. Off, every step is summed.
  bool certainDecisions = true;
};

// Where a tie average's estimate came from, and so what bounds its distance
// from the plain sum.
enum class EstimateSource {
  NormalTails,  // Wald, score: double-precision normal tails, kEstimateMargin
  Band,         // beta families: the band with carried prefixes,
                // kEstimateMargin + BetaSumError of the shapes
  Ends,         // beta families: the sum from the two end entries, the
                // distance it bounds at p
};

struct TieEstimate {
  long double average = 0;   // the tie average's estimate
  long double slope = 0;     // its derivative in p, where asked for
  long double distance = 0;  // a bound on its distance from the plain sum
  EstimateSource source = EstimateSource::NormalTails;
};

// sum + value + value + ... (count additions, each rounded), in far fewer
// than count steps where the roundings repeat.
long double AddRepeated(long double sum, long double value, std::int64_t count);

// The tie average of one pass: the mean of the method's tail over the
// counts x0, x0 + 1, ..., x0 + ties at a candidate proportion, summed in that
// order. Holds the per-split log-gamma values between calls; no heap
// allocation per tail evaluation.
class PassAverage {
 public:
  PassAverage(const MethodConstants& constants, std::int64_t x0, std::int64_t ties,
              long double priorA, long double priorB, const EngineTuning& tuning = {});
  ~PassAverage();
  PassAverage(const PassAverage&) = delete;
  PassAverage& operator=(const PassAverage&) = delete;

  long double operator()(long double p);

  // The tie average from the neighbour recurrence with each prefix carried
  // from its neighbour (beta families), or from double-precision normal
  // tails (Wald, score): within kEstimateMargin of the plain sum, and for
  // the beta families BetaSumError of their shapes more. A beta
  // family with many splits sums them from its two end entries instead
  // (SumFromEnds), within a distance of the plain sum that it bounds at each
  // p. With withSlope, also its derivative in p.
  TieEstimate Estimate(long double p, bool withSlope = false);

  // A bracket around the crossing of the tie average with target, found by
  // Newton steps on the estimate, where the true average falls with p; the
  // default otherwise.
  Bracket EstimateBracket(long double target);

  long double CrossingGuess(long double target);

  // Wald and score: whether a split's standardized distance at p is within
  // 1e-5 of zero, near the library's flat stretch.
  bool NearFlatStretch(long double p);

  // Whether the tie average at p exceeds target, as the library's own
  // probabilities decide it: an average from the neighbour recurrence that
  // lies within that recurrence's error of the target is summed again from
  // each probability's own continued fraction.
  bool Exceeds(long double p, long double target);

  // Whether the plain sum at p exceeds target: every probability from its
  // own continued fraction, as the plain algorithm decides.
  bool PlainExceeds(long double p, long double target);

  // As Exceeds, first from the estimate, summing only where the estimate
  // lies within its distance bound of the target.
  bool ExceedsCertainly(long double p, long double target);

 private:
  // How the beta band is filled: each entry by its own continued fraction;
  // that or the neighbour recurrence with the library's prefixes, as
  // directBudget decides; or the recurrence with each prefix carried from
  // its neighbour (the estimate).
  enum class Fill { Direct, Auto, Estimate };
  // A sum over the splits, and how it was had: for an estimate the bound on
  // its distance from the plain sum, for a plain sum whether the neighbour
  // recurrence filled the beta band.
  struct SplitSum {
    long double sum = 0;
    long double distance = kEstimateMargin;
    EstimateSource source = EstimateSource::NormalTails;
    bool recurrence = false;
  };
  bool BetaFamily() const;
  SplitSum Sum(long double p, bool direct);  // sum: the tie average
  long double NormalFamilySum(long double p, bool estimate, long double* slope);
  SplitSum BetaFamilySum(long double p, Fill fill, long double* slope);
  // The beta families' unsaturated entries [lo, hi], and the first entry on
  // the library's direct branch of the incomplete beta function.
  struct Band {
    std::int64_t lo = 0, hi = -1, firstLower = 0;
    long double shapeSum = 0;
  };
  Band FindBand(long double p, long double lnP, long double ln1mP, bool search);
  bool SumFromEnds(long double p, long double lnP, long double ln1mP, SplitSum& result,
                   long double* slope);
  void FillDirect(const Band& band, long double p, long double lnP, long double ln1mP);
  void FillByRecurrence(const Band& band, long double p, long double lnP, long double ln1mP,
                        bool carriedPrefix);

  // Beta shapes of sequence entry j (a split for the Bayesian family, a
  // count m = x0 + j of the binomial tail for the exact family).
  long double Alpha(std::int64_t j) const;
  long double Beta(std::int64_t j) const;
  long double LnGammaAlpha(std::int64_t j);
  long double LnGammaBeta(std::int64_t j);
  long double LnGammaSum(long double sum);
  long double LogPrefix(std::int64_t j, long double lnP, long double ln1mP);

  MethodConstants k_;
  long double x0_;
  std::int64_t ties_;
  long double priorA_, priorB_;
  EngineTuning tuning_;

  // Beta families: entries [first_, last_] are real beta probabilities.
  std::int64_t first_ = 0, last_ = -1;
  // Log-gamma values of the entries, in pages allocated when bisection first
  // looks into them: memory follows the splits visited, not the tie count
  // (korvane-cli takes totals up to 2^31 - 1).
  struct LnGammaPage;
  LnGammaPage& PageOf(std::int64_t j);
  std::vector<std::unique_ptr<LnGammaPage>> lnGammaPages_;
  std::int64_t entries_ = 0;
  long double lastSum_ = -1, lastLnGammaSum_ = 0;
  std::vector<long double> band_;
  std::vector<long double> prefix_;  // the band's prefixes, for the estimate
};

// Twenty bisection steps on the tie average against the tail target.
long double Bisect(PassAverage& average, long double target);

// The bisection of one pass as ComputeInterval runs it.
long double BisectPass(const MethodConstants& constants, std::int64_t x0, std::int64_t ties,
                       long double priorA, long double priorB, const EngineTuning& tuning);


IntervalResult ComputeIntervalTuned(const IntervalInputs& inputs, const EngineTuning& tuning);

}  // namespace korvane::interval
