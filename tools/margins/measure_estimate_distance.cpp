// Measures the engine's estimates against the plain sum (compute/Margins.hpp):
// kEstimateMargin (the beta families' band filled with carried prefixes, to
// which BetaSumError is added, and the normal families' double-precision
// tails), the bound a sum from the end entries reports at each p, and
// kRecurrenceDistance (the neighbour recurrence against each probability's
// own continued fraction). The plain sum is the tie average with every
// unsaturated probability from its own fraction.
//
//   measure_estimate_distance [COUNT [SEED]]   (default 200 passes of each kind, seed 1)
//
// First the case where the randomised comparison found the plain sum 1.0e-9
// from the band's estimate (tailored exact form, S = 151590478,
// F = 1884974579, T = 86, the failures' pass at p = 0.92556667327880859375).
#include <random>
#include <string>

#include "Measure.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/Margins.hpp"

using namespace korvane;
using interval::EngineTuning;
using interval::PassAverage;

namespace {

IntervalInputs InputsFor(long double code, std::int64_t s, std::int64_t f, std::int64_t t) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = 0.9L;
  in.MethodCode = code;
  in.C3 = 0.35L;
  in.PriorA = 0.3L;
  in.PriorB = 1.7L;
  return in;
}

std::string Where(long double code, std::int64_t s, std::int64_t f, std::int64_t t, int pass,
                  long double p) {
  char text[200];
  std::snprintf(text, sizeof text, "code %.1Lf S=%lld F=%lld T=%lld pass %d p=%.21Lg", code,
                static_cast<long long>(s), static_cast<long long>(f), static_cast<long long>(t),
                pass, p);
  return text;
}

struct Draw {
  long double code;
  std::int64_t s, f, t;
};

// Every pass of the drawn case at proportions within three standard
// deviations of its tie average's centre: the estimate against the plain
// sum (its share of the distance the estimate reports, and for the band's
// estimate of BetaSumError alone), and the recurrence against the plain sum.
void MeasurePasses(const Draw& d, std::mt19937_64& rng, margins::Record& estimate,
                   margins::Record* recurrence, int points, const long double* fixedP = nullptr,
                   int fixedPass = 0) {
  const IntervalInputs in = InputsFor(d.code, d.s, d.f, d.t);
  const interval::MethodConstants k = interval::ConstantsFor(in);
  EngineTuning direct, byRecurrence;
  direct.directBudget = 1e30L;
  byRecurrence.directBudget = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    if (fixedPass != 0 && pass != fixedPass) continue;
    const std::int64_t x0 = pass == 1 ? d.s : d.f;
    const long double a = pass == 1 ? k.a : k.b, b = pass == 1 ? k.b : k.a;
    PassAverage quick(k, x0, d.t, a, b), plain(k, x0, d.t, a, b, direct),
        recurrent(k, x0, d.t, a, b, byRecurrence);
    const long double mean = (static_cast<long double>(x0) + static_cast<long double>(d.t) / 2 + a) /
                             (k.n + a + b);
    const long double sd = std::sqrt(mean * (1 - mean) / k.n);
    for (int i = 0; i < points; ++i) {
      const long double p =
          fixedP ? *fixedP
                 : mean + sd * static_cast<long double>(std::uniform_real_distribution<double>(-3, 3)(rng));
      if (!(p > 0 && p < 1)) continue;
      const interval::TieEstimate e = quick.Estimate(p);
      const long double q = e.average, distance = e.distance;
      const long double expected = plain(p);
      const std::string where = Where(d.code, d.s, d.f, d.t, pass, p);
      estimate.Add(k.n, std::fabs(q - expected), distance, where);
      if (recurrence) {
        recurrence->Add(k.n, std::fabs(recurrent(p) - expected), interval::kRecurrenceDistance, where);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const margins::Options options = margins::ReadOptions(argc, argv, 200);
  std::mt19937_64 rng(options.seed);
  int status = 0;
  {
    margins::Record worst;
    const long double p = 0.92556667327880859375L;
    MeasurePasses({2.5L, 151590478, 1884974579, 86}, rng, worst, nullptr, 1, &p, 2);
    status |= worst.Print("The recorded case, as a share of the distance the estimate reports:");
  }
  auto count = [&](std::int64_t from, std::int64_t to) {
    return std::uniform_int_distribution<std::int64_t>(from, to)(rng);
  };
  auto total = [&](double digits) { return static_cast<std::int64_t>(margins::LogSpread(rng, 1, digits)); };
  // Beta families along the band (fewer than 64 entries), totals to 2.1e9.
  margins::Record band, bandRecurrence;
  const long double betaCodes[] = {1, 2, 2.5L, 3, 4, 5.2L};
  for (long i = 0; i < options.count; ++i) {
    const std::int64_t n = total(9.32);
    const std::int64_t t = count(1, std::min<std::int64_t>(60, n / 2));
    const std::int64_t s = count(1, std::max<std::int64_t>(1, n - t - 1));
    const std::int64_t f = std::max<std::int64_t>(1, n - t - s);
    MeasurePasses({betaCodes[i % 6], s, f, t}, rng, band, &bandRecurrence, 3);
  }
  std::printf("\n");
  status |= band.Print("Beta families, the band's estimate, share of kEstimateMargin + BetaSumError:");
  std::printf("\n");
  status |= bandRecurrence.Print("Beta families, the neighbour recurrence, share of kRecurrenceDistance:");
  // Beta families from the end entries (64 entries or more), counts to 2e4.
  margins::Record ends;
  for (long i = 0; i < options.count; ++i) {
    const std::int64_t t = count(64, 3000);
    MeasurePasses({betaCodes[i % 6], count(0, 20000), count(0, 20000), t}, rng, ends, nullptr, 3);
  }
  std::printf("\n");
  status |= ends.Print("Beta families, sums from the end entries, share of the distance each reports:");
  // Normal families: Wald, Agresti-Coull, Wilson (continuity correction off).
  margins::Record normal;
  const long double normalCodes[] = {6, 8, 9};
  for (long i = 0; i < options.count; ++i) {
    const std::int64_t n = total(9.32);
    const std::int64_t t = count(1, std::min<std::int64_t>(2000, n / 2));
    const std::int64_t s = count(1, std::max<std::int64_t>(1, n - t - 1));
    const std::int64_t f = std::max<std::int64_t>(1, n - t - s);
    MeasurePasses({normalCodes[i % 3], s, f, t}, rng, normal, nullptr, 3);
  }
  std::printf("\n");
  status |= normal.Print("Normal families, the estimate, share of kEstimateMargin:");
  return status;
}
