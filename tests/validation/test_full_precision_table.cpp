// Limits in full precision against mpmath's crossing of the same tie
// average with the same tail target (full_precision_intervals.csv, made by
// scripts/make_full_precision_table.py at 50 digits): rare events below
// 1e-5 without and with ties, small cases with ties, and the user-defined
// prior with a fractional shape beside a million failures. Each limit lies
// within one unit in the last place of the double of mpmath's, and is
// exactly 0 or 1 where mpmath's is; the user-defined prior's are the nearest
// double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/Precision.hpp"
#include "compute/Methods.hpp"

namespace korvane {
namespace {

// The stated bound of docs/methods.md: the solver ends between two
// neighbouring doubles, and the evaluation's error moves the crossing by far
// less than a unit (the table: at most half a unit, so the nearer double).
constexpr long double kUlps = 1;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

long double Number(const std::string& text) {
  char* end = nullptr;
  const long double value = std::strtold(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw std::runtime_error("not a number: \"" + text + "\"");
  return value;
}

long double Ulp(long double x) {
  const double d = static_cast<double>(x);
  return static_cast<long double>(std::nextafter(d, 2.0) - d);
}

TEST(FullPrecisionTable, EveryLimitWithinTheStatedBoundOfMpmath) {
  std::ifstream in(KORVANE_FULL_PRECISION_TABLE);
  ASSERT_TRUE(in) << KORVANE_FULL_PRECISION_TABLE;
  std::string line;
  std::vector<std::string> header;
  int rows = 0, rare = 0, withTies = 0, exactEnds = 0, userPriorLimits = 0;
  long double worst = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line);
    if (header.empty()) {
      header = fields;
      continue;
    }
    ASSERT_EQ(fields.size(), header.size()) << line;
    auto field = [&](const std::string& name) {
      return fields[static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin())];
    };
    const auto method = std::find_if(Methods.begin(), Methods.end(),
                                      [&](const MethodInfo& m) { return m.CliName == field("method"); });
    ASSERT_NE(method, Methods.end()) << line;
    IntervalInputs inputs;
    inputs.Successes = static_cast<std::int64_t>(Number(field("successes")));
    inputs.Failures = static_cast<std::int64_t>(Number(field("failures")));
    inputs.Ties = static_cast<std::int64_t>(Number(field("ties")));
    inputs.ConfidenceLevel = Number(field("level"));
    inputs.MethodCode = method->Code;
    inputs.ContinuityCorrection = field("cc") == "1";
    const bool userPrior = !field("prior_a").empty();
    if (userPrior) {
      inputs.PriorA = Number(field("prior_a"));
      inputs.PriorB = Number(field("prior_b"));
    }
    const IntervalResult result = analysis::ComputeIntervalFull(inputs);
    for (const auto& [got, name] : {std::pair{result.Lower, "lower"}, std::pair{result.Upper, "upper"}}) {
      const long double expected = Number(field(name));
      if (expected == 0 || expected == 1) {
        EXPECT_EQ(got, expected) << name << ": " << line;
        ++exactEnds;
        continue;
      }
      const long double ulps = std::fabs(got - expected) / Ulp(expected);
      worst = std::max(worst, ulps);
      EXPECT_LE(ulps, kUlps) << name << ": " << line;
      if (userPrior) {
        EXPECT_EQ(static_cast<double>(got), static_cast<double>(expected)) << name << ": " << line;
        ++userPriorLimits;
      }
      if (expected < 1e-5L) ++rare;
    }
    if (inputs.Ties > 0) ++withTies;
    ++rows;
  }
  // The table reaches what it is for.
  EXPECT_GE(rows, 20);
  EXPECT_GE(rare, 10);
  EXPECT_GE(withTies, 10);
  EXPECT_GE(exactEnds, 3);
  EXPECT_GE(userPriorLimits, 6);
  std::printf("%d rows (%d with ties), %d limits below 1e-5, %d exact ends; largest distance %.3Lf ulp\n", rows,
              withTies, rare, exactEnds, worst);
}

}  // namespace
}  // namespace korvane
