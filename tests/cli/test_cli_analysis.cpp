// korvane-cli coverage and plan, run in-process: the numbers against the
// reference scripts' values, the fields of each format, the pictures, and
// the refusals (a message, status 2, nothing on standard output).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Cli.hpp"
#include "tests/cli/CliRunner.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

using testing::CliRun;

CliRun Cli(const std::vector<std::string>& args, bool terminal = false) {
  return testing::RunCliOn(args, "", terminal);
}

// Wald at n = 10, level 0.95, T = 0: binomial sums over the closed-form
// limits by scripts/reference/coverage_reference.py.
TEST(CliCoverage, WaldAtTenMatchesTheBinomialSums) {
  const CliRun run = Cli({"coverage", "-m", "wald", "-n", "10", "--p", "0.1,0.25,0.5,0.63", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = nlohmann::json::parse(run.Out);
  ASSERT_EQ(rows.size(), 4u);
  const double expected[] = {0.64968662250000002109, 0.92395877838134765625, 0.890625,
                             0.89668035866994387829};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(rows[i]["coverage"].get<double>(), expected[i], 1e-12);
    for (const char* field : {"method", "n", "level", "tie_rate", "theta", "p", "coverage", "expected_width", "sides"})
      EXPECT_TRUE(rows[i].contains(field)) << field;
    EXPECT_EQ(rows[i]["method"], "wald");
    EXPECT_EQ(rows[i]["n"], 10);
  }
}

TEST(CliCoverage, CsvHasOneRowPerMethodAndProportion) {
  const CliRun run = Cli({"coverage", "-m", "wilson,jeffreys", "-n", "12", "--tie-rate", "0.2",
                       "--theta", "0.3", "--p", "0.2:0.6:0.2", "--format", "csv"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  std::istringstream lines(run.Out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "method,n,level,sides,tie_rate,theta,p,coverage,expected_width,no_interval");
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].rfind("wilson,12,0.95,two,0.2,0.3,0.2,", 0), 0u) << rows[0];
  EXPECT_EQ(rows[5].rfind("jeffreys,12,0.95,two,0.2,0.3,0.6,", 0), 0u) << rows[5];
}

// A FROM:TO:STEP grid keeps the points the tie model reaches and names the
// others; a listed point it cannot reach refuses the command.
TEST(CliCoverage, UnreachableProportions) {
  const CliRun range = Cli({"coverage", "-m", "wald", "-n", "5", "--tie-rate", "0.2", "--p", "0:1:0.25", "--format", "csv"});
  ASSERT_EQ(range.Status, 0) << range.Err;
  EXPECT_NE(range.Err.find("skipped 2 proportions (0, 1)"), std::string::npos) << range.Err;
  EXPECT_NE(range.Out.find(",0.25,"), std::string::npos);
  EXPECT_EQ(range.Out.find(",1,"), std::string::npos);

  const CliRun listed = Cli({"coverage", "-m", "wald", "-n", "5", "--tie-rate", "0.2", "--p", "0.5,0.95"});
  EXPECT_EQ(listed.Status, 2);
  EXPECT_EQ(listed.Out, "");
  EXPECT_EQ(listed.Err,
            "The proportion 0.95 cannot be reached: with tie rate 0.2 and theta 0.5 the proportions from 0.1 "
            "to 0.9 can be reached.\n");
}

TEST(CliCoverage, AllLeavesOutTheTailoredMethodsWithoutTheirConstants) {
  const CliRun run = Cli({"coverage", "-m", "all", "-n", "6", "--p", "0.3", "--c3", "0.5", "--format", "csv"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("left out tailored-wald (needs --added-successes, --added-sample-size, --c1)"),
            std::string::npos);
  EXPECT_NE(run.Out.find("tailored-exact,"), std::string::npos);
  EXPECT_EQ(run.Out.find("user-beta,"), std::string::npos);
  // beta(0,0) counts the outcomes with S = 0 or F = 0 apart.
  EXPECT_NE(run.Out.find("beta00,"), std::string::npos);
}

// A prior a of 1e-19 vanishes beside n = 10, where a single computation
// refuses S = 0: that outcome counts as having no interval.
TEST(CliCoverage, AnOutcomeTheMethodChecksRefuseHasNoInterval) {
  const CliRun run = Cli({"coverage", "-m", "user-beta", "--prior-a", "0.0000000000000000001", "--prior-b", "1",
                          "-n", "10", "--p", "0.5", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = nlohmann::json::parse(run.Out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["no_interval"].get<double>(), std::ldexp(1.0, -10));
  EXPECT_GT(rows[0]["coverage"].get<double>(), 0.9);
}

TEST(CliCoverage, PicturesAreWrittenAndAFailedOneRefusesTheCommand) {
  testing::TempDirectory dir;
  const std::string svg = (dir.Path() / "coverage.svg").string();
  const std::string png = (dir.Path() / "width.png").string();
  const CliRun run = Cli({"coverage", "-m", "wald,wilson", "-n", "8", "--p", "0.1:0.9:0.1", "--plot", svg,
                       "--width-plot", png});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_GT(std::filesystem::file_size(svg), 1000u);
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  const std::string text = testing::ReadWholeFile(svg);
  EXPECT_NE(text.find("Coverage, n = 8, level 0.95, tie rate 0, theta 0.5"), std::string::npos);

  const std::string bad = (dir.Path() / "missing" / "c.svg").string();
  const CliRun failed = Cli({"coverage", "-m", "wald", "-n", "8", "--plot", bad});
  EXPECT_EQ(failed.Status, 2);
  EXPECT_EQ(failed.Out, "");
  EXPECT_EQ(failed.Err.rfind("Cannot write the plot file", 0), 0u) << failed.Err;
}

TEST(CliCoverage, ProgressOnATerminalEndsCleared) {
  const CliRun run = Cli({"coverage", "-m", "clopper-pearson", "-n", "60", "--tie-rate", "0.3", "--p", "0.5"}, true);
  ASSERT_EQ(run.Status, 0);
  EXPECT_NE(run.Err.find("korvane-cli: coverage of clopper-pearson (1 of 1): outcome "), std::string::npos);
  ASSERT_FALSE(run.Err.empty());
  EXPECT_EQ(run.Err.back(), '\r');
  EXPECT_EQ(Cli({"coverage", "-m", "wald", "-n", "60", "--p", "0.5"}).Err, "");
}

// At an end of the tie model's reach (and where no outcome with an interval
// can occur at all) the coverage and width of beta(0,0) have no value: "-"
// in text, null in JSON, empty in CSV; never a figure above 1.
TEST(CliCoverage, NoOutcomeWithAnIntervalGivesNoValue) {
  const std::vector<std::vector<std::string>> cases = {
      {"-n", "15", "--tie-rate", "0.2", "--p", "0.9"},
      {"-n", "10", "--tie-rate", "0.2", "--p", "0.1"},
      {"-n", "12", "--tie-rate", "0.65", "--theta", "0.7", "--p", "0.455"},
      {"-n", "1", "--tie-rate", "0.2", "--p", "0.25"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> words{"coverage", "-m", "beta00"};
    words.insert(words.end(), args.begin(), args.end());
    SCOPED_TRACE(words[4] + " " + args.back());
    const CliRun text = Cli(words);
    ASSERT_EQ(text.Status, 0) << text.Err;
    const std::string row = text.Out.substr(text.Out.rfind("prior") + 5);
    std::istringstream fields(row);
    std::string p, coverage, width, noInterval;
    fields >> p >> coverage >> width >> noInterval;
    EXPECT_EQ(coverage, "-");
    EXPECT_EQ(width, "-");
    EXPECT_EQ(noInterval, "1.0000");
    words.insert(words.end(), {"--format", "json"});
    const auto json = nlohmann::json::parse(Cli(words).Out);
    EXPECT_TRUE(json[0]["coverage"].is_null());
    EXPECT_TRUE(json[0]["expected_width"].is_null());
    words.back() = "csv";
    const std::string csv = Cli(words).Out;
    EXPECT_EQ(csv.substr(csv.size() - 4), ",,1\n") << csv;
  }
  // The default grid's row at the high end.
  const auto rows = nlohmann::json::parse(
      Cli({"coverage", "-m", "beta00", "-n", "15", "--tie-rate", "0.2", "--format", "json"}).Out);
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    if (!row["coverage"].is_null()) {
      EXPECT_LE(row["coverage"].get<double>(), 1.0) << row["p"];
    }
  }
  EXPECT_TRUE(rows.back()["coverage"].is_null());
  EXPECT_EQ(rows.back()["p"], 0.9);
}

// Plans at the ends of the reach: the high end mirrors the low one, an n
// where no outcome has an interval is no answer, nor an n whose intervals
// all have no width.
TEST(CliPlan, AtTheEndsOfTheReachOnlyHonestAnswers) {
  for (const auto& [proportion, counts] : {std::pair{"0.9", "at S = 25, F = 0, T = 6: 0.7007 to 1.0000"},
                                           {"0.1", "at S = 0, F = 25, T = 6: 0.0000 to 0.2993"}}) {
    const CliRun run = Cli({"plan", "-m", "wilson", "--width", "0.3", "--proportion", proportion, "--tie-rate", "0.2"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, std::string("n = 31\nwidth = 0.2993 (at most 0.3)\n") + counts + "\n");
  }
  for (const auto& theta : {"0", "1"}) {
    const CliRun run = Cli({"plan", "-m", "clopper-pearson", "--width", "0.9", "--proportion",
                            theta == std::string("0") ? "0.1" : "0.9", "--tie-rate", "0.9", "--theta", theta,
                            "--max-n", "2000", "--format", "json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(nlohmann::json::parse(run.Out)["n"], 56);
  }
  const CliRun none = Cli({"plan", "-m", "beta00", "--width", "0.5", "--proportion", "0.9", "--tie-rate", "0.2",
                           "--mean-width"});
  EXPECT_EQ(none.Status, 2);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(none.Err, "No n up to 300 gives an interval at the proportion 0.9: the method has none for any "
                      "outcome that can occur there.\n");
  const CliRun collapsed = Cli({"plan", "-m", "wald", "--width", "0.01", "--zero-failures"});
  EXPECT_EQ(collapsed.Status, 2);
  EXPECT_EQ(collapsed.Err, "No n up to 1000000 gives an interval of any width: each one collapses onto its "
                           "estimate.\n");
  for (const std::string sides : {"two", "lower", "upper"}) {
    const CliRun run = Cli({"plan", "-m", "wald", "--width", "0.3", "--proportion", "0.2", "--mean-width",
                            "--sides", sides, "--format", "json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto plan = nlohmann::json::parse(run.Out);
    EXPECT_GT(plan["n"].get<int>(), 1) << sides;
    EXPECT_GT(plan["width"].get<double>(), 0.01) << sides;
  }
}

TEST(CliPlan, JsonCarriesTheSmallestNAndItsWidth) {
  const CliRun run = Cli({"plan", "-m", "clopper-pearson", "--width", "0.01", "--zero-failures", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto plan = nlohmann::json::parse(run.Out);
  // 1 - 0.05^(1/n) <= 0.01 from n = ln 0.05 / ln 0.99 = 298.07 on.
  EXPECT_EQ(plan["n"], static_cast<int>(std::ceil(std::log(0.05) / std::log(0.99))));
  EXPECT_LE(plan["width"].get<double>(), 0.01);
  EXPECT_GT(plan["width"].get<double>(), 0.0099);
  EXPECT_EQ(plan["mode"], "zero-failures");
  EXPECT_EQ(plan["failures"], 0);
}

TEST(CliPlan, TextNamesTheCountsAndTheLimits) {
  const CliRun run = Cli({"plan", "-m", "wald", "--width", "0.1", "--proportion", "0.5"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // z^2 / 4 / 0.05^2 = 384.1 (statsmodels' samplesize_confint_proportion).
  EXPECT_EQ(run.Out.rfind("n = 385\nwidth = 0.0999 (at most 0.1)\nat S = 193, F = 192, T = 0: ", 0), 0u) << run.Out;
}

TEST(CliPlan, ProgressOnATerminalEndsCleared) {
  const CliRun run = Cli({"plan", "-m", "wilson", "--width", "0.2", "--proportion", "0.5", "--tie-rate", "0.2"}, true);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(run.Err.find("korvane-cli: plan: n up to "), std::string::npos);
  ASSERT_FALSE(run.Err.empty());
  EXPECT_EQ(run.Err.back(), '\r');
  EXPECT_EQ(run.Out.rfind("n = ", 0), 0u);
}

// Newcombe's 56/70 against 48/80 (his Table II: 0.0524 to 0.3339) in each
// format, with both groups' own intervals as the interval form gives them.
TEST(CliDiff, EachFormatCarriesBothGroupsAndTheDifference) {
  const std::vector<std::string> args{"diff", "-s", "56", "-f", "14", "--s2", "48", "--f2", "32", "-m", "wilson"};
  const CliRun text = Cli(args);
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_EQ(text.Out,
            "Difference p1 - p2 by MOVER, Wilson's (score form) method, level 0.95\n"
            "group 1: S = 56, F = 14, T = 0: estimate 0.8000, 0.6918 to 0.8770\n"
            "group 2: S = 48, F = 32, T = 0: estimate 0.6000, 0.4905 to 0.7004\n"
            "difference: estimate 0.2000, 0.0524 to 0.3339\n");
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const CliRun run = Cli(json);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto record = nlohmann::json::parse(run.Out);
  EXPECT_EQ(record["contrast"], "difference");
  EXPECT_EQ(record["method"], "wilson");
  EXPECT_NEAR(record["lower"].get<double>(), 0.0524, 0.5e-4);
  EXPECT_NEAR(record["upper"].get<double>(), 0.3339, 0.5e-4);
  EXPECT_DOUBLE_EQ(record["estimate"].get<double>(), record["estimate1"].get<double>() - record["estimate2"].get<double>());
  const CliRun single = Cli({"-s", "48", "-f", "32", "-m", "wilson", "--format", "json"});
  const auto group = nlohmann::json::parse(single.Out);
  EXPECT_EQ(record["lower2"], group["lower"]);
  EXPECT_EQ(record["upper2"], group["upper"]);
  EXPECT_EQ(record["successes2"], 48);
  EXPECT_EQ(record["ties1"], 0);
  std::vector<std::string> csv = args;
  csv.insert(csv.end(), {"--format", "csv"});
  EXPECT_EQ(Cli(csv).Out.rfind("contrast,method,level,successes1,failures1,ties1,estimate1,lower1,upper1,"
                               "successes2,failures2,ties2,estimate2,lower2,upper2,estimate,lower,upper\ndifference,",
                               0),
            0u);
}

// With the second group at 0 and its lower limit 0 the ratio has no upper
// bound: null in JSON, inf in CSV and text, as is the estimate p1 / 0.
TEST(CliDiff, RatioWithoutAnUpperBound) {
  const std::vector<std::string> args{"diff", "-s", "3", "-f", "8", "--s2", "0", "--f2", "17", "-m", "wilson", "--ratio"};
  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const auto record = nlohmann::json::parse(Cli(json).Out);
  EXPECT_EQ(record["contrast"], "ratio");
  EXPECT_TRUE(record["upper"].is_null());
  EXPECT_TRUE(record["estimate"].is_null());
  EXPECT_GT(record["lower"].get<double>(), 0.5);
  std::vector<std::string> csv = args;
  csv.insert(csv.end(), {"--format", "csv"});
  const std::string out = Cli(csv).Out;
  EXPECT_EQ(out.substr(out.size() - 5), ",inf\n") << out;
  EXPECT_NE(Cli(args).Out.find("ratio: estimate inf, "), std::string::npos);
}

TEST(CliDiff, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"diff", "-s", "0", "-f", "8", "--s2", "9", "--f2", "17", "-m", "beta00"},
       "First group: An uninformative, i.e., beta(0,0), prior cannot be used"},
      {{"diff", "-s", "4", "-f", "8", "--s2", "9", "--f2", "0", "-m", "beta00"}, "Second group: An uninformative"},
      {{"diff", "-s", "4", "-f", "8", "--s2", "0", "--f2", "17", "-m", "wald", "--ratio"},
       "The ratio is undefined: the second group's proportion and its upper limit are both 0."},
      {{"diff", "-s", "4", "-f", "8", "--s2", "x", "--f2", "17", "-m", "wilson"}, "Second group: INPUT ERROR"},
      {{"diff", "-s", "4", "-f", "8", "--s2", "3", "--f2", "17", "-m", "wilson", "--c2", "0.1"},
       "First group: --c2 is used only by the tailored-score method"},
      {{"diff", "-s", "4", "-f", "8", "--s2", "3", "--f2", "17", "-m", "nonesuch"}, "Unknown method \"nonesuch\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind(c.message, 0), 0u) << run.Err;
  }
}

// Under a tie model each group's limits are the interval form's under that
// model, the estimates stay (S + T/2) / n, the interval holds the
// difference (or ratio) of the estimates, and every format names the model.
TEST(CliDiff, TieModelsGiveEachGroupsLimitsUnderTheModel) {
  struct Case {
    std::vector<std::string> groups;  // -s .. --t2 and the method
    std::vector<std::string> model;   // the tie options, as the single form takes them
    std::string named;                // the model the output names
    bool ratio = false;
  };
  const std::vector<Case> cases = {
      {{"-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "wilson"},
       {"--tie-model", "bound"}, "bound"},
      {{"-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "jeffreys"},
       {"--tie-model", "binomial", "--tie-theta", "0.25"}, "binomial"},
      {{"-s", "3", "-f", "30", "-t", "12", "--s2", "1", "--f2", "40", "--t2", "2", "-m", "clopper-pearson"},
       {"--tie-model", "uniform"}, "uniform"},
      {{"-s", "12", "-f", "10", "-t", "9", "--s2", "5", "--f2", "20", "--t2", "9", "-m", "wilson"},
       {"--tie-model", "binomial", "--tie-theta", "1"}, "binomial", true},
      {{"-s", "12", "-f", "10", "-t", "9", "--s2", "5", "--f2", "20", "--t2", "9", "-m", "agresti-coull"},
       {"--tie-model", "bound"}, "bound", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"diff"};
    args.insert(args.end(), c.groups.begin(), c.groups.end());
    args.insert(args.end(), c.model.begin(), c.model.end());
    if (c.ratio) args.push_back("--ratio");
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> json = args;
    json.insert(json.end(), {"--format", "json"});
    const CliRun run = Cli(json);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto record = nlohmann::json::parse(run.Out);
    EXPECT_EQ(record["tie_model"], c.named);
    EXPECT_EQ(record.contains("tie_theta"), c.named == "binomial");
    for (const auto& [k, counts] : {std::pair<std::string, std::size_t>{"1", 1}, {"2", 7}}) {
      std::vector<std::string> single{"-s", c.groups[counts], "-f", c.groups[counts + 2], "-t", c.groups[counts + 4],
                                      "-m", c.groups[13], "--format", "json"};
      single.insert(single.end(), c.model.begin(), c.model.end());
      const CliRun one = Cli(single);
      ASSERT_EQ(one.Status, 0) << one.Err;
      const auto group = nlohmann::json::parse(one.Out);
      EXPECT_EQ(record["lower" + k], group["lower"]);
      EXPECT_EQ(record["upper" + k], group["upper"]);
      EXPECT_EQ(record["estimate" + k], group["point"]);
    }
    const double e1 = record["estimate1"].get<double>(), e2 = record["estimate2"].get<double>();
    const double estimate = c.ratio ? e1 / e2 : e1 - e2;
    EXPECT_DOUBLE_EQ(record["estimate"].get<double>(), estimate);
    EXPECT_LE(record["lower"].get<double>(), estimate);
    if (!record["upper"].is_null()) {
      EXPECT_GE(record["upper"].get<double>(), estimate);
    }

    std::vector<std::string> csv = args;
    csv.insert(csv.end(), {"--format", "csv"});
    const std::string out = Cli(csv).Out;
    EXPECT_EQ(out.rfind("contrast,method,level,tie_model,tie_theta,successes1,", 0), 0u) << out;
    EXPECT_NE(out.find("," + c.named + ","), std::string::npos) << out;
    const std::string text = Cli(args).Out;
    EXPECT_NE(text.substr(0, text.find('\n')).find(", tie model " + c.named), std::string::npos) << text;
  }
  // Without a tie model nothing is added.
  const CliRun plain = Cli({"diff", "-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m",
                            "wilson", "--format", "csv"});
  EXPECT_EQ(plain.Out.find("tie_"), std::string::npos) << plain.Out;
}

// A batch of pairs: each row is the single diff of its cells, a refused row
// carries the single diff's message (its options named as columns) and
// leaves the rows after it computed, and the exit status says some were
// refused.
TEST(CliDiff, BatchRowsAreTheSingleDiffs) {
  struct Row {
    std::string cells;               // study,successes1,failures1,ties1,successes2,failures2,ties2,method,ratio,tie_model,tie_theta
    std::vector<std::string> flags;  // the same pair for the single diff
    bool refused = false;
  };
  const std::vector<Row> rows = {
      {"A,56,14,0,48,32,0,wilson,,,", {"-s", "56", "-f", "14", "--s2", "48", "--f2", "32", "-m", "wilson"}},
      {"B,20,8,6,9,17,6,,yes,,",
       {"-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "jeffreys", "--ratio"}},
      {"C,0,8,0,9,17,0,beta00,,,", {"-s", "0", "-f", "8", "--s2", "9", "--f2", "17", "-m", "beta00"}, true},
      {"D,20,8,6,9,17,6,wilson,,binomial,0.25",
       {"-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "wilson", "--tie-model",
        "binomial", "--tie-theta", "0.25"}},
      {"E,20,8,6,9,17,6,wilson,,binomial,2",
       {"-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "wilson", "--tie-model",
        "binomial", "--tie-theta", "2"},
       true},
      {"F,4,8,0,0,17,0,wald,ratio,,", {"-s", "4", "-f", "8", "--s2", "0", "--f2", "17", "-m", "wald", "--ratio"}, true},
      {"G,4,8,0,x,17,0,wilson,,,", {"-s", "4", "-f", "8", "--s2", "x", "--f2", "17", "-m", "wilson"}, true},
      {"H,12,10,9,5,20,9,wilson,,bound,",
       {"-s", "12", "-f", "10", "-t", "9", "--s2", "5", "--f2", "20", "--t2", "9", "-m", "wilson", "--tie-model",
        "bound"}},
      {"I,12,10,9,5,20,9,wilson,,,",
       {"-s", "12", "-f", "10", "-t", "9", "--s2", "5", "--f2", "20", "--t2", "9", "-m", "wilson", "--tie-model",
        "uniform"}},
  };
  std::string table = "study,successes1,failures1,ties1,successes2,failures2,ties2,method,ratio,tie_model,tie_theta\n";
  for (const Row& row : rows) table += row.cells + "\n";
  const CliRun json = testing::RunCliOn({"diff", "--batch", "-", "-m", "jeffreys", "--keep", "study", "--format", "json"},
                                        table);
  EXPECT_EQ(json.Status, 3) << json.Err;
  const auto array = nlohmann::json::parse(json.Out);
  const CliRun csv = testing::RunCliOn({"diff", "--batch", "-", "-m", "jeffreys", "--keep", "study"}, table);
  EXPECT_EQ(csv.Status, 3) << csv.Err;
  std::istringstream lines(csv.Out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "row,study,contrast,method,level,tie_model,tie_theta,successes1,failures1,ties1,estimate1,lower1,"
                  "upper1,successes2,failures2,ties2,estimate2,lower2,upper2,estimate,lower,upper,error");
  ASSERT_EQ(array.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.cells);
    std::getline(lines, line);
    const auto& object = array[i];
    EXPECT_EQ(object["row"], i + 1);
    EXPECT_EQ(object["study"], row.cells.substr(0, 1));
    EXPECT_EQ(line.rfind(std::to_string(i + 1) + "," + row.cells.substr(0, 1) + ",", 0), 0u) << line;
    std::vector<std::string> single{"diff"};
    single.insert(single.end(), row.flags.begin(), row.flags.end());
    single.insert(single.end(), {"--format", "json"});
    const CliRun one = Cli(single);
    if (row.refused) {
      EXPECT_EQ(one.Status, 2);
      std::string message = one.Err.substr(0, one.Err.size() - 1);
      if (message.rfind("--tie-theta", 0) == 0) message.replace(0, 11, "tie_theta");
      EXPECT_EQ(object["error"], message);
      EXPECT_FALSE(object.contains("lower"));
      EXPECT_TRUE(object.contains("given"));
      EXPECT_NE(line.find(message.substr(0, 20)), std::string::npos) << line;
      continue;
    }
    ASSERT_EQ(one.Status, 0) << one.Err;
    const auto expected = nlohmann::json::parse(one.Out);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(object[key], value) << key;
    EXPECT_FALSE(object.contains("error"));
    EXPECT_EQ(line.back(), ',') << line;  // an empty error cell
  }
}

TEST(CliDiff, BatchRefusals) {
  const std::string pairs = "successes1,failures1,successes2,failures2\n3,4,5,6\n";
  const struct {
    std::vector<std::string> args;
    std::string input, message;
  } cases[] = {
      {{"diff", "-s", "3", "-f", "4", "--s2", "5", "-m", "wilson"}, "", "diff needs -s, -f, --s2, --f2 and -m"},
      {{"diff", "--batch", "-", "-s", "3"}, pairs, "--batch reads every input from its file: -s"},
      {{"diff", "--batch", "-", "--format", "text"}, pairs, "A batch is written as csv or json"},
      {{"diff", "--batch", "-"}, "successes1,failures1,successes2,failures2,site\n3,4,5,6,x\n",
       "The batch file's header names the column \"site\", which is not an input column of diff."},
      {{"diff", "--batch", "-"}, "successes1,failures1,successes2\n3,4,5\n",
       "The batch file's header has no column \"failures2\""},
      {{"diff", "--batch", "-", "--tie-model", "mixed"}, pairs, "--tie-model takes uniform, binomial, bound or drop"},
      {{"diff", "-s", "3", "-f", "4", "--s2", "5", "--f2", "6", "-m", "wilson", "--keep", "site"}, "",
       "--keep carries columns of a batch file through"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun run = testing::RunCliOn(c.args, c.input);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind(c.message, 0), 0u) << run.Err;
  }
  // A row naming no method, with no -m, is refused on its own.
  const CliRun run = testing::RunCliOn({"diff", "--batch", "-", "--format", "json"},
                                       "successes1,failures1,successes2,failures2,method\n3,4,5,6,\n3,4,5,6,wald\n");
  EXPECT_EQ(run.Status, 3);
  const auto rows = nlohmann::json::parse(run.Out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["error"], "This row names no method: give it in the method column or with -m.");
  EXPECT_TRUE(rows[1].contains("lower"));
}

TEST(CliAnalysis, RefusalsWriteAMessageAndNothingElse) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of the message
  };
  const std::vector<Case> cases = {
      {{"plan", "-m", "wald", "--width", "0", "--proportion", "0.5"}, "The width must lie strictly between 0 and 1."},
      {{"plan", "-m", "wald", "--width", "1.5", "--proportion", "0.5"}, "The width must lie"},
      {{"plan", "-m", "wald", "--width", "x", "--proportion", "0.5"}, "--width: \"x\" is not a number"},
      {{"plan", "-m", "wald", "--width", "0.1", "--proportion", "1.2"}, "The proportion must lie between 0 and 1."},
      {{"plan", "-m", "wald", "--width", "0.1", "--proportion", "0.05", "--tie-rate", "0.2"},
       "The proportion 0.05 cannot be reached"},
      {{"plan", "-m", "wald", "--width", "0.1"}, "Give the expected proportion with --proportion."},
      {{"plan", "-m", "clopper-pearson", "--width", "0.001", "--proportion", "0.5", "--max-n", "50"},
       "No n up to 50 gives a width of at most 0.001 (n too large)."},
      // Ties set a floor under the width: refused at once, naming it.
      {{"plan", "-m", "wilson", "-l", "0.95", "--proportion", "0.5", "--tie-rate", "0.2", "--width", "0.1"},
       "The width 0.1 cannot be reached: with tie rate 0.2 the width tends to 0.19 as n grows, not to 0, and no "
       "n gives 0.1 or less. Ask for a width above 0.19.\n"},
      {{"plan", "-m", "clopper-pearson", "--tie-rate", "0.2", "--width", "0.1", "--zero-failures"},
       "The bound 0.1 cannot be reached: with tie rate 0.2 the bound tends to 0.19 as n grows"},
      {{"plan", "-m", "jeffreys", "--proportion", "0.5", "--tie-rate", "0.2", "--width", "0.1", "--mean-width"},
       "The width 0.1 cannot be reached: with tie rate 0.2 the width tends to 0.19"},
      {{"plan", "-m", "tailored-score", "--c2", "0.05", "--proportion", "0.5", "--width", "0.09"},
       "The width 0.09 cannot be reached: with C2 0.05 the width tends to 0.1 as n grows"},
      {{"plan", "-m", "wilson", "--proportion", "0.5", "--tie-rate", "0.2", "--width", "0.1901", "--max-n", "50"},
       "No n up to 50 gives a width of at most 0.1901 (n too large). As n grows the width tends to 0.19. --max-n "
       "takes the search up to 1000000.\n"},
      {{"plan", "-m", "wald", "--width", "0.1", "--proportion", "0.5", "--sides", "upper", "-l", "0.5"},
       "A one-sided level must lie strictly between 0.5 and 1."},
      {{"plan", "-m", "beta00", "--width", "0.1", "--zero-failures"}, "This method gives no interval for zero failures."},
      {{"plan", "-m", "wald", "--width", "0.1", "--zero-failures", "--sides", "upper"}, "--zero-failures gives"},
      {{"plan", "-m", "wald", "--width", "0.1", "--proportion", "0.5", "--mean-width", "--max-n", "500"},
       "--max-n: \"500\" must be a whole number from 1 to 300 with --mean-width.\n"},
      {{"plan", "-m", "tailored-exact", "--width", "0.1", "--proportion", "0.5"}, "tailored-exact needs --c3."},
      {{"plan", "-m", "wald", "--width", "0.1", "--proportion", "0.5", "--c2", "0"}, "--c2 applies to tailored-score only."},
      {{"coverage", "-m", "wald", "-n", "2001"}, "-n: \"2001\" must be a whole number from 1 to 2000"},
      {{"coverage", "-m", "wald", "-n", "0"}, "-n: \"0\" must be a whole number"},
      {{"coverage", "-m", "wald,nosuch", "-n", "5"}, "Unknown method \"nosuch\"."},
      {{"coverage", "-m", "wald", "-n", "5", "--tie-rate", "1"}, "The tie rate must lie in [0, 1)."},
      {{"coverage", "-m", "wald", "-n", "5", "--p", "0.5:0.1:0.1"}, "--p: FROM must not exceed TO"},
      {{"coverage", "-m", "wald", "-n", "5", "--p", "1.5"}, "--p: the proportions must lie between 0 and 1"},
      {{"coverage", "-m", "wald", "-n", "5", "--sides", "both"}, "--sides takes two, lower or upper."},
      {{"coverage", "-m", "wald", "-n", "5", "--plot", "c.jpg"}, "The plot file \"c.jpg\" must end in .svg, .png or .pdf."},
      {{"-s", "3", "coverage", "-m", "wald", "-n", "5"}, "--successes belongs to the interval form"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind(c.message, 0), 0u) << run.Err;
  }
}

TEST(CliAnalysis, UsageErrorsPointToTheCommandsOwnHelp) {
  const CliRun plan = Cli({"plan", "-m", "wilson"});
  EXPECT_EQ(plan.Status, 2);
  EXPECT_EQ(plan.Err, "--width is required\nRun korvane-cli plan --help for the options.\n");
  const CliRun coverage = Cli({"coverage", "-n", "5"});
  EXPECT_NE(coverage.Err.find("\nRun korvane-cli coverage --help for the options.\n"), std::string::npos)
      << coverage.Err;
}

TEST(CliCoverage, TitleGivesTheLevelAsANumber) {
  const CliRun run = Cli({"coverage", "-m", "wald", "-n", "10", "--p", "0.5", "-l", ".950"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out.rfind("Coverage, n = 10, level 0.95, tie rate 0, theta 0.5\n", 0), 0u) << run.Out;
}

TEST(CliAnalysis, HelpOfEachCommandHasItsExample) {
  const CliRun coverage = Cli({"coverage", "--help"});
  EXPECT_EQ(coverage.Status, 0);
  EXPECT_NE(coverage.Out.find("Example: korvane-cli coverage"), std::string::npos);
  EXPECT_NE(coverage.Out.find("grows as n^3"), std::string::npos);
  const CliRun plan = Cli({"plan", "--help"});
  EXPECT_NE(plan.Out.find("korvane-cli plan -m clopper-pearson --width 0.01 --zero-failures"), std::string::npos);
  EXPECT_NE(plan.Out.find("Ties set a floor under the width."), std::string::npos);
  EXPECT_NE(plan.Out.find("default 1000000, with ties 20000"), std::string::npos);
  const CliRun top = Cli({"--help"});
  EXPECT_NE(top.Out.find("korvane-cli coverage -m METHOD"), std::string::npos);
  EXPECT_NE(top.Out.find("korvane-cli diff -s S1 -f F1 [-t T1] --s2 S2"), std::string::npos);
  const CliRun diff = Cli({"diff", "--help"});
  EXPECT_EQ(diff.Status, 0);
  EXPECT_NE(diff.Out.find("Examples: korvane-cli diff -s 56 -f 14 --s2 48 --f2 32 -m wilson"), std::string::npos);
}

TEST(CliAnalysis, HelpGivesEverySubcommandsFormBeforePointingToTheirOwnHelp) {
  const CliRun top = Cli({"--help"});
  ASSERT_EQ(top.Status, 0);
  const std::size_t pointer = top.Out.find("\nRun korvane-cli ");
  ASSERT_NE(pointer, std::string::npos) << top.Out;
  // The pointer's sentence as one line: it may wrap anywhere.
  std::string sentence = top.Out.substr(pointer + 1, top.Out.find("\n\n", pointer) - pointer - 1);
  for (char& c : sentence)
    if (c == '\n') c = ' ';
  for (const std::string command : {"coverage", "plan", "diff", "test"}) {
    const std::size_t form = top.Out.find("\n  korvane-cli " + command + " ");
    ASSERT_NE(form, std::string::npos) << command;
    EXPECT_LT(form, pointer) << command << " comes after the pointer to the subcommands' help";
    EXPECT_NE(sentence.find("korvane-cli " + command + " --help"), std::string::npos) << sentence;
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

std::string Exact(long double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.21Lg", value);
  return buffer;
}

// --sides upper at L against the two-sided interval at 2L - 1, the level
// given with every digit of its extended value.
TEST(CliSides, OneSidedBoundIsTheTwoSidedLimitAtTwiceTheLevelLessOne) {
  for (const char* level : {"0.9", "0.95", "0.975", "0.99"}) {
    const long double l = std::strtold(level, nullptr);
    for (const char* method : {"clopper-pearson", "wilson", "jeffreys", "agresti-coull"}) {
      SCOPED_TRACE(std::string(method) + " " + level);
      const CliRun upper = Cli({"-s", "3", "-f", "17", "-m", method, "-l", level, "--sides", "upper", "--format", "json"});
      const CliRun lower = Cli({"-s", "3", "-f", "17", "-m", method, "-l", level, "--sides", "lower", "--format", "json"});
      const CliRun two = Cli({"-s", "3", "-f", "17", "-m", method, "-l", Exact(2 * l - 1), "--format", "json"});
      ASSERT_EQ(upper.Status, 0) << upper.Err;
      ASSERT_EQ(two.Status, 0) << two.Err;
      const auto u = nlohmann::json::parse(upper.Out), lo = nlohmann::json::parse(lower.Out),
                 t = nlohmann::json::parse(two.Out);
      EXPECT_EQ(u["upper"], t["upper"]);
      EXPECT_EQ(u["lower"], 0);
      EXPECT_EQ(u["sides"], "upper");
      EXPECT_EQ(lo["lower"], t["lower"]);
      EXPECT_EQ(lo["upper"], 1);
      EXPECT_EQ(t["sides"], "two");
    }
  }
}

TEST(CliSides, ClopperPearsonAfterZeroOfTwenty) {
  const CliRun run = Cli({"-s", "0", "-f", "20", "-m", "clopper-pearson", "--sides", "upper", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NEAR(nlohmann::json::parse(run.Out)["upper"].get<double>(), 1 - std::pow(0.05, 1.0 / 20),
              std::ldexp(1.0, -21));
  const CliRun text = Cli({"-s", "0", "-f", "20", "-m", "clopper-pearson", "--sides", "upper"});
  EXPECT_EQ(text.Out.rfind("One-sided upper bound (the lower end is 0)\n", 0), 0u) << text.Out;
}

TEST(CliSides, BatchColumnAndRefusals) {
  testing::TempDirectory dir;
  const std::string file = (dir.Path() / "b.csv").string();
  {
    std::ofstream out(file);
    out << "successes,failures,sides,method\n0,20,upper,clopper-pearson\n5,5,,wilson\n5,5,both,wilson\n";
  }
  const CliRun run = Cli({"--batch", file});
  EXPECT_EQ(run.Status, 3);
  EXPECT_NE(run.Out.find("1,clopper-pearson,1,0,20,0,0.9500000000000001,upper,"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("2,wilson,9,5,5,0,0.9500000000000001,two,"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"The sides column holds \"\"both\"\": write two, lower or upper"), std::string::npos) << run.Out;

  const CliRun half = Cli({"-s", "3", "-f", "4", "-l", "0.5", "--sides", "lower"});
  EXPECT_EQ(half.Status, 2);
  EXPECT_EQ(half.Out, "");
  EXPECT_NE(half.Err.find("A one-sided level must lie strictly between 0.5 and 1."), std::string::npos);
  EXPECT_EQ(Cli({"-s", "3", "-f", "4", "-m", "all", "-l", "0.4", "--sides", "upper"}).Status, 2);
  EXPECT_EQ(Cli({"-s", "3", "-f", "4", "-m", "wilson", "--sides", "upper", "--report"}).Status, 2);
}

TEST(CliSides, AllMethodsDrawnAsBars) {
  testing::TempDirectory dir;
  const std::string png = (dir.Path() / "intervals.png").string();
  const CliRun run = Cli({"-s", "12", "-f", "30", "-t", "6", "-m", "all", "--c3", "0.05", "--plot", png});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  const CliRun bad = Cli({"-s", "12", "-f", "30", "-m", "all", "--plot", (dir.Path() / "x" / "i.svg").string()});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.Out, "");
}

}  // namespace
}  // namespace korvane
