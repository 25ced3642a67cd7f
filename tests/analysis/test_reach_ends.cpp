// Coverage and plans at the ends of the tie model's reach, where one cell is
// empty by the model: every method over a grid of tie rates and theta, the
// figures kept in range or left undefined, and the mirror rule (p, theta)
// to (1 - p, 1 - theta) for the methods symmetric in successes and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "analysis/Coverage.hpp"
#include "analysis/Plan.hpp"
#include "compute/Methods.hpp"

namespace korvane::analysis {
namespace {

MethodSetting Setting(int method) {
  MethodSetting m;
  m.MethodIndex = method;
  m.AddedSuccesses = 2;
  m.AddedSampleSize = 4;
  m.C1 = 0.1L;
  m.C2 = 0.05L;
  m.C3 = 0.6L;
  m.PriorA = 0.5L;
  m.PriorB = 2;  // not mirror-symmetric
  return m;
}

const long double kTieRates[] = {0, 0.2L, 0.65L, 0.9L};
const long double kThetas[] = {0, 0.3L, 0.5L, 0.7L, 1};

// The end of the model's reach, low or high; typed, as a user gives it: in
// 15 decimal digits, read back as the nearest long double, a few units in
// its last place off the end.
long double End(const TieModel& model, bool high, bool typed = false) {
  const long double end = high ? HighestReachable(model) : LowestReachable(model);
  if (!typed) return end;
  char text[64];
  std::snprintf(text, sizeof text, "%.15Lg", end);
  return std::strtold(text, nullptr);
}

TEST(ReachEnds, TheCellAnEndEmptiesIsExactlyZero) {
  for (const long double tieRate : kTieRates) {
    for (const long double theta : kThetas) {
      const TieModel model{tieRate, theta};
      SCOPED_TRACE(::testing::Message() << "tie rate " << static_cast<double>(tieRate) << " theta "
                                        << static_cast<double>(theta));
      const auto low = CellsFor(model, LowestReachable(model));
      const auto high = CellsFor(model, HighestReachable(model));
      ASSERT_TRUE(low && high);
      EXPECT_EQ(low->Success, 0.0L);
      EXPECT_EQ(high->Failure, 0.0L);
      EXPECT_EQ(low->Tie, tieRate);
      // The ends as typed in decimals, as a user gives them.
      for (const bool high : {false, true}) {
        const auto typed = CellsFor(model, End(model, high, true));
        ASSERT_TRUE(typed);
        EXPECT_EQ(high ? typed->Failure : typed->Success, 0.0L);
      }
    }
  }
  // Just inside the slack a cell keeps its weight.
  const TieModel model{0.2L, 0.5L};
  EXPECT_GT(CellsFor(model, 0.9L - 1e-9L)->Failure, 0.0L);
  EXPECT_GT(CellsFor(model, 0.1L + 1e-9L)->Success, 0.0L);
}

// Coverage is a probability or undefined; width undefined with it; and the
// mirror of a symmetric method's coverage at one end is that at the other.
TEST(ReachEnds, CoverageIsAProbabilityOrUndefinedAndMirrors) {
  const std::int64_t n = 15;
  for (int method = 0; method < MethodCount; ++method) {
    const MethodSetting setting = Setting(method);
    const bool mirror = MirrorSymmetric(setting);
    const OutcomeIntervals withTies(setting, 0.95L, Sides::Two, n, true);
    const OutcomeIntervals noTies(setting, 0.95L, Sides::Two, n, false);
    for (const long double tieRate : kTieRates) {
      const OutcomeIntervals& intervals = tieRate > 0 ? withTies : noTies;
      for (const long double theta : kThetas) {
        for (const auto& [high, typed] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
          const TieModel model{tieRate, theta};
          const TieModel mirrored{tieRate, 1 - theta};
          SCOPED_TRACE(::testing::Message() << Methods[static_cast<std::size_t>(method)].CliName << " tie rate "
                                            << static_cast<double>(tieRate) << " theta "
                                            << static_cast<double>(theta) << (high ? " high" : " low") << " end"
                                            << (typed ? " typed" : ""));
          const CoveragePoint point = CoverageAt(intervals, model, End(model, high, typed));
          EXPECT_EQ(std::isnan(point.Coverage), std::isnan(point.ExpectedWidth));
          if (!std::isnan(point.Coverage)) {
            EXPECT_GE(point.Coverage, 0.0L);
            EXPECT_LE(point.Coverage, 1.0L);
            EXPECT_GE(point.ExpectedWidth, 0.0L);
            EXPECT_LE(point.ExpectedWidth, 1.0L);
          } else {
            // Undefined only where nothing with an interval can occur.
            EXPECT_NEAR(static_cast<double>(point.NoInterval), 1.0, 1e-15);
          }
          EXPECT_GE(point.NoInterval, 0.0L);
          EXPECT_LE(point.NoInterval, 1.0L + 1e-15L);
          if (!mirror) continue;
          const CoveragePoint other = CoverageAt(intervals, mirrored, End(mirrored, !high, typed));
          EXPECT_EQ(std::isnan(point.Coverage), std::isnan(other.Coverage));
          if (std::isnan(point.Coverage) || std::isnan(other.Coverage)) continue;
          EXPECT_NEAR(static_cast<double>(point.Coverage), static_cast<double>(other.Coverage), 1e-13);
          EXPECT_NEAR(static_cast<double>(point.ExpectedWidth), static_cast<double>(other.ExpectedWidth), 1e-13);
        }
      }
    }
  }
}

PlanRequest EndPlan(int method, const TieModel& model, bool high, PlanMode mode) {
  PlanRequest request;
  request.Method = Setting(method);
  request.Level = 0.95L;
  request.Width = 0.45L;
  request.Model = model;
  request.Proportion = End(model, high, true);
  request.Mode = mode;
  request.MaxN = mode == PlanMode::MeanWidth ? 25 : 200;
  return request;
}

// A plan found at an end is an honest one (a width above what the
// bisections leave of a collapsed interval, reached where intervals exist),
// and a symmetric method's plan at one end is the mirror of the plan at the
// other.
TEST(ReachEnds, PlansAreHonestAndMirror) {
  std::map<std::pair<PlanMode, bool>, int> found;  // (mode, mirror-symmetric) -> plans found
  for (int method = 0; method < MethodCount; ++method) {
    const bool mirror = MirrorSymmetric(Setting(method));
    for (const long double tieRate : {0.0L, 0.2L, 0.9L}) {
      for (const long double theta : kThetas) {
        for (const PlanMode mode : {PlanMode::ExpectedCounts, PlanMode::MeanWidth}) {
          // The mean width's outcomes are many: a shorter grid.
          if (mode == PlanMode::MeanWidth && theta != 0 && theta != 0.3L) continue;
          const TieModel model{tieRate, theta};
          const TieModel mirrored{tieRate, 1 - theta};
          for (const bool high : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << Methods[static_cast<std::size_t>(method)].CliName << " tie rate "
                         << static_cast<double>(tieRate) << " theta " << static_cast<double>(theta)
                         << (high ? " high" : " low") << " end"
                         << (mode == PlanMode::MeanWidth ? ", mean width" : ", expected counts"));
            const PlanRequest request = EndPlan(method, model, high, mode);
            ASSERT_EQ(PlanError(request), "");
            const PlanResult result = FindPlan(request, {1, {}, {}});
            if (result.Found) {
              ++found[{mode, mirror}];
              EXPECT_GT(result.Width, PlanBisectionSlack);
              EXPECT_LE(result.Width, request.Width);
              if (mode == PlanMode::ExpectedCounts) {
                // No observation of a kind the end rules out.
                EXPECT_EQ(high ? result.Failures : result.Successes, 0);
              } else {
                const OutcomeIntervals at(request.Method, request.Level, Sides::Two, result.N, tieRate > 0);
                EXPECT_FALSE(std::isnan(CoverageAt(at, model, request.Proportion).Coverage));
              }
            }
            if (!mirror) continue;
            const PlanResult other = FindPlan(EndPlan(method, mirrored, !high, mode), {1, {}, {}});
            ASSERT_EQ(result.Found, other.Found);
            if (!result.Found) continue;
            EXPECT_EQ(result.N, other.N);
            EXPECT_NEAR(static_cast<double>(result.Width), static_cast<double>(other.Width), 1e-13);
            EXPECT_EQ(result.Successes, other.Failures);
            EXPECT_EQ(result.Ties, other.Ties);
          }
        }
      }
    }
  }
  // The grid finds plans of both kinds, so the checks above have run.
  EXPECT_GT((found[{PlanMode::ExpectedCounts, true}]), 20);
  EXPECT_GT((found[{PlanMode::MeanWidth, true}]), 4);
}

}  // namespace
}  // namespace korvane::analysis
