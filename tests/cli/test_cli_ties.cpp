// korvane-cli's tie models and its test command, run in-process: the
// numbers against the analysis library, the fields each format adds, and
// the refusals (a message, status 2, nothing on standard output).
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <utility>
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

// Runs the command with nothing passed as input. The tests that feed a batch table call RunCliOn
// themselves, because the table is its second argument.
CliRun Cli(const std::vector<std::string>& args) { return testing::RunCliOn(args); }

// Starts with one empty cell and opens another at each comma, so "a,,b" gives three cells with the
// middle one empty, and an empty line gives a single empty cell. Quotes are not interpreted.
// Newlines are dropped rather than ending a record, so a caller must pass one record at a time.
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

// The method is an index into Methods, as IndexOf returns it, and is turned into the table's code
// here. The level is fixed at 0.95 and none of the command lines in these tests names a level, so
// the exact comparisons hold only while the command's default is also 0.95.
IntervalInputs Inputs(int method, std::int64_t s, std::int64_t f, std::int64_t t) {
  IntervalInputs in;
  in.Successes = s;
  in.Failures = f;
  in.Ties = t;
  in.ConfidenceLevel = 0.95L;
  in.MethodCode = Methods[static_cast<std::size_t>(method)].Code;
  return in;
}

// The library's long double limits are narrowed to double and compared for exact equality with the
// parsed output, so both JSON and CSV must print enough digits for a double to survive the round
// trip.
TEST(CliTieModels, EachModelIsComputedAndNamedInEveryFormat) {
  struct Row {
    std::vector<std::string> args;
    analysis::IntervalTieModel model;
    std::string text;
  };
  // The last row leaves the model default-constructed, which the checks below expect to be named
  // uniform. The 0.5 given with bound is not expected in the output: only the binomial row may
  // show a theta.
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
    // With one method named, the JSON output is a single object, so its fields are read directly.
    // With "-m all", used further down, it is an array.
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
    // Everything after the header is taken as one record. A second record would be glued on by
    // SplitCsv, giving more cells than there are names, and the size check below would fail.
    const std::vector<std::string> cells = SplitCsv(c.Out.substr(c.Out.find('\n') + 1));
    ASSERT_EQ(names.size(), cells.size());
    // The names are searched for as one joined string, which fixes their order and also shows that
    // a single theta adds no tie_theta_high column between tie_theta and continuity_correction.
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

    // Without a format option the output is the text table, and the tie model has to be its very
    // first line.
    const CliRun t = Cli(args);
    ASSERT_EQ(t.Status, 0) << t.Err;
    EXPECT_EQ(t.Out.substr(0, t.Out.find('\n')), row.text);
  }
}

// --tie-model drop is the interval of (S, F) without ties, bit for bit, for
// every method and every format's numbers; a theta range of 0:1 is bound's
// interval, a range of one theta that theta's.
TEST(CliTieModels, DropAndRangesAgreeWithTheirEquivalentsForEveryMethod) {
  // Both runs of a comparison share these options, so the two differ only in the tie count and the
  // tie model. Asking for all methods makes the output an array with one entry per method.
  const std::vector<std::string> options{"-m", "all", "--c1", "0.01", "--c2", "0.02", "--c3", "0.05",
                                         "--prior-a", "0.5", "--prior-b", "2",
                                         "--nominal-successes", "5", "--nominal-sample-size", "90",
                                         "--format", "json"};
  struct Case {
    std::string s, f, t;
  };
  // The cases include no successes, no failures, and data that is nearly all ties: 1, 1, 98
  // becomes just one success and one failure once the ties are dropped.
  const Case cases[] = {{"3", "5", "4"}, {"0", "7", "12"}, {"9", "0", "3"}, {"58", "41", "21"}, {"1", "1", "98"}};
  // The tie count is a separate argument so that a case can also be run with its ties replaced by
  // zero. The status check is an EXPECT because the lambda returns a value, and a gtest ASSERT can
  // only be used where the function returns void.
  auto run = [&](const Case& c, const std::string& ties, const std::vector<std::string>& model) {
    std::vector<std::string> args{"-s", c.s, "-f", c.f, "-t", ties};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), model.begin(), model.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return nlohmann::json::parse(r.Out);
  };
  struct Pair {
    std::vector<std::string> model;     // with the case's ties
    std::vector<std::string> same;      // its equivalent
    bool withoutTies;                   // the equivalent drops the ties
  };
  const Pair pairs[] = {
      {{"--tie-model", "drop"}, {}, true},
      {{"--tie-model", "binomial", "--tie-theta", "0:1"}, {"--tie-model", "bound"}, false},
      {{"--tie-model", "binomial", "--tie-theta", "0.3:0.3"}, {"--tie-model", "binomial", "--tie-theta", "0.3"}, false},
  };
  for (const Case& c : cases)
    for (const Pair& pair : pairs) {
      SCOPED_TRACE(c.s + "," + c.f + "," + c.t + " " + pair.model.back());
      const auto got = run(c, c.t, pair.model);
      // For drop, the reference run gets zero ties and no tie option at all. For the two ranges it
      // keeps the ties and names the simpler model. Case 3, 5, 4 with drop is therefore compared
      // with 3, 5, 0.
      const auto expected = run(c, pair.withoutTies ? "0" : c.t, pair.same);
      ASSERT_EQ(got.size(), expected.size());
      // Two short or empty arrays would agree with each other and prove nothing, so at least
      // twelve methods must have been reported.
      ASSERT_GE(got.size(), 12u);
      for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]["method"].get<std::string>());
        // A method may refuse a case without failing the whole run, and then its entry holds an
        // error in place of limits. Both runs must refuse the same methods, and a refused one has
        // no numbers to compare.
        EXPECT_EQ(got[i].contains("error"), expected[i].contains("error"));
        if (got[i].contains("error")) continue;
        EXPECT_EQ(got[i]["lower"].get<double>(), expected[i]["lower"].get<double>());
        EXPECT_EQ(got[i]["upper"].get<double>(), expected[i]["upper"].get<double>());
        // The point estimate is compared for drop alone, since a range reports its point at the
        // low theta. The name must still be "drop", although the run it is compared with was given
        // no model.
        if (pair.withoutTies) {
          EXPECT_EQ(got[i]["point"].get<double>(), expected[i]["point"].get<double>());
          EXPECT_EQ(got[i]["tie_model"], "drop");
        }
      }
    }
}

// A range shows the estimates at both ends: point and point_high, with
// tie_theta and tie_theta_high, in every format; the table names the range.
TEST(CliTieModels, RangeShowsBothEndsEstimates) {
  const std::vector<std::string> args{"-s", "58", "-f", "41", "-t", "21", "-m", "wilson",
                                      "--tie-model", "binomial", "--tie-theta", "0.3:0.7"};
  // The initializer sets only the low end of the range. ThetaHigh has to be assigned as well
  // before the model is used, or the library would not be asked for the range 0.3 to 0.7 that the
  // command line names.
  analysis::IntervalTieModel model{analysis::TieModelKind::Binomial, 0.3L};
  model.ThetaHigh = 0.7L;
  const IntervalInputs in = Inputs(IndexOf(MethodItem::Wilson), 58, 41, 21);
  const IntervalResult expected = analysis::ComputeWithTieModel(in, model);
  const double high = static_cast<double>(analysis::TieModelPointHigh(in, model));

  std::vector<std::string> json = args;
  json.insert(json.end(), {"--format", "json"});
  const CliRun j = Cli(json);
  ASSERT_EQ(j.Status, 0) << j.Err;
  const auto object = nlohmann::json::parse(j.Out);
  EXPECT_EQ(object["tie_theta"].get<double>(), 0.3);
  EXPECT_EQ(object["tie_theta_high"].get<double>(), 0.7);
  EXPECT_EQ(object["point"].get<double>(), static_cast<double>(expected.PointEstimate));
  // An independent check of the arithmetic, so that the command and the library cannot agree on a
  // wrong value. Of 58 + 41 + 21 = 120 trials, the low end counts 58 + 6.3 successes, about 0.536,
  // and the high end 58 + 14.7, about 0.606. A tolerance is needed because this sum is done in
  // double.
  EXPECT_NEAR(object["point"].get<double>(), (58 + 0.3 * 21) / 120, 1e-15);
  EXPECT_NEAR(high, (58 + 0.7 * 21) / 120, 1e-15);
  EXPECT_EQ(object["point_high"].get<double>(), high);
  EXPECT_EQ(object["lower"].get<double>(), static_cast<double>(expected.Lower));
  EXPECT_EQ(object["upper"].get<double>(), static_cast<double>(expected.Upper));

  std::vector<std::string> csv = args;
  csv.insert(csv.end(), {"--format", "csv"});
  const CliRun c = Cli(csv);
  ASSERT_EQ(c.Status, 0) << c.Err;
  const std::vector<std::string> names = SplitCsv(c.Out.substr(0, c.Out.find('\n')));
  const std::vector<std::string> cells = SplitCsv(c.Out.substr(c.Out.find('\n') + 1));
  ASSERT_EQ(names.size(), cells.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The theta is compared as text, so it must be printed as the short "0.7" and not as a longer
    // decimal that merely parses to the same double.
    if (names[i] == "tie_theta_high") EXPECT_EQ(cells[i], "0.7");
    if (names[i] == "point_high") EXPECT_EQ(std::stod(cells[i]), high);
  }
  // Checks the order of the columns, which the loop above ignores: each high value stands directly
  // after its low one, and point_high comes just before error.
  EXPECT_NE(c.Out.find("tie_theta,tie_theta_high,"), std::string::npos);
  EXPECT_NE(c.Out.find(",point,point_high,error,"), std::string::npos);

  const CliRun t = Cli(args);
  ASSERT_EQ(t.Status, 0) << t.Err;
  EXPECT_EQ(t.Out.substr(0, t.Out.find('\n')), "Tie model: binomial, theta = 0.3 to 0.7");
  EXPECT_NE(t.Out.find("Point high"), std::string::npos);
}

// Ties alone leave drop nothing: the interval and the test refuse them
// saying so, and coverage counts those outcomes as having no interval (their
// probability is the tie rate to the n).
TEST(CliTieModels, DropRefusesTiesAloneAndCoverageCountsThemAsNoInterval) {
  // Only the start of the message is fixed. Calling rfind with position 0 can match at the
  // beginning and nowhere else, so the reason must open the message while the words after it may
  // vary.
  const std::string reason = "The drop tie model leaves the ties out";
  // One method, a list of methods and the test command are tried in turn. The list matters because
  // ties alone must refuse the whole run with status 2, not leave an error in each method's entry.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-s", "0", "-f", "0", "-t", "3", "-m", "wilson", "--tie-model", "drop"},
        std::vector<std::string>{"-s", "0", "-f", "0", "-t", "3", "-m", "wilson,clopper-pearson", "--tie-model", "drop"},
        std::vector<std::string>{"test", "-s", "0", "-f", "0", "-t", "3", "--p0", "0.5", "-m", "wilson",
                                 "--tie-model", "drop"}}) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind(reason, 0), 0u) << run.Err;
  }
  // The outcome with no interval is the one where all four trials are ties, with probability 0.5
  // to the 4th, or 0.0625.
  const CliRun coverage = Cli({"coverage", "-m", "wilson", "-n", "4", "--tie-rate", "0.5", "--p", "0.3",
                               "--tie-model", "drop", "--format", "json"});
  ASSERT_EQ(coverage.Status, 0) << coverage.Err;
  const auto records = nlohmann::json::parse(coverage.Out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(records[0]["no_interval"].get<double>(), 0.0625, 1e-15);
}

// The search is for "tie_" with its underscore, which matches the model and theta columns but not
// a column named "ties" that holds the count.
TEST(CliTieModels, WithoutATieModelNothingIsAdded) {
  const CliRun csv = Cli({"-s", "12", "-f", "30", "-t", "6", "-m", "all", "--c3", "0.05", "--format", "csv"});
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  EXPECT_EQ(csv.Out.find("tie_"), std::string::npos);
  const CliRun text = Cli({"-s", "12", "-f", "30", "-t", "6"});
  EXPECT_EQ(text.Out.find("Tie model"), std::string::npos);
}

// Checks that each command line ends with status 2, prints nothing on standard output and gives
// some message. The wording is left open here, so a message can be reworded without touching this
// list.
TEST(CliTieModels, Refusals) {
  // The theta cases set its rules: binomial needs one, bound and drop refuse one, it may not
  // exceed 1, and a range needs exactly two ends in rising order, so "0.7:0.3", "0.3:" and
  // "0.1:0.2:0.3" all fail. The two batch lines show that a bad option value is refused for the
  // batch as a whole. The p0 cases leave out both 0 and 1.
  const std::vector<std::vector<std::string>> cases{
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-theta", "0.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "bound", "--tie-theta", "0.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "1.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "half"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "mixed"},
      {"-s", "0", "-f", "0", "-t", "2", "--tie-model", "drop"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "drop", "--tie-theta", "0.5"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "0.7:0.3"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "0.3:"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "0.3:1.2"},
      {"-s", "3", "-f", "4", "-t", "2", "--tie-model", "binomial", "--tie-theta", "0.1:0.2:0.3"},
      {"diff", "-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "wilson",
       "--tie-model", "binomial", "--tie-theta", "0.2:0.4"},
      {"-s", "3", "-f", "4", "-t", "2", "-m", "wilson", "--tie-model", "bound", "--report"},
      {"--batch", "-", "--tie-model", "mixed"},
      {"--batch", "-", "--tie-theta", "1.5"},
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
    // Joins the arguments so that a failure names the command line it came from.
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    const CliRun run = Cli(args);
    EXPECT_EQ(run.Status, 2) << joined;
    EXPECT_EQ(run.Out, "") << joined;
    EXPECT_NE(run.Err, "") << joined;
  }
}

// The single form's refusal of a tie model, its option names written as a
// batch file's columns.
std::string AsColumns(std::string message) {
  // The first pair is spelled out in full because the element type of the braced list is deduced
  // from it; the second can then be plain braces. Each search resumes where the last replacement
  // was made, and it ends because "tie_model" no longer contains "--tie-model".
  for (const auto& [flag, column] : {std::pair<std::string, std::string>{"--tie-model", "tie_model"},
                                     {"--tie-theta", "tie_theta"}})
    for (std::size_t at = message.find(flag); at != std::string::npos; at = message.find(flag, at))
      message.replace(at, flag.size(), column);
  // The command ends its message with a newline, while the batch's error field holds the bare
  // sentence.
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

// Each row of a batch with tie columns is the single form given the same
// words: its limits, its model in every format, or its refusal in the same
// words, while the other rows are computed.
TEST(CliTieModels, BatchRowsAreTheSingleFormsCases) {
  struct Row {
    std::string model, theta;             // the batch's cells
    std::vector<std::string> flags;       // the single form's options
    std::string named;                    // the model the row names, or empty when refused
  };
  // Five rows are valid and six are refused. A valid row names the model it should report, and an
  // empty name marks a refusal. The first row leaves both cells empty and must still report
  // uniform, because the table has the tie columns.
  const Row rows[] = {
      {"", "", {}, "uniform"},
      {"uniform", "", {"--tie-model", "uniform"}, "uniform"},
      {"bound", "", {"--tie-model", "bound"}, "bound"},
      {"binomial", "0.25", {"--tie-model", "binomial", "--tie-theta", "0.25"}, "binomial"},
      {"binomial", "1", {"--tie-model", "binomial", "--tie-theta", "1"}, "binomial"},
      {"binomial", "", {"--tie-model", "binomial"}, ""},
      {"", "0.5", {"--tie-theta", "0.5"}, ""},
      {"bound", "0.5", {"--tie-model", "bound", "--tie-theta", "0.5"}, ""},
      {"binomial", "1.5", {"--tie-model", "binomial", "--tie-theta", "1.5"}, ""},
      {"binomial", "half", {"--tie-model", "binomial", "--tie-theta", "half"}, ""},
      {"mixed", "", {"--tie-model", "mixed"}, ""},
  };
  std::string table = "successes,failures,ties,method,tie_model,tie_theta\n";
  for (const Row& row : rows) table += "12,30,6,clopper-pearson," + row.model + "," + row.theta + "\n";
  // The same table is run once for each format. Status 3 is what a batch returns when some rows
  // are refused and the others computed, so the output is still parsed. The second run names no
  // format, as CSV is the batch's default.
  const CliRun json = testing::RunCliOn({"--batch", "-", "--format", "json"}, table);
  EXPECT_EQ(json.Status, 3) << json.Err;
  const auto array = nlohmann::json::parse(json.Out);
  const CliRun csv = testing::RunCliOn({"--batch", "-"}, table);
  EXPECT_EQ(csv.Status, 3) << csv.Err;
  std::istringstream lines(csv.Out);
  std::string header;
  std::getline(lines, header);
  // The header must begin with exactly these columns, in this order; whatever follows them is left
  // open.
  EXPECT_EQ(header.rfind("row,method,method_code,successes,failures,ties,level,sides,tie_model,tie_theta,", 0), 0u)
      << header;
  const std::vector<std::string> names = SplitCsv(header);
  ASSERT_EQ(array.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.model + "," + row.theta);
    std::vector<std::string> args{"-s", "12", "-f", "30", "-t", "6", "-m", "clopper-pearson", "--format", "json"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const CliRun single = Cli(args);
    const auto& object = array[i];
    std::string line;
    // A line is read for every row, before the refused ones are skipped. Moving this below the
    // continue would leave the CSV one line behind after the first refusal, and later rows would
    // be checked against the wrong record.
    std::getline(lines, line);
    if (row.named.empty()) {
      EXPECT_EQ(single.Status, 2);
      // The batch must give the single form's own message, changed only in how the options are
      // named, and a refused row must carry no limits.
      EXPECT_EQ(object["error"], AsColumns(single.Err));
      EXPECT_FALSE(object.contains("lower"));
      continue;
    }
    ASSERT_EQ(single.Status, 0) << single.Err;
    const auto expected = nlohmann::json::parse(single.Out);
    EXPECT_EQ(object["tie_model"], row.named);
    EXPECT_EQ(object.contains("tie_theta"), row.named == "binomial");
    if (row.named == "binomial") {
      EXPECT_EQ(object["tie_theta"], expected["tie_theta"]);
    }
    // The parsed JSON values are compared directly, so the batch and the single form must give the
    // same number to the last digit printed.
    EXPECT_EQ(object["lower"], expected["lower"]);
    EXPECT_EQ(object["upper"], expected["upper"]);
    const std::vector<std::string> cells = SplitCsv(line);
    ASSERT_EQ(cells.size(), names.size()) << line;
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c] == "tie_model") {
        EXPECT_EQ(cells[c], row.named);
      } else if (names[c] == "lower") {
        EXPECT_EQ(std::stod(cells[c]), expected["lower"].get<double>());
      }
    }
  }
  // The uniform rows, named or not, are the engine's own average.
  EXPECT_EQ(array[0]["lower"], array[1]["lower"]);
}

// Options for the whole batch serve the cells left empty, a row's cell
// wins, and the theta reaches the binomial rows only.
TEST(CliTieModels, BatchOptionsServeTheEmptyCells) {
  const std::string table =
      "successes,failures,ties,tie_model,tie_theta\n"
      "12,30,6,,\n"
      "12,30,6,binomial,\n"
      "12,30,6,binomial,0.75\n"
      "12,30,6,uniform,\n";
  // The first row takes bound from the options and ignores the 0.25. The second takes 0.25 because
  // it is binomial with an empty theta, the third keeps its own 0.75, and the fourth stays uniform
  // with no theta. The single form refuses bound together with a theta, but a batch accepts the
  // pair because its binomial rows may need the theta.
  const CliRun run = testing::RunCliOn(
      {"--batch", "-", "--format", "json", "-m", "wilson", "--tie-model", "bound", "--tie-theta", "0.25"}, table);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = nlohmann::json::parse(run.Out);
  // The loop below indexes the four expected models by row, so any other number of rows has to
  // stop the test here.
  ASSERT_EQ(rows.size(), 4u);
  const IntervalInputs in = Inputs(IndexOf(MethodItem::Wilson), 12, 30, 6);
  const struct {
    analysis::IntervalTieModel model;
  } expected[] = {{{analysis::TieModelKind::Bound, 0.5L}},
                  {{analysis::TieModelKind::Binomial, 0.25L}},
                  {{analysis::TieModelKind::Binomial, 0.75L}},
                  {{analysis::TieModelKind::Uniform, 0.5L}}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const IntervalResult r = analysis::ComputeWithTieModel(in, expected[i].model);
    EXPECT_EQ(rows[i]["tie_model"], std::string(analysis::TieModelName(expected[i].model.Kind)));
    EXPECT_EQ(rows[i].contains("tie_theta"), expected[i].model.Kind == analysis::TieModelKind::Binomial);
    EXPECT_EQ(rows[i]["lower"].get<double>(), static_cast<double>(r.Lower));
    EXPECT_EQ(rows[i]["upper"].get<double>(), static_cast<double>(r.Upper));
  }
  // Without tie columns or options the rows name no model.
  const CliRun plain = testing::RunCliOn({"--batch", "-"}, "successes,failures,ties\n12,30,6\n");
  ASSERT_EQ(plain.Status, 0) << plain.Err;
  EXPECT_EQ(plain.Out.find("tie_"), std::string::npos) << plain.Out;
}

// The expected p-values come from a direct call to the library and are compared exactly. The rows
// vary the side and the tie model, to show that both options reach the calculation alone and
// together.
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
    // Writing 0.45L here would pass a slightly different number from the one the command reads,
    // and the exact comparisons below could then fail in the last digits.
    const analysis::TestResult expected = analysis::TestProportion(
        Inputs(IndexOf(MethodItem::ClopperPearson), 12, 30, 6), row.sides, row.model, 0.45);  // --p0 is read as a double
    // Both one-sided p-values and both limits must be present in every row, even when only one
    // side was asked for.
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

// The two runs differ only in the model used for the intervals. The data is the same in both, with
// a tie rate of 0.3 and a theta of 0, so any change in coverage comes from the intervals.
TEST(CliTieModels, CoverageTakesTheIntervalsModelApartFromTheData) {
  const CliRun uniform = Cli({"coverage", "-m", "clopper-pearson", "-n", "30", "--tie-rate", "0.3", "--theta", "0",
                              "--p", "0.3", "--format", "json"});
  const CliRun bound = Cli({"coverage", "-m", "clopper-pearson", "-n", "30", "--tie-rate", "0.3", "--theta", "0",
                            "--p", "0.3", "--format", "json", "--tie-model", "bound"});
  ASSERT_EQ(uniform.Status, 0) << uniform.Err;
  ASSERT_EQ(bound.Status, 0) << bound.Err;
  const auto u = nlohmann::json::parse(uniform.Out)[0];
  const auto b = nlohmann::json::parse(bound.Out)[0];
  // A run without the option names no model. The bound run names its own and still reports the
  // data's theta of 0, which shows that the two settings are kept apart.
  EXPECT_FALSE(u.contains("tie_model"));
  EXPECT_EQ(b["tie_model"], "bound");
  EXPECT_EQ(b["theta"], 0);
  // Uniform averages over the ways the ties could split, so it can fall below 95% when the data
  // puts every tie on one side. Bound allows for each split, including that extreme one, and has
  // to keep at least the nominal level.
  EXPECT_LT(u["coverage"].get<double>(), 0.95);
  EXPECT_GE(b["coverage"].get<double>(), 0.95);
}

}  // namespace
}  // namespace korvane
