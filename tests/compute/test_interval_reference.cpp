// The production engine against the plain computation of every probability
// (ReferenceInterval.hpp): the same limits, bit for bit, on a table of
// cases, and on random inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compute/Interval.hpp"
#include "compute/IntervalEngine.hpp"
#include "compute/Methods.hpp"
#include "tests/compute/ReferenceInterval.hpp"

namespace korvane {
namespace {

constexpr int kBeta00 = 9;
constexpr int kUserBeta = 11;

std::string Describe(const IntervalInputs& in) {
  return "code=" + std::to_string(static_cast<double>(in.MethodCode)) +
         " S=" + std::to_string(in.Successes) + " F=" + std::to_string(in.Failures) +
         " T=" + std::to_string(in.Ties) +
         " level=" + std::to_string(static_cast<double>(in.ConfidenceLevel)) +
         " cc=" + std::to_string(in.ContinuityCorrection);
}

// Inputs the Compute command accepts for this method and these counts.
bool Accepted(const IntervalInputs& in, int method) {
  if (in.Successes + in.Failures + in.Ties == 0) return false;
  if (method == kBeta00 && (in.Successes == 0 || in.Failures == 0)) return false;
  if (method == kUserBeta && in.PriorA == 0 && in.Successes == 0) return false;
  if (method == kUserBeta && in.PriorB == 0 && in.Failures == 0) return false;
  return true;
}

IntervalInputs Case(int method, std::int64_t s, std::int64_t f, std::int64_t t,
                    long double level = 0.95L, bool correction = false) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = level;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  in.ContinuityCorrection = correction;
  in.NominalSuccesses = static_cast<long double>(s) + 1.5L;
  in.NominalSampleSize = static_cast<long double>(s + f + t) + 3.5L;
  in.C1 = 0.01L;
  in.C2 = 0.02L;
  in.C3 = 0.3L;
  in.PriorA = 2.5L;
  in.PriorB = 0.7L;
  return in;
}

void ExpectSameAsReference(const IntervalInputs& in) {
  const IntervalResult expected = reference::ComputeInterval(in);
  const IntervalResult actual = ComputeInterval(in);
  EXPECT_EQ(actual.Lower, expected.Lower) << Describe(in);
  EXPECT_EQ(actual.Upper, expected.Upper) << Describe(in);
  EXPECT_EQ(actual.PointEstimate, expected.PointEstimate) << Describe(in);
}

TEST(IntervalVersusReference, TableOfCasesBitForBit) {
  const std::int64_t counts[][3] = {
      {10, 10, 0}, {5, 3, 2},    {0, 10, 0},    {10, 0, 0},    {0, 0, 5},        {0, 9, 7},
      {7, 0, 3},   {1, 0, 0},    {0, 1, 0},     {0, 0, 1},     {1, 999999, 0},   {999999, 1, 0},
      {3, 4, 1500}, {0, 12, 900}, {250, 160, 1200},
  };
  for (int method = 0; method < MethodCount; ++method) {
    for (const auto& c : counts) {
      IntervalInputs in = Case(method, c[0], c[1], c[2]);
      if (!Accepted(in, method)) continue;
      ExpectSameAsReference(in);
    }
  }
}

TEST(IntervalVersusReference, LevelsCorrectionsAndZeroPriorParameters) {
  for (int method = 0; method < MethodCount; ++method) {
    for (const long double level : {0.5L, 0.9L, 0.99L, 0.999L}) {
      IntervalInputs in = Case(method, 17, 6, 40, level, method % 2 == 0);
      if (Accepted(in, method)) ExpectSameAsReference(in);
    }
    IntervalInputs in = Case(method, 12, 0, 25, 0.95L, true);
    if (Accepted(in, method)) ExpectSameAsReference(in);
  }
  IntervalInputs zeroA = Case(kUserBeta, 4, 9, 30);
  zeroA.PriorA = 0;
  ExpectSameAsReference(zeroA);
  IntervalInputs zeroB = Case(kUserBeta, 4, 9, 30);
  zeroB.PriorB = 0;
  ExpectSameAsReference(zeroB);
}

TEST(IntervalVersusReference, RandomInputsAgreeWithinOneTrillionth) {
  std::mt19937_64 rng(7031);
  std::uniform_real_distribution<double> unit(0, 1);
  int compared = 0;
  while (compared < 360) {
    const int method = compared % MethodCount;
    const std::int64_t scale = rng() % 4 == 0 ? 2000 : 150;
    IntervalInputs in = Case(method, static_cast<std::int64_t>(rng() % scale),
                             static_cast<std::int64_t>(rng() % scale),
                             static_cast<std::int64_t>(rng() % 200));
    in.ConfidenceLevel = static_cast<long double>(0.5 + 0.499 * unit(rng));
    in.ContinuityCorrection = rng() % 2 == 0;
    in.NominalSuccesses = static_cast<long double>(in.Successes) +
                          static_cast<long double>(4 * unit(rng));
    in.NominalSampleSize = static_cast<long double>(in.Failures + in.Ties) +
                           in.NominalSuccesses + static_cast<long double>(6 * unit(rng));
    in.C1 = static_cast<long double>(0.05 * unit(rng));
    in.C2 = static_cast<long double>(0.05 * unit(rng));
    const long double t = (1 - in.ConfidenceLevel) / 2;
    in.C3 = t + (1 - t) * static_cast<long double>(unit(rng));
    in.PriorA = static_cast<long double>(4 * unit(rng));
    in.PriorB = static_cast<long double>(4 * unit(rng));
    if (!Accepted(in, method)) continue;
    ++compared;
    const IntervalResult expected = reference::ComputeInterval(in);
    const IntervalResult actual = ComputeInterval(in);
    EXPECT_LE(std::fabs(actual.Lower - expected.Lower), 1e-12L) << Describe(in);
    EXPECT_LE(std::fabs(actual.Upper - expected.Upper), 1e-12L) << Describe(in);
    EXPECT_EQ(actual.PointEstimate, expected.PointEstimate) << Describe(in);
  }
}

// A level whose tail target lies between the tie average that the neighbour
// recurrence gives at the first bisection point (p = 1/2) and the one the
// library's own continued fractions give, 3.4e-14 apart: the bisection must
// take the library's side there. The level was found by scanning the
// representable values next to 1 - 2 x (the plain average at p = 1/2).
TEST(IntervalVersusReference, TargetBetweenRecurrenceAndLibraryAverages) {
  IntervalInputs in = Case(8, 49900, 50000, 300);
  in.ConfidenceLevel = 0.2160786085954443486948501L;
  ExpectSameAsReference(in);
  interval::EngineTuning recurrence;
  recurrence.directBudget = 0;
  const IntervalResult expected = reference::ComputeInterval(in);
  const IntervalResult actual = interval::ComputeIntervalTuned(in, recurrence);
  EXPECT_EQ(actual.Upper, expected.Upper);
  EXPECT_EQ(actual.Lower, expected.Lower);
}

// One large tie count, where the engine's shortcuts matter most.
TEST(IntervalVersusReference, LargeTieCount) {
  for (const int method : {0, 3, 5, 8}) {
    ExpectSameAsReference(Case(method, 1800, 2300, 20000));
  }
}

}  // namespace
}  // namespace korvane
