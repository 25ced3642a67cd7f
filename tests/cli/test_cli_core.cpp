// korvane-cli's checks, numbers and report against the worksheet's own
// Compute command run on a fake worksheet holding the same texts: the same
// refusal in the same words, or the same interval and the same report.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Batch.hpp"
#include "request/Case.hpp"
#include "cli/Cli.hpp"
#include "common/Metrics_Papers.hpp"
#include "common/NumberFormat.hpp"
#include "worksheet/ComputeCommand.hpp"
#include "compute/Methods.hpp"
#include "tests/common/RecordingMessageService.hpp"
#include "tests/common/TempDirectory.hpp"
#include "tests/worksheet/FakeWorksheet.hpp"

namespace korvane {
namespace {

using testing::FakeWorksheet;
using testing::RecordingMessageService;

struct Case {
  int method;
  std::string s, f, t, level;
  std::array<std::string, 3> extra;  // fields 5 to 7 as the method reads them
  bool cc = false;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << Methods[static_cast<std::size_t>(c.method)].CliName << " S=" << c.s << " F=" << c.f
            << " T=" << c.t << " L=" << c.level << " extra=" << c.extra[0] << "|" << c.extra[1]
            << "|" << c.extra[2] << (c.cc ? " cc" : "");
}

class SameAsWorksheet : public ::testing::TestWithParam<Case> {};

TEST_P(SameAsWorksheet, RefusalNumbersAndReport) {
  const Case& c = GetParam();
  const testing::TempDirectory folder;  // the saved-inputs file goes here, and with it
  const std::string saved = (folder.Path() / "Single_PR_PIE.txt").string();
  FakeWorksheet sheet(saved);
  sheet.SelectMethod(c.method);
  sheet.texts = {c.s, c.f, c.t, c.level, c.extra[0], c.extra[1], c.extra[2], ""};
  sheet.correctionIndex = c.cc ? 1 : 0;
  RecordingMessageService ui;
  IntervalResult engine;
  const bool accepted = RunComputeCommand(sheet, ui, [&](const IntervalInputs& in) {
    engine = ComputeInterval(in);
    return engine;
  });

  request::CaseTexts texts;
  texts.Successes = c.s;
  texts.Failures = c.f;
  texts.Ties = c.t;
  texts.Level = c.level;
  texts.ContinuityCorrection = c.cc;
  for (const cli::MethodOption option : cli::OptionsOfMethod(c.method))
    texts.Option(option) = c.extra[static_cast<std::size_t>(
        MethodParameters[static_cast<std::size_t>(option)].Row)];
  const request::CaseOutcome outcome = request::ComputeCase(texts, c.method, request::Naming::Flags);

  // The command stops at the first message it shows.
  const std::string shown = ui.log.empty() ? "" : ui.log.front().text;
  ASSERT_EQ(outcome.Ok(), accepted) << outcome.Error << " / " << shown;
  if (!accepted) {
    EXPECT_EQ(outcome.Error, shown);
    return;
  }
  EXPECT_EQ(outcome.Result.Lower, engine.Lower);
  EXPECT_EQ(outcome.Result.Upper, engine.Upper);
  EXPECT_EQ(outcome.Result.PointEstimate, engine.PointEstimate);
  EXPECT_EQ(cli::CaseReport(texts, outcome), sheet.results);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameAsWorksheet,
    ::testing::Values(
        // Accepted, one per method, with ties and non-default texts.
        Case{0, "7", "3", "2", "0.9", {}, true}, Case{1, "7", "3", "2", ".95", {}},
        Case{2, "7", "3", "2", "0.95", {"7.5", "13", "0.1"}}, Case{3, "0", "12", "1", "0.99", {}, true},
        Case{4, "5", "5", "4", "0.9", {"0.2", "", ""}}, Case{5, "10", "10", "0", "0.95", {}},
        Case{6, "3", "17", "5", "0.8", {}}, Case{7, "4", "6", "3", "0.90", {"0.05", "", ""}},
        Case{8, "1 2", "8", "0", "0.95", {}}, Case{9, "2", "9", "3", "0.95", {}},
        Case{10, "0", "0", "3", "0.5", {}}, Case{11, "3", "0", "2", "0.9", {"0", "1.5", ""}},
        // The reader's refusals.
        Case{5, "", "", "", "", {}}, Case{5, "1e5", "3", "0", "0.9", {}},
        Case{5, "3", " -1", "0", "0.9", {}}, Case{5, "3", "1", "0", "1,5", {}},
        // The range checks.
        Case{5, "2.5", "3", "0", "0.9", {}}, Case{5, "3", "-1", "0", "0.9", {}},
        Case{5, "3", "1", "0", "1", {}}, Case{2, "7", "3", "2", "0.9", {"9", "14", "1"}},
        Case{4, "5", "5", "0", "0.9", {"-0.001", "", ""}}, Case{11, "3", "1", "0", "0.9", {"1", "-2", ""}},
        Case{2, "7", "3", "2", "0.9", {"1x", "14", "0"}},
        // The method checks, each on its bound and just past it.
        Case{9, "0", "5", "0", "0.9", {}}, Case{9, "5", "0", "3", "0.9", {}},
        Case{11, "0", "3", "0", "0.9", {"0", "1", ""}}, Case{11, "3", "0", "0", "0.9", {"1", "0", ""}},
        Case{2, "7", "3", "2", "0.9", {"6", "14", "0"}}, Case{2, "7", "3", "2", "0.9", {"9", "13", "0"}},
        Case{2, "7", "3", "2", "0.9", {"7", "12", "0"}}, Case{7, "4", "6", "3", "0.9", {"0.04", "", ""}},
        // A prior too small to count beside the total, and one just large enough.
        Case{11, "0", "5", "0", "0.95", {".0000000000000000001", "1", ""}},
        Case{11, "0", "5", "0", "0.95", {".0000000000000000003", "1", ""}},
        // An empty sample, and a total at the library's range.
        Case{8, "0", "0", "0", "0.95", {}}, Case{8, "2147483646", "1", "0", "0.95", {}}));

TEST(CliCase, RefusesATotalFromTheLibraryRangeOn) {
  const std::string refusal =
      " The total number of observations (successes + failures + ties) must be less than "
      "2147483647";
  request::CaseTexts texts;
  texts.Successes = "2147483646";
  texts.Failures = "0";
  texts.Ties = "1";
  EXPECT_EQ(request::ComputeCase(texts, 5, request::Naming::Flags).Error, refusal);
  std::string whole;
  EXPECT_TRUE(cli::ComputeAllMethods(texts, whole).empty());
  EXPECT_EQ(whole, refusal);
  texts.Successes = "9223372036854775807";  // beyond 2^63 as a double: refused, no overflow
  EXPECT_FALSE(request::ComputeCase(texts, 5, request::Naming::Flags).Ok());
  texts.Successes = "2147483645";  // one below the limit: computed
  const request::CaseOutcome outcome = request::ComputeCase(texts, 5, request::Naming::Flags);
  ASSERT_TRUE(outcome.Ok()) << outcome.Error;
  EXPECT_GT(outcome.Result.Lower, 0.99L);
}

TEST(CliCase, BoundsTypedExactlyPassAndOneUnitLessIsRefused) {
  const struct {
    int method;
    const char* level;
    const char* first;  // the options' columns
    const char* second;
    const char* firstText;
    const char* secondText;
    bool accepted;
  } cases[] = {
      {7, "0.99", "c3", "c3", "0.005", "0.005", true},
      {7, "0.98", "c3", "c3", "0.01", "0.01", true},
      {7, "0.7", "c3", "c3", "0.15", "0.15", true},
      {7, "0.999", "c3", "c3", "0.0005", "0.0005", true},
      {7, "0.99", "c3", "c3", "0.00499", "0.00499", false},
      {2, "0.95", "nominal_successes", "nominal_sample_size", "7.2", "12.2", true},
      {2, "0.95", "nominal_successes", "nominal_sample_size", "7.2", "12.19", false},
  };
  for (const auto& c : cases) {
    request::CaseTexts texts{"7", "3", "2", c.level, false, analysis::Sides::Two, {}};
    texts.Option(cli::OptionNamed(c.first)) = c.firstText;
    texts.Option(cli::OptionNamed(c.second)) = c.secondText;
    if (c.method == 2) texts.Option(cli::OptionNamed("c1")) = "0";
    const request::CaseOutcome outcome = request::ComputeCase(texts, c.method, request::Naming::Flags);
    EXPECT_EQ(outcome.Ok(), c.accepted) << c.level << " " << c.secondText << ": " << outcome.Error;
  }
}

TEST(CliCase, OptionsAreRequiredByAndOnlyByTheirMethod) {
  request::CaseTexts texts;
  texts.Successes = "3";
  texts.Failures = "4";
  EXPECT_EQ(request::ComputeCase(texts, 2, request::Naming::Flags).Error,
            "The tailored-wald method needs --nominal-successes, --nominal-sample-size and --c1.");
  texts.Option(cli::OptionNamed("c1")) = "0";
  EXPECT_EQ(request::ComputeCase(texts, 2, request::Naming::Columns).Error,
            "The tailored-wald method needs nominal_successes and nominal_sample_size.");
  EXPECT_EQ(request::ComputeCase(texts, 3, request::Naming::Flags).Error,
            "--c1 is used only by the tailored-wald method, not by wilson.");
  texts.Option(cli::OptionNamed("c1")).reset();
  texts.ContinuityCorrection = true;
  EXPECT_EQ(request::ComputeCase(texts, 8, request::Naming::Flags).Error,
            "--cc (the standard continuity correction) applies only to the wald, agresti-coull and "
            "wilson methods, not to jeffreys.");
  EXPECT_TRUE(request::ComputeCase(texts, 3, request::Naming::Flags).Ok());
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(CliBatch, ShowsProgressOnlyOnATerminalAndOnlyForALongBatch) {
  std::string table = "successes,failures,method\n";
  for (int i = 0; i < 25; ++i) table += std::to_string(i) + ",5,beta11\n";
  const char* argv[] = {"korvane-cli", "--batch", "-"};
  for (const bool terminal : {false, true}) {
    std::istringstream in(table);
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunCli(3, argv, {in, out, err, terminal}), 0);
    const std::string written = out.str();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 26);
    if (terminal) {
      EXPECT_EQ(err.str().rfind("\rkorvane-cli: row 1 of 25", 0), 0u) << err.str();
      EXPECT_EQ(err.str().substr(err.str().size() - 2), " \r") << "the progress line is cleared";
    } else {
      EXPECT_EQ(err.str(), "");
    }
  }
  // A short batch on a terminal stays quiet.
  std::istringstream in("successes,failures\n1,2\n");
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunCli(3, argv, {in, out, err, true}), 0);
  EXPECT_EQ(err.str(), "");
}

TEST(CliOutput, ResultsThatCannotBeWrittenAreAFailure) {
  // An output stream that refuses every write, as a full disk does.
  std::ostream unwritable(nullptr);
  const std::vector<std::vector<const char*>> commands{
      {"korvane-cli", "-s", "3", "-f", "4"},
      {"korvane-cli", "-s", "3", "-f", "4", "-m", "all", "--format", "json"},
      {"korvane-cli", "--batch", "-"},
      {"korvane-cli", "--help"}};
  for (const std::vector<const char*>& argv : commands) {
    std::istringstream in("successes,failures\n1,2\n");
    std::ostringstream err;
    EXPECT_EQ(cli::RunCli(static_cast<int>(argv.size()), argv.data(), {in, unwritable, err, false}), 2)
        << argv[1];
    EXPECT_EQ(err.str(), "The results could not be written to standard output.\n");
  }
}

// The batch computes its rows on every core, a block of 2048 at a time, and
// must write them in input order: a table of 9000 rows crossing four block
// boundaries, cheap and costly rows mixed (ties up to 150, a refused row
// here and there, blank lines counted). Each output line must carry its
// own row's number and id, and the limits that the row's case computed
// alone gives; CSV and JSON must also hold the same rows as RunBatch
// collects on one thread.
TEST(CliBatch, RowsComputedOnManyThreadsComeOutInInputOrder) {
  const std::string methods[] = {"clopper-pearson", "wilson", "jeffreys", "mid-p", "wald"};
  struct Input {
    int line;
    std::string successes, failures, ties, method;
  };
  std::vector<Input> inputs;
  std::string table = "id,successes,failures,ties,method\n";
  int line = 0;
  for (int i = 0; i < 9000; ++i) {
    if (i % 997 == 5) {
      table += "\n";
      ++line;
    }
    const int ties = i % 61 == 0 ? 150 : (i % 7 == 0 ? i % 13 : 0);
    Input input{++line, i % 1499 == 3 ? "-1" : std::to_string((i * 37) % 400),
                std::to_string((i * 53) % 300 + 1), std::to_string(ties), methods[i % 5]};
    table += std::to_string(i) + "," + input.successes + "," + input.failures + "," +
             input.ties + "," + input.method + "\n";
    inputs.push_back(input);
  }

  const char* argv[] = {"korvane-cli", "--batch", "-", "--keep", "id"};
  std::istringstream in(table);
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunCli(5, argv, {in, out, err, false}), 3) << "some rows are refused";
  std::istringstream lines(out.str());
  std::string text;
  std::getline(lines, text);  // header: row,id,method,...,lower,upper,...
  std::vector<std::string> header;
  for (std::stringstream cells(text); std::getline(cells, text, ',');) header.push_back(text);
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t lowerAt = column("lower"), upperAt = column("upper");
  ASSERT_LT(upperAt, header.size());
  std::size_t i = 0;
  for (; std::getline(lines, text) && i < inputs.size(); ++i) {
    std::vector<std::string> cells;
    for (std::stringstream row(text); std::getline(row, text, ',');) cells.push_back(text);
    cells.resize(header.size());
    ASSERT_EQ(cells[0], std::to_string(inputs[i].line)) << "row " << i;
    ASSERT_EQ(cells[1], std::to_string(i)) << "row " << i;
    request::CaseTexts texts;
    texts.Successes = inputs[i].successes;
    texts.Failures = inputs[i].failures;
    texts.Ties = inputs[i].ties;
    const request::CaseOutcome alone =
        request::ComputeCase(texts, *cli::FindMethod(inputs[i].method), request::Naming::Columns);
    if (alone.Ok()) {
      EXPECT_EQ(cells[lowerAt], korvane::ShortestNumber(static_cast<double>(alone.Result.Lower))) << i;
      EXPECT_EQ(cells[upperAt], korvane::ShortestNumber(static_cast<double>(alone.Result.Upper))) << i;
    } else {
      EXPECT_EQ(cells[lowerAt], "") << i;
    }
  }
  EXPECT_EQ(i, inputs.size());

  const cli::BatchRun one = cli::RunBatch(table, {"id"}, {});
  ASSERT_TRUE(one.Error.empty()) << one.Error;
  std::ostringstream csv, json;
  cli::WriteCsv(csv, one.Rows, true, one.Kept);
  cli::WriteJson(json, one.Rows, true);
  EXPECT_EQ(out.str(), csv.str());
  const char* asJson[] = {"korvane-cli", "--batch", "-", "--keep", "id", "--format", "json"};
  std::istringstream again(table);
  std::ostringstream jsonOut, jsonErr;
  EXPECT_EQ(cli::RunCli(7, asJson, {again, jsonOut, jsonErr, false}), 3);
  EXPECT_EQ(jsonOut.str(), json.str());
}

TEST(CliBatch, ReadsQuotedFieldsAndBothLineEnds) {
  std::vector<cli::CsvRecord> records;
  std::string error;
  ASSERT_TRUE(cli::ParseCsv("\xEF\xBB\xBFsuccesses,\"fail\"\"s\"\r\n\"1,2\",\"a\nb\"\n3,", records, error));
  EXPECT_EQ(records, (std::vector<cli::CsvRecord>{{"successes", "fail\"s"}, {"1,2", "a\nb"}, {"3", ""}}));
  EXPECT_FALSE(cli::ParseCsv("successes\n\"1", records, error));
  EXPECT_NE(error.find("closing quote"), std::string::npos);
}

TEST(CliBatch, TrailingCommasAddNoColumns) {
  // A spreadsheet's export: a trailing comma on the header and on some rows.
  const cli::BatchRun run = cli::RunBatch("successes,failures,,\r\n3,4,\r\n5,6, ,\r\n7,8,9\r\n", {}, {});
  ASSERT_EQ(run.Error, "");
  ASSERT_EQ(run.Rows.size(), 3u);
  EXPECT_EQ(run.Rows[0].Error(), "");
  EXPECT_EQ(run.Rows[1].Error(), "");
  ASSERT_TRUE(run.Rows[1].Outcome);
  EXPECT_EQ(run.Rows[1].Outcome->Inputs.Failures, 6);
  // A value past the header is still refused, not dropped.
  EXPECT_EQ(run.Rows[2].Error(), "This row has 3 fields; the header has 2.");
  EXPECT_TRUE(run.AnyRefused);
}

TEST(CliBatch, RefusesAHeaderItCannotUse) {
  for (const auto& [table, words] : std::vector<std::pair<std::string, std::string>>{
           {"successes,failure\n1,2\n", "\"failure\", which is not an input column"},
           {"successes,ties\n1,2\n", "no column \"failures\""},
           {"successes,failures,successes\n1,2,3\n", "\"successes\" twice"},
           {"\n\n", "The batch file is empty"}}) {
    const cli::BatchRun run = cli::RunBatch(table, {}, {});
    EXPECT_NE(run.Error.find(words), std::string::npos) << run.Error;
    EXPECT_TRUE(run.Rows.empty());
  }
}

// A batch run in-process: the status and both streams.
struct BatchResult {
  int status;
  std::string out, err;
};

BatchResult Batch(const std::string& table, std::vector<const char*> extra = {}) {
  std::vector<const char*> argv{"korvane-cli", "--batch", "-"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::istringstream in(table);
  std::ostringstream out, err;
  const int status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), {in, out, err, false});
  return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(CliBatch, KeepCarriesIdentifierColumnsBeforeTheResults) {
  const std::string table = "site,successes,failures,region\nNorth,12,30,A\nSouth 2,4,0,B\n";
  BatchResult run = Batch(table, {"--keep", "site,region"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("row,site,region,method,method_code,successes,", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("1,North,A,jeffreys,3,12,30,0,", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("2,South 2,B,jeffreys,3,4,0,0,", 0), 0u) << lines[2];
  // The same in JSON, the kept fields first after row, in --keep's order;
  // --keep may also be given once per column.
  run = Batch(table, {"--keep", "region", "--keep", "site", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("{\"row\": 1, \"region\": \"A\", \"site\": \"North\", \"method\": \"jeffreys\""), 4u)
      << run.out;
}

TEST(CliBatch, RefusesColumnsThatAreNeitherInputsNorKept) {
  const struct {
    std::string table;
    std::vector<const char*> extra;
    std::string words;
  } cases[] = {
      {"site,successes,failures\nA,1,2\n", {}, "name it with --keep (--keep site)"},
      // A misspelt input column stays refused while another is kept.
      {"site,successes,failures,tie\nA,1,2,3\n", {"--keep", "site"}, "\"tie\", which is not an input column"},
      {"site,successes,failures\nA,1,2\n", {"--keep", "study"}, "\"study\", which the batch file's header does not have"},
      {"site,successes,failures\nA,1,2\n", {"--keep", "ties"}, "\"ties\", which is an input column"},
      {"lower,successes,failures\nA,1,2\n", {"--keep", "lower"}, "the output has a field of that name"},
      {"site,successes,failures\nA,1,2\n", {"--keep", "site,site"}, "\"site\" twice"},
      {"site,successes,failures,site\nA,1,2,B\n", {"--keep", "site"}, "\"site\" twice"},
  };
  for (const auto& c : cases) {
    const BatchResult run = Batch(c.table, c.extra);
    EXPECT_EQ(run.status, 2) << c.table;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.words), std::string::npos) << c.table << run.err;
  }
  std::istringstream in;
  std::ostringstream out, err;
  const char* argv[] = {"korvane-cli", "-s", "1", "-f", "2", "--keep", "site"};
  EXPECT_EQ(cli::RunCli(7, argv, {in, out, err, false}), 2);
  EXPECT_EQ(err.str(), "--keep carries columns of a batch file through: it applies with --batch only.\n");
}

TEST(CliBatch, RefusedRowsKeepTheirInputsAndTheirNumbers) {
  // Line 1 the header; a blank line and a line of commas are counted and
  // give no row, so row N is line N + 1.
  const std::string table =
      "site,successes,failures,ties,level\n"
      "a,3,4,.,0.9\n"          // row 1: a missing value
      "b,3,4\n"                // row 2: cut short
      "\n"                     // row 3: blank
      "c,3,4,1,0.9,7\n"        // row 4: too many fields
      " , , ,,\n"              // row 5: blank cells only
      "d,3,NA,1,\n"            // row 6: NA; an empty level takes its default
      "e,3,4,-,\n"             // row 7: "-" is missing, not 0
      "f,3,4,0,\n";            // row 8: computed with the default level
  BatchResult run = Batch(table, {"--keep", "site", "--format", "json"});
  EXPECT_EQ(run.status, 3) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 8u) << run.out;  // [, six rows, ]
  const struct {
    int row;
    std::string site, holds;
  } expected[] = {
      {1, "a", "\"successes\": null, \"failures\": null, \"ties\": null, \"level\": null, \"given\": {\"successes\": \"3\", \"failures\": \"4\", \"ties\": \".\", \"level\": \"0.9\"}, \"error\": \"INPUT ERROR\\n(  Number of ties:  .  )\\n\\nThe value is missing: a number needs at least one digit.\""},
      {2, "b", "\"given\": {\"successes\": \"3\", \"failures\": \"4\"}, \"error\": \"This row has 3 fields; the header has 5.\""},
      {4, "c", "\"ties\": \"1\", \"level\": \"0.9\"}, \"error\": \"This row has 6 fields; the header has 5.\""},
      {6, "d", "\"failures\": \"NA\", \"ties\": \"1\"}, \"error\": \"INPUT ERROR\\n(  Number of failures :  NA  )"},
      {7, "e", "\"ties\": \"-\"}, \"error\": \"INPUT ERROR\\n(  Number of ties:  -  )"},
      {8, "f", "\"successes\": 3, \"failures\": 4, \"ties\": 0, \"level\": 0.9500000000000001,"},
  };
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const std::string& line = lines[k + 1];
    std::string start = "{\"row\": ";
    start.append(std::to_string(expected[k].row)).append(", \"site\": \"").append(expected[k].site);
    EXPECT_EQ(line.find(start), 2u) << line;
    EXPECT_NE(line.find(expected[k].holds), std::string::npos) << line;
  }
  // In CSV the given texts stand in their columns.
  run = Batch(table);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--keep site"), std::string::npos);
  run = Batch("successes,failures,ties\n3,-1,.\n3,-1,2\n");
  const std::vector<std::string> csv = Lines(run.out);
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[1].rfind("1,jeffreys,3,3,-1,.,", 0), 0u) << csv[1];
  EXPECT_EQ(csv[2].rfind("2,jeffreys,3,3,-1,2,", 0), 0u) << csv[2];
}

TEST(CliBatch, AStrayQuoteRefusesItsRowOnly) {
  const std::string table =
      "successes,failures,method\n"
      "1,2\"x,wilson\n"           // a quote inside an unquoted field
      "3,4,wilson\n"
      "\"5\"x,6,wilson\n"         // text after a closing quote
      " \"7\",\"8\" ,\"wil\"\"son\"\n"  // blanks around quoted fields; "" inside
      "9,10,\"wilson\n"            // a quote never closed: the rest of the file is in it
      "11,12,wilson\n";
  const BatchResult run = Batch(table, {"--format", "json"});
  EXPECT_EQ(run.status, 3);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 7u) << run.out;
  EXPECT_NE(lines[1].find("\"row\": 1, \"method\": \"wilson\", \"method_code\": 9, \"successes\": null, \"failures\": null, \"ties\": null, \"level\": null, \"given\": {\"successes\": \"1\", \"failures\": \"2\\\"x\"}, \"error\": \"Field 2 holds a quote"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"row\": 2, \"method\": \"wilson\", \"method_code\": 9, \"successes\": 3,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\"row\": 3,"), std::string::npos);
  EXPECT_NE(lines[3].find("Field 1 has text after its closing quote"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("\"row\": 4, \"method\": \"wil\\\"son\", \"successes\": null, \"failures\": null, \"ties\": null, \"level\": null, \"given\": {\"successes\": \"7\", \"failures\": \"8\"}, \"error\": \"Unknown method"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("\"row\": 5,"), std::string::npos);
  EXPECT_NE(lines[5].find("Field 3 opens a quote (\\\") that is never closed"), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6], "]");
}

TEST(CliOutput, TextFromTheInputNeverStartsAFormulaCell) {
  const struct {
    std::string text, cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"-2+3+cmd", "'-2+3+cmd"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"-", "'-"},
      {"-3", "-3"},  // plain numbers are no formulas
      {"-0.25", "-0.25"},
      {"-.5", "-.5"},
      {"-1.2.3", "'-1.2.3"},
      {"North", "North"},
      {"a,b", "\"a,b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::CsvText(c.text), c.cell) << c.text;
  // End to end: an unknown method and a kept identifier, neutralised in
  // CSV, as given in JSON.
  const std::string table = "id,successes,failures,method\n@id,1,2,=1+1\n";
  BatchResult run = Batch(table, {"--keep", "id"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(Lines(run.out).at(1).rfind("1,'@id,'=1+1,", 0), 0u) << run.out;
  run = Batch("=x,successes,failures\n1,2,3\n", {"--keep", "=x"});
  EXPECT_EQ(Lines(run.out).at(0).rfind("row,'=x,method,", 0), 0u) << run.out;
  run = Batch(table, {"--keep", "id", "--format", "json"});
  EXPECT_NE(run.out.find("\"id\": \"@id\", \"method\": \"=1+1\""), std::string::npos) << run.out;
}

}  // namespace
}  // namespace korvane
