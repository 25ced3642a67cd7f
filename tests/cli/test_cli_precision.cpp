// korvane-cli --precision, run in-process: full limits against the closed
// forms, the text format's scientific numbers, the refusals, and the plan's
// choice of precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Cli.hpp"
#include "tests/cli/CliRunner.hpp"

namespace korvane {
namespace {

using testing::CliRun;

CliRun Cli(const std::vector<std::string>& args) { return testing::RunCliOn(args); }

nlohmann::json Json(const std::vector<std::string>& args) {
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--format", "json"});
  const CliRun run = Cli(all);
  EXPECT_EQ(run.Status, 0) << run.Err;
  return nlohmann::json::parse(run.Out);
}

TEST(CliPrecision, FullGivesTheRareEventLimitsTheGridCannot) {
  // Clopper-Pearson after 1 in 10^5: 1 - 0.975^(1/n); after 0 of 20: 0 and
  // 1 - 0.025^(1/20).
  const double n = 100000;
  const auto one = Json({"-s", "1", "-f", "99999", "-m", "clopper-pearson", "--precision", "full"});
  EXPECT_NEAR(one["lower"].get<double>(), -std::expm1(std::log1p(-0.025) / n), 1e-12 * 2.5318e-7);
  const auto none = Json({"-s", "0", "-f", "20", "-m", "clopper-pearson", "--precision", "full"});
  EXPECT_EQ(none["lower"].get<double>(), 0.0);
  EXPECT_NEAR(none["upper"].get<double>(), -std::expm1(std::log(0.025) / 20), 1e-16);
  // On the grid both lower limits are 2^-21.
  EXPECT_EQ(Json({"-s", "0", "-f", "20", "-m", "clopper-pearson"})["lower"].get<double>(), 0x1p-21);
  EXPECT_EQ(Json({"-s", "0", "-f", "20", "-m", "clopper-pearson", "--precision", "grid"})["lower"].get<double>(),
            0x1p-21);
}

// The user-defined prior with a fractional shape beside a million failures:
// the lower limit is the double nearest mpmath's crossing for the level and
// prior as korvane-cli reads them (the table's row with those values written
// out exactly, made by scripts/make_full_precision_table.py).
TEST(CliPrecision, UserPriorLowerLimitIsTheNearestDoubleOfTheCrossing) {
  const auto got = Json({"-s", "0", "-f", "1000000", "-l", "0.999", "-m", "user-beta", "--prior-a", "0.39355469",
                         "--prior-b", "2.8408203125", "--precision", "full"});
  std::ifstream table(KORVANE_FULL_PRECISION_TABLE);
  ASSERT_TRUE(table) << KORVANE_FULL_PRECISION_TABLE;
  std::string line;
  int found = 0;
  while (std::getline(table, line)) {
    // method,cc,level,prior_a,prior_b,successes,failures,ties,lower,upper
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',') fields.emplace_back();
      else fields.back() += c;
    }
    if (fields.size() != 10 || fields[0] != "user-beta" || fields[6] != "1000000") continue;
    if (std::strtod(fields[3].c_str(), nullptr) != got["prior_a"].get<double>() ||
        std::strtod(fields[2].c_str(), nullptr) != got["level"].get<double>() ||
        std::strtod(fields[4].c_str(), nullptr) != got["prior_b"].get<double>())
      continue;
    EXPECT_EQ(got["lower"].get<double>(), static_cast<double>(std::strtold(fields[8].c_str(), nullptr))) << line;
    ++found;
  }
  EXPECT_EQ(found, 1);
}

// The uniform tie model named is the default: full precision solves its
// limits in full, not on the grid.
TEST(CliPrecision, FullWithTheUniformModelNamedIsFull) {
  for (const std::vector<std::string>& counts :
       {std::vector<std::string>{"-s", "1", "-f", "99999", "-t", "0"},
        std::vector<std::string>{"-s", "2", "-f", "99990", "-t", "3"}}) {
    std::vector<std::string> full = counts;
    full.insert(full.end(), {"-m", "jeffreys", "--precision", "full"});
    std::vector<std::string> named = full;
    named.insert(named.end(), {"--tie-model", "uniform"});
    const auto plain = Json(full);
    const auto uniform = Json(named);
    EXPECT_EQ(uniform["lower"].get<double>(), plain["lower"].get<double>()) << counts[1];
    EXPECT_EQ(uniform["upper"].get<double>(), plain["upper"].get<double>()) << counts[1];
    EXPECT_NE(std::fmod(plain["lower"].get<double>() * 0x1p21, 1.0), 0.0);  // not a grid point
  }
}

TEST(CliPrecision, TextWritesScientificNumbersWithTheDigitsAsked) {
  const CliRun run = Cli({"-s", "1", "-f", "99999", "-m", "clopper-pearson", "--precision", "full"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Out.find("  2.5318e-07  5.5715e-05  1.0000e-05\n"), std::string::npos) << run.Out;
  const CliRun two = Cli({"-s", "1", "-f", "99999", "-m", "clopper-pearson", "--precision", "full", "--digits", "2"});
  EXPECT_NE(two.Out.find("  2.53e-07  5.57e-05  1.00e-05\n"), std::string::npos) << two.Out;
  // The grid's text is the fixed form it always was.
  const CliRun grid = Cli({"-s", "1", "-f", "99999", "-m", "clopper-pearson"});
  EXPECT_NE(grid.Out.find("  0.0000  0.0001  0.0000\n"), std::string::npos) << grid.Out;
}

// diff in full precision writes its text as the interval form does: each
// number of the groups and the contrast in scientific form, the values of
// its JSON to the digits shown (3 of 10^8 against 7 of 10^8: a difference
// near -4e-8, which four fixed decimals show as 0).
TEST(CliPrecision, DiffTextInFullKeepsRareEventDigits) {
  for (const bool ratio : {false, true}) {
    std::vector<std::string> args{"diff", "-s", "3", "-f", "100000000", "--s2", "7", "--f2", "100000000",
                                  "-m", "wilson", "--precision", "full"};
    if (ratio) args.emplace_back("--ratio");
    const CliRun text = Cli(args);
    ASSERT_EQ(text.Status, 0) << text.Err;
    const auto json = Json(args);
    const std::string name = ratio ? "ratio: estimate " : "difference: estimate ";
    const std::size_t at = text.Out.find(name);
    ASSERT_NE(at, std::string::npos) << text.Out;
    // "estimate E, L to U"
    std::istringstream line(text.Out.substr(at + name.size()));
    std::string estimate, lower, to, upper;
    line >> estimate >> lower >> to >> upper;
    estimate.pop_back();  // the comma
    for (const auto& [shown, field] : {std::pair{estimate, "estimate"}, std::pair{lower, "lower"},
                                       std::pair{upper, "upper"}}) {
      const double value = json[field].get<double>();
      EXPECT_NE(value, 0.0) << field;
      EXPECT_NEAR(std::stod(shown), value, 0.5e-4 * std::fabs(value)) << field << ": " << text.Out;
    }
  }
}

TEST(CliPrecision, RefusesWhereItDoesNotApply) {
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const Refusal refusals[] = {
      {{"-s", "1", "-f", "2", "--precision", "exact"}, "--precision"},
      {{"--batch", "-", "--precision", "full"}, "a batch is computed on the grid"},
      {{"-s", "1", "-f", "2", "-t", "0", "-l", "0.95", "-m", "wilson", "--report", "--precision", "full"},
       "--precision does not apply"},
  };
  for (const Refusal& r : refusals) {
    const CliRun run = Cli(r.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(r.message), std::string::npos) << run.Err;
  }
}

TEST(CliPrecision, ZeroFailuresPlansInFullOnRequest) {
  // The bound 1 - 0.05^(1/n) reaches 1e-4 at n = ln 0.05 / ln(1 - 1e-4).
  const auto expected = static_cast<int>(std::ceil(std::log(0.05) / std::log1p(-1e-4)));
  const std::vector<std::string> plan{"plan", "-m", "clopper-pearson", "--width", "0.0001", "--zero-failures"};
  std::vector<std::string> full = plan;
  full.insert(full.end(), {"--precision", "full"});
  EXPECT_EQ(Json(full)["n"], expected);
  // The default stays on the grid, whose bound moves in steps of 2^-20: the
  // n found is off, as it always was.
  EXPECT_NE(Json(plan)["n"], expected);
  // A plan at expected counts stays on the grid unless asked.
  const std::vector<std::string> counts{"plan", "-m", "wald", "--width", "0.1", "--proportion", "0.5"};
  std::vector<std::string> countsFull = counts;
  countsFull.insert(countsFull.end(), {"--precision", "full"});
  EXPECT_EQ(Json(counts)["n"], 385);
  EXPECT_NE(Json(counts)["width"], Json(countsFull)["width"]);
}

TEST(CliPrecision, CoverageNearZeroCountsTheExactEnd) {
  // At p = 2e-7 nearly every outcome of 20 has no success. On the grid its
  // lower limit 2^-21 lies above p and the coverage is 0; in full the limit
  // is exactly 0 and covers p unless a success turns up: 1 - 20 p.
  const std::vector<std::string> args{"coverage", "-m", "clopper-pearson", "-n", "20", "--p", "0.0000002"};
  std::vector<std::string> full = args;
  full.insert(full.end(), {"--precision", "full"});
  EXPECT_EQ(Json(args)[0]["coverage"].get<double>(), 0.0);
  EXPECT_NEAR(Json(full)[0]["coverage"].get<double>(), std::pow(1 - 2e-7, 20), 1e-12);
}

}  // namespace
}  // namespace korvane
