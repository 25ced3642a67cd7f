// Built only with KORVANE_REDECIDE: the engine then decides every step it
// decides without the plain sum (by a bracket or by the estimate) again with
// the plain sum, and aborts on a difference, printing the pass and the
// midpoint. This check runs it on a short random draw (the cases of
// bench/compare_engine, half of them with the tail target aimed at the plain
// tie average at a bisection midpoint, moved by a few units in the last
// place or by 10^-12 to 10^-8, the size of the margins), and compares the
// limits with the plain computation's as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "RandomCases.hpp"
#include "ReferenceInterval.hpp"
#include "compute/Interval.hpp"

#ifndef KORVANE_REDECIDE
#error "redecide_draw.cpp is built with KORVANE_REDECIDE only"
#endif

namespace korvane {
namespace {

TEST(Redecide, EveryStepDecidedWithoutThePlainSumIsThePlainSumsDecision) {
  constexpr int kCases = 1500;
  int compared = 0;
  for (int i = 0; i < kCases; ++i) {
    std::mt19937_64 rng(20261218u * 1000003u + static_cast<std::uint64_t>(i));
    int method = 0;
    IntervalInputs in = cases::Draw(rng, method);
    try {
      if (i % 2 == 0) cases::AimAtMidpoint(rng, in, i % 4 == 0);
      if (method == 1 && NearlyEqual(0, (1 - in.ConfidenceLevel) / 2)) continue;
      const IntervalResult expected = reference::ComputeInterval(in);
      const IntervalResult actual = ComputeInterval(in);  // aborts on a different decision
      EXPECT_EQ(actual.Lower, expected.Lower) << "case " << i;
      EXPECT_EQ(actual.Upper, expected.Upper) << "case " << i;
      ++compared;
    } catch (const std::exception&) {
      // The plain computation raises where the library does; the engine's
      // agreement there is compute_interval_reference's to check.
    }
  }
  EXPECT_GE(compared, kCases * 3 / 4);
}

}  // namespace
}  // namespace korvane
