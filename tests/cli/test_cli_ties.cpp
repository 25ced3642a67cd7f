// korvane-cli's tie models and its test command, run in-process: the
// numbers against the analysis library, the fields each format adds, and
// the refusals (a message, status 2, nothing on standard output).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/HypothesisTest.hpp"
#include "analysis/TieModels.hpp"
#include "cli/Cli.hpp"
#include "tests/cli/CliRunner.hpp"
#include "compute/Methods.hpp"

namespace korvane {
namespace {

using testing::CliRun;

CliRun Cli(const std::vector<std::string>& args) { return testing::RunCliOn(args); }

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells(1);
  for (char c : line) {
    if (c == ',') {
      cells.emplace_back();
    } else if (c != '\n') {
      cells.back() += c;
    }
  }
  return cells;
}

IntervalInputs Inputs(int method, std::int64_t s, std::int64_t f, std::int64_t t) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = 0.95L;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  return in;
}

TEST(CliTieModels, EachModelIsComputedAndNamedInEveryFormat) {
  struct Row {
    std::vector<std::string> args;
    analysis::IntervalTieModel model;
    std::string text;
  };
  const Row rows[] = {
      {{"--tie-model", "binomial", "--tie-theta", "0.25"}, {analysis::TieModelKind::Binomial, 0.25L},
       "Tie model: binomial, theta = 0.25"},
      {{"--tie-model", "bound"}, {analysis::TieModelKind::Bound, 0.5L}, "Tie model: bound"},
      {{"--tie-model", "uniform"}, {}, "Tie model: uniform"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<std::string> args{"-s", "12", "-f", "30", "-t", "6", "-m", "wilson"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const IntervalResult expected =
        analysis::ComputeWithTieModel(Inputs(IndexOf(MethodItem::Wilson), 12, 30, 6), row.model);

    std::vector<std::string> json = args;
    json.insert(json.end(), {"--format", "json"});
    const CliRun j = Cli(json);
    ASSERT_EQ(j.Status, 0) << j.Err;
    const auto object = nlohmann::json::parse(j.Out);
    EXPECT_EQ(object["tie_model"], std::string(analysis::TieModelName(row.model.Kind)));
    EXPECT_EQ(object.contains("tie_theta"), row.model.Kind == analysis::TieModelKind::Binomial);
    EXPECT_EQ(object["lower"].get<double>(), static_cast<double>(expected.Lower));
    EXPECT_EQ(object["upper"].get<double>(), static_cast<double>(expected.Upper));

    std::vector<std::string> csv = args;
    csv.insert(csv.end(), {"--format", "csv"});
    const CliRun c = Cli(csv);
    ASSERT_EQ(c.Status, 0) << c.Err;
    const std::string header = c.Out.substr(0, c.Out.find('\n'));
    const std::vector<std::string> names = SplitCsv(header);
    const std::vector<std::string> cells = SplitCsv(c.Out.substr(c.Out.find('\n') + 1));
    ASSERT_EQ(names.size(), cells.size());
    EXPECT_NE(header.find("sides,tie_model,tie_theta,continuity_correction"), std::string::npos) << header;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == "tie_model") {
        EXPECT_EQ(cells[i], std::string(analysis::TieModelName(row.model.Kind)));
      } else if (names[i] == "lower") {
        EXPECT_EQ(std::stod(cells[i]), static_cast<double>(expected.Lower));
      } else if (names[i] == "continuity_correction") {
        EXPECT_EQ(cells[i], "false");
      }
    }

    const CliRun t = Cli(args);
    ASSERT_EQ(t.Status, 0) << t.Err;
    EXPECT_EQ(t.Out.substr(0, t.Out.find('\n')), row.text);
  }
}

TEST(CliTieModels, WithoutATieModelNothingIsAdded) {
  const CliRun csv = Cli({"-s", "12", "-f", "30", "-t", "6", "-m", "all", "--c3", "0.05", "--format", "csv"});
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out.find("tie_"), std::string::npos);
  const CliRun text = Cli({"-s", "12", "-f", "30", "-t", "6"});
  EXPECT_EQ(text.Out.find("Tie model"), std::string::npos);
}

TEST(CliTieModels, Refusals) {
  const std::vector<std::vector<std::string>> cases{
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-theta", "0.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "bound", "--tie-theta", "0.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "1.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "half"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "mixed"},
      {"-s", "3", "-f", "4", "-t", "2", "-m", "wilson", "--tie-model", "bound", "--report"},
      {"--batch", "-", "--tie-model", "bound"},
      {"test", "-s", "3", "-f", "4", "--p0", "0", "-m", "wilson"},
      {"test", "-s", "3", "-f", "4", "--p0", "1", "-m", "wilson"},
      {"test", "-s", "3", "-f", "4", "--p0", "0.5x", "-m", "wilson"},
      {"test", "-s", "3", "-f", "4", "--p0", "0.5", "-m", "nonsense"},
      {"test", "-s", "3", "-f", "4", "--p0", "0.5", "-m", "tailored-exact"},
      {"test", "-s", "3", "-f", "4", "--p0", "0.5", "-m", "wilson", "--tie-model", "binomial"},
      {"test", "-s", "-3", "-f", "4", "--p0", "0.5", "-m", "wilson"},
      {"coverage", "-m", "wilson", "-n", "10", "--tie-theta", "0.5"},
      {"plan", "-m", "wilson", "--width", "0.2", "--proportion", "0.3", "--tie-model", "binomial"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Status, 2) << joined;
    EXPECT_EQ(run.Out, "") << joined;
    EXPECT_NE(run.Err, "") << joined;
  }
}

TEST(CliTest, FieldsAndNumbersAreTheLibrarysTest) {
  struct Row {
    std::vector<std::string> args;
    analysis::Sides sides;
    analysis::IntervalTieModel model;
  };
  const Row rows[] = {
      {{}, analysis::Sides::Two, {}},
      {{"--sides", "lower"}, analysis::Sides::Lower, {}},
      {{"--sides", "upper", "--tie-model", "bound"}, analysis::Sides::Upper, {analysis::TieModelKind::Bound, 0.5L}},
      {{"--tie-model", "binomial", "--tie-theta", "0.75"}, analysis::Sides::Two,
       {analysis::TieModelKind::Binomial, 0.75L}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args{"test", "-s", "12", "-f", "30", "-t", "6", "--p0", "0.45", "-m",
                                  "clopper-pearson", "--format", "json"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const CliRun run = Cli(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto object = nlohmann::json::parse(run.Out);
    const analysis::TestResult expected = analysis::TestProportion(
        Inputs(IndexOf(MethodItem::ClopperPearson), 12, 30, 6), row.sides, row.model, 0.45);  // --p0 is read as a double
    for (const char* field : {"p_value", "p_lower", "p_upper", "p0", "method", "tie_model", "lower", "upper"})
      EXPECT_TRUE(object.contains(field)) << field;
    EXPECT_EQ(object["method"], "clopper-pearson");
    EXPECT_EQ(object["tie_model"], std::string(analysis::TieModelName(row.model.Kind)));
    EXPECT_EQ(object["p_value"].get<double>(), static_cast<double>(expected.PValue));
    EXPECT_EQ(object["p_lower"].get<double>(), static_cast<double>(expected.PLower));
    EXPECT_EQ(object["p_upper"].get<double>(), static_cast<double>(expected.PUpper));
  }
  const CliRun text = Cli({"test", "-s", "12", "-f", "30", "-t", "6", "--p0", "0.5", "-m", "clopper-pearson"});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_NE(text.Out.find("p-value"), std::string::npos);
  const CliRun help = Cli({"test", "--help"});
  EXPECT_NE(help.Out.find("posterior"), std::string::npos);
}

TEST(CliTieModels, CoverageTakesTheIntervalsModelApartFromTheData) {
  const CliRun uniform = Cli({"coverage", "-m", "clopper-pearson", "-n", "30", "--tie-rate", "0.3", "--theta", "0",
                              "--p", "0.3", "--format", "json"});
  const CliRun bound = Cli({"coverage", "-m", "clopper-pearson", "-n", "30", "--tie-rate", "0.3", "--theta", "0",
                            "--p", "0.3", "--format", "json", "--tie-model", "bound"});
  ASSERT_EQ(uniform.Status, 0) << uniform.Err;
  ASSERT_EQ(bound.Status, 0) << bound.Err;
  const auto u = nlohmann::json::parse(uniform.Out)[0];
  const auto b = nlohmann::json::parse(bound.Out)[0];
  EXPECT_FALSE(u.contains("tie_model"));
  EXPECT_EQ(b["tie_model"], "bound");
  EXPECT_EQ(b["theta"], 0);
  EXPECT_LT(u["coverage"].get<double>(), 0.95);
  EXPECT_GE(b["coverage"].get<double>(), 0.95);
}

}  // namespace
}  // namespace korvane
