// The built korvane-cli over a table of invocations: its numbers against
// the interval engine called here, its refusals and statuses, batches, and
// its report against the report builder.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Metrics_Papers.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "compute/Report.hpp"
#include "tests/common/TempDirectory.hpp"
#include "tests/common/RecordingMessageService.hpp"

extern char** environ;

namespace korvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs korvane-cli with the arguments, standard input from the given text,
// and collects both output streams and the exit status.
CliRun RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  // One folder for the whole run, removed with its files when the program ends.
  static const testing::TempDirectory folder;
  const fs::path& dir = folder.Path();
  const fs::path in = dir / "in", out = dir / "out", err = dir / "err";
  std::ofstream(in, std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all{KORVANE_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  CliRun run;
  const int spawned = posix_spawn(&pid, KORVANE_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << KORVANE_CLI_PATH;
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

// A value as the worksheet's reader builds it from its text, which it must take.
long double Read(const std::string& text) {
  testing::RecordingMessageService ui;
  const long double value = ReadFieldValue(text, "", ui);
  EXPECT_TRUE(ui.log.empty()) << "refused: " << text;
  return value;
}

const MethodParameter& ParameterNamed(const std::string& column) {
  for (const MethodParameter& parameter : MethodParameters)
    if (parameter.Field().Column == column) return parameter;
  throw std::invalid_argument("no method option " + column);
}

int IndexOf(const std::string& name) {
  for (int i = 0; i < MethodCount; ++i)
    if (Methods[static_cast<std::size_t>(i)].CliName == name) return i;
  ADD_FAILURE() << "no method " << name;
  return 0;
}

// One computation: counts, level and method options as texts, keyed by the
// long option's name.
struct Inputs {
  std::string method;
  std::string s, f, t, level;
  std::map<std::string, std::string> options;  // "c1" -> "0.1"
  bool cc = false;

  std::vector<std::string> Args() const {
    std::vector<std::string> args{"-s", s, "-f", f, "-t", t, "-l", level, "-m", method};
    for (const auto& [name, value] : options) {
      std::string flag = "--" + name;
      for (char& c : flag) c = c == '_' ? '-' : c;
      args.insert(args.end(), {flag, value});
    }
    if (cc) args.push_back("--cc");
    return args;
  }

  IntervalInputs Engine() const {
    IntervalInputs in;
    in.Successes = static_cast<std::int64_t>(Read(s));
    in.Failures = static_cast<std::int64_t>(Read(f));
    in.Ties = static_cast<std::int64_t>(Read(t));
    in.ConfidenceLevel = Read(level);
    const MethodInfo& info = MethodAt(IndexOf(method));
    in.MethodCode = info.Code;
    in.ContinuityCorrection = cc && info.CorrectionApplies;
    for (const auto& [name, value] : options) in.*ParameterNamed(name).Field().Member = Read(value);
    return in;
  }
};

// One computed result in JSON against the engine, to the last bit.
void ExpectSameAsEngine(const json& row, const Inputs& inputs) {
  const IntervalInputs in = inputs.Engine();
  const IntervalResult r = ComputeInterval(in);
  EXPECT_EQ(row.at("method"), inputs.method);
  EXPECT_EQ(row.at("method_code").get<double>(), static_cast<double>(in.MethodCode));
  EXPECT_EQ(row.at("successes").get<std::int64_t>(), in.Successes);
  EXPECT_EQ(row.at("failures").get<std::int64_t>(), in.Failures);
  EXPECT_EQ(row.at("ties").get<std::int64_t>(), in.Ties);
  EXPECT_EQ(row.at("level").get<double>(), static_cast<double>(in.ConfidenceLevel));
  EXPECT_EQ(row.at("continuity_correction").get<bool>(), in.ContinuityCorrection);
  for (const auto& [name, value] : inputs.options)
    EXPECT_EQ(row.at(name).get<double>(), static_cast<double>(Read(value))) << name;
  EXPECT_EQ(row.at("lower").get<double>(), static_cast<double>(r.Lower));
  EXPECT_EQ(row.at("upper").get<double>(), static_cast<double>(r.Upper));
  EXPECT_EQ(row.at("point").get<double>(), static_cast<double>(r.PointEstimate));
  EXPECT_FALSE(row.contains("error"));
}

const std::vector<Inputs>& EveryMethod() {
  static const std::vector<Inputs> cases{
      {"wald", "7", "3", "2", "0.9", {}, true},
      {"agresti-coull", "7", "3", "2", ".95", {}},
      {"tailored-wald", "7", "3", "2", "0.95", {{"nominal_successes", "7.5"}, {"nominal_sample_size", "13"}, {"c1", "0.1"}}},
      {"wilson", "0", "12", "1", "0.99", {}, true},
      {"tailored-score", "5", "5", "4", "0.9", {{"c2", "0.2"}}},
      {"clopper-pearson", "10", "10", "0", "0.95", {}},
      {"mid-p", "3", "17", "5", "0.8", {}},
      {"tailored-exact", "4", "6", "3", "0.90", {{"c3", "0.05"}}},
      {"jeffreys", "12", "8", "0", "0.95", {}},
      {"beta00", "2", "9", "3", "0.95", {}},
      {"beta11", "0", "0", "3", "0.5", {}},
      {"user-beta", "3", "0", "2", "0.9", {{"prior_a", "0"}, {"prior_b", "1.5"}}},
  };
  return cases;
}

class EachMethod : public ::testing::TestWithParam<Inputs> {};

TEST_P(EachMethod, JsonCarriesTheEnginesNumbersToTheLastBit) {
  std::vector<std::string> args = GetParam().Args();
  args.insert(args.end(), {"--format", "json"});
  const CliRun run = RunCli(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectSameAsEngine(json::parse(run.out), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, EachMethod, ::testing::ValuesIn(EveryMethod()),
                         [](const auto& info) {
                           std::string name = info.param.method;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(All, GivesTheMethodsTheOptionsCanComputeInTheWorksheetsOrder) {
  // With every method option given, every row is computed.
  Inputs given{"all", "7", "3", "2", "0.95",
               {{"nominal_successes", "7.5"}, {"nominal_sample_size", "13"}, {"c1", "0.1"}, {"c2", "0.2"},
                {"c3", "0.05"}, {"prior_a", "0.5"}, {"prior_b", "1"}}, true};
  std::vector<std::string> args = given.Args();
  args.insert(args.end(), {"--format", "json"});
  CliRun run = RunCli(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const json rows = json::parse(run.out);
  ASSERT_EQ(rows.size(), 12u);
  for (int i = 0; i < MethodCount; ++i) {
    Inputs one = given;
    one.method = std::string(Methods[static_cast<std::size_t>(i)].CliName);
    std::map<std::string, std::string> own;
    for (const auto& [name, value] : given.options) {
      const bool mine = (i == 2 && (name == "nominal_successes" || name == "nominal_sample_size" || name == "c1")) ||
                        (i == 4 && name == "c2") || (i == 7 && name == "c3") ||
                        (i == 11 && (name == "prior_a" || name == "prior_b"));
      if (mine) own[name] = value;
      else EXPECT_FALSE(rows[static_cast<std::size_t>(i)].contains(name)) << one.method << " " << name;
    }
    one.options = own;
    SCOPED_TRACE(one.method);
    ExpectSameAsEngine(rows[static_cast<std::size_t>(i)], one);
  }

  // Without options: the eight methods that need none, in the table's
  // order, in every format. One of a method's options brings it in, its row
  // saying what is missing.
  std::vector<int> plain;
  for (int i = 0; i < MethodCount; ++i)
    if (Methods[static_cast<std::size_t>(i)].Fields[0].Caption.empty()) plain.push_back(i);
  ASSERT_EQ(plain.size(), 8u);
  run = RunCli({"-s", "7", "-f", "3", "-m", "all"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Method", 0), 0u);
  for (const int i : plain) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind(Methods[static_cast<std::size_t>(i)].Caption, 0), 0u) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(run.out.find("needs"), std::string::npos);

  run = RunCli({"-s", "7", "-f", "3", "-m", "all", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 9);
  run = RunCli({"-s", "7", "-f", "3", "-m", "all", "--format", "json", "--prior-a", "0.5"});
  const json bare = json::parse(run.out);
  ASSERT_EQ(bare.size(), 9u);
  EXPECT_EQ(bare[8].at("method"), "user-beta");
  EXPECT_EQ(bare[8].at("error"), "The user-beta method needs --prior-b.");
  EXPECT_FALSE(bare[8].contains("lower"));
  EXPECT_TRUE(bare[7].contains("lower"));
}

struct Refusal {
  std::vector<std::string> args;
  std::string message;  // standard error, exactly; a leading '~' asks only that it holds the rest
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, MessageOnStandardErrorStatusTwoNothingOnStandardOutput) {
  const CliRun run = RunCli(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  const std::string& expected = GetParam().message;
  if (expected.rfind('~', 0) == 0)
    EXPECT_NE(run.err.find(expected.substr(1)), std::string::npos) << run.err;
  else
    EXPECT_EQ(run.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        // The worksheet's reader and range checks, its line breaks as line feeds.
        Refusal{{"-s", "", "-f", "3"}, "INPUT ERROR\n\n(  Number of successes :  )\n\nData have not been entered in this field.\n"},
        Refusal{{"-s", "3", "-f", "1e5"}, "INPUT ERROR\n(  Number of failures :  1e5  )\n\nEnter numeric data only.\n"},
        Refusal{{"-s", "2.5", "-f", "3"}, "INPUT ERROR\n(  Number of successes :  2.500  )\nValue must be a positive integer or zero.\n"},
        Refusal{{"-s", "3", "-f", "2", "-t", "-1"}, "INPUT ERROR\n(  Number of ties:  -1.000  )\nValue must be a positive integer or zero.\n"},
        Refusal{{"-s", "3", "-f", "2", "-l", "1.5"}, "INPUT ERROR\n(  Level of confidence required (e.g., 0.95):  1.500  )\n Value must be greater than 0 and less than 1.0 \n"},
        Refusal{{"-s", "3", "-f", "2", "-m", "tailored-score", "--c2", "1"}, "INPUT ERROR\n(  Continuity correction (C2) :  1.000  )\n Value must be greater than or equal to zero and less than 1.0 \n"},
        Refusal{{"-s", "3", "-f", "2", "-m", "all", "--prior-b", "-0.001"}, "INPUT ERROR\n(  User-defined beta(a,b) prior, value for b :  -0.001  )\nValue must not be negative.\n"},
        // A value with no digit is missing, though the worksheet's reader
        // makes 0 of ".", "-" and blanks.
        Refusal{{"-s", ".", "-f", "3"}, "INPUT ERROR\n(  Number of successes :  .  )\n\nThe value is missing: a number needs at least one digit.\n"},
        Refusal{{"-s", "-", "-f", "3"}, "INPUT ERROR\n(  Number of successes :  -  )\n\nThe value is missing: a number needs at least one digit.\n"},
        Refusal{{"-s", "3", "-f", "x"}, "INPUT ERROR\n(  Number of failures :  x  )\n\nThe value is missing: a number needs at least one digit.\n"},
        Refusal{{"-s", "3", "-f", "NA"}, "INPUT ERROR\n(  Number of failures :  NA  )\n\nThe value is missing: a number needs at least one digit.\n"},
        Refusal{{"-s", "  ", "-f", "3"}, "INPUT ERROR\n\n(  Number of successes :  )\n\nData have not been entered in this field.\n"},
        Refusal{{"-s", "3", "-f", "4", "-t", "."}, "~(  Number of ties:  .  )"},
        Refusal{{"-s", "3", "-f", "4", "-l", "-"}, "~(  Level of confidence required (e.g., 0.95):  -  )"},
        Refusal{{"-s", "3", "-f", "4", "-m", "tailored-score", "--c2", "."}, "~(  Continuity correction (C2) :  .  )"},
        // The method checks.
        Refusal{{"-s", "0", "-f", "5", "-m", "beta00"}, " An uninformative, i.e., beta(0,0), prior cannot be used if the number of successes or number of failures is zero \n"},
        Refusal{{"-s", "0", "-f", "3", "-m", "user-beta", "--prior-a", "0", "--prior-b", "1"}, " The user-specified value for the a parameter of the beta prior cannot be zero if the number of successes is zero \n"},
        Refusal{{"-s", "7", "-f", "3", "-t", "2", "-m", "tailored-wald", "--nominal-successes", "6", "--nominal-sample-size", "14", "--c1", "0"}, " The nominal successes must not be smaller than the number of successes\n"},
        Refusal{{"-s", "4", "-f", "6", "-t", "3", "-l", "0.9", "-m", "tailored-exact", "--c3", "0.04"}, " c3 must be greater than alpha ( 0.050 ) for the specified confidence level\n"},
        // A one-sided bound holds C3 against its own tail target, 1 - level.
        Refusal{{"-s", "5", "-f", "5", "-l", "0.95", "--sides", "upper", "-m", "tailored-exact", "--c3", "0.03"}, " c3 must be greater than alpha ( 0.050 ) for the specified confidence level\n"},
        Refusal{{"-s", "0", "-f", "0", "-m", "all"}, " The total number of observations (successes + failures + ties) must be greater than zero\n"},
        // A prior that vanishes beside the total where its count is zero
        // (it gave the reversed interval 0.1250 to 0.0000 with status 0).
        Refusal{{"-s", "0", "-f", "5", "-m", "user-beta", "--prior-a", ".0000000000000000001", "--prior-b", "1"}, " The user-specified value for the a parameter of the beta prior is too small to count beside the total number of observations; with no successes it must be more than the total times 5.43e-20\n"},
        // The command line's own rules.
        Refusal{{"-s", "3", "-f", "4", "-m", "clopper-pearson", "--cc"}, "--cc (the standard continuity correction) applies only to the wald, agresti-coull and wilson methods, not to clopper-pearson.\n"},
        Refusal{{"-s", "3", "-f", "4", "-m", "wilson", "--c2", "0.1"}, "--c2 is used only by the tailored-score method, not by wilson.\n"},
        Refusal{{"-s", "3", "-f", "4", "-m", "tailored-exact"}, "The tailored-exact method needs --c3.\n"},
        Refusal{{"-s", "3", "-f", "4", "-m", "probit"}, "~Unknown method \"probit\". The methods are: wald, agresti-coull,"},
        Refusal{{"-s", "3"}, "~Give the number of successes (-s) and of failures (-f)"},
        Refusal{{"-s", "3", "-f", "4", "--format", "json", "--digits", "6"}, "--digits applies to the text format only; csv and json carry full precision.\n"},
        Refusal{{"-s", "3", "-f", "4", "--format", "xml"}, "~--format"},
        Refusal{{"-s", "3", "-f", "4", "-m", "all", "--report"}, "--report writes the report of one method: choose it with -m.\n"},
        Refusal{{"--batch", "-", "-s", "3"}, "--batch reads every input from its file: --successes cannot be given with it.\n"},
        Refusal{{"--batch", "/nonexistent/studies.csv"}, "Cannot read the batch file \"/nonexistent/studies.csv\": No such file or directory.\n"},
        Refusal{{"--batch", "/"}, "Cannot read the batch file \"/\": Is a directory.\n"}));

TEST(Batch, ARefusedRowGivesStatusThreeAndTheOtherRowsStillComeOut) {
  const std::vector<Inputs> computed{
      {"wilson", "12", "30", "6", "0.95", {}, true},
      {"clopper-pearson", "12", "30", "6", "0.95", {}},
      {"user-beta", "4", "0", "2", "0.90", {{"prior_a", "0.5"}, {"prior_b", "0.5"}}},
      {"tailored-exact", "7", "3", "2", "0.95", {{"c3", "0.05"}}},
  };
  const CliRun fromFile = RunCli({"--batch", KORVANE_CLI_SAMPLE, "--format", "json"});
  EXPECT_EQ(fromFile.status, 3) << fromFile.err;
  EXPECT_EQ(fromFile.err, "");
  const json rows = json::parse(fromFile.out);
  ASSERT_EQ(rows.size(), 5u);
  const std::array<std::size_t, 4> at{0, 1, 3, 4};
  for (std::size_t k = 0; k < at.size(); ++k) {
    SCOPED_TRACE(computed[k].method);
    EXPECT_EQ(rows[at[k]].at("row"), at[k] + 1);
    ExpectSameAsEngine(rows[at[k]], computed[k]);
  }
  EXPECT_EQ(rows[2].at("row"), 3);
  EXPECT_EQ(rows[2].at("error"),
            " An uninformative, i.e., beta(0,0), prior cannot be used if the number of successes or "
            "number of failures is zero ");
  EXPECT_FALSE(rows[2].contains("lower"));

  // The same table from standard input, as CSV: a header and five rows, in
  // the same order, the refusal in its error column.
  const CliRun fromInput = RunCli({"--batch", "-"}, Slurp(KORVANE_CLI_SAMPLE));
  EXPECT_EQ(fromInput.status, 3);
  std::istringstream lines(fromInput.out);
  std::vector<std::string> csv;
  for (std::string line; std::getline(lines, line);) csv.push_back(line);
  ASSERT_EQ(csv.size(), 6u);
  EXPECT_EQ(csv[0].rfind("row,method,method_code,successes,failures,ties,level,sides,continuity_correction,", 0), 0u);
  EXPECT_EQ(csv[0].substr(csv[0].size() - 31), "lower,upper,point,error,warning");
  EXPECT_EQ(csv[3].rfind("3,beta00,5,4,0,2,0.9,two,false,", 0), 0u) << csv[3];
  EXPECT_NE(csv[3].find(",\" An uninformative"), std::string::npos) << csv[3];
  EXPECT_EQ(csv[2].find("clopper-pearson"), 2u);

  // Every row accepted: status 0.
  const CliRun clean = RunCli({"--batch", "-"}, "failures,successes\n3,4\n\n5,0\n");
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_EQ(std::count(clean.out.begin(), clean.out.end(), '\n'), 3);
}

TEST(Batch, TheReadmesIdentifierExampleKeepsItsSites) {
  const CliRun run = RunCli({"--batch", KORVANE_CLI_SITES, "--keep", "site", "--format", "json"});
  EXPECT_EQ(run.status, 3) << run.err;
  const json rows = json::parse(run.out);
  ASSERT_EQ(rows.size(), 4u);
  const std::array<const char*, 4> sites{"North", "South", "East", "West"};
  for (std::size_t k = 0; k < sites.size(); ++k) {
    EXPECT_EQ(rows[k].at("row"), k + 1);
    EXPECT_EQ(rows[k].at("site"), sites[k]);
  }
  ExpectSameAsEngine(rows[0], {"wilson", "12", "30", "6", "0.95", {}});
  ExpectSameAsEngine(rows[3], {"clopper-pearson", "20", "25", "3", "0.95", {}});
  // The missing ties refuse their row, which keeps what was given.
  EXPECT_TRUE(rows[2].at("ties").is_null());
  EXPECT_EQ(rows[2].at("given").at("ties"), ".");
  EXPECT_EQ(rows[2].at("given").at("successes"), "9");
  EXPECT_NE(rows[2].at("error").get<std::string>().find("The value is missing"), std::string::npos);
  // Without --keep the site column refuses the batch.
  const CliRun refused = RunCli({"--batch", KORVANE_CLI_SITES});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--keep site"), std::string::npos) << refused.err;
}

// A batch of awkward rows against the bytes the program wrote when they
// were recorded: every method and side, options, the continuity correction,
// crossed limits, every kind of refused row with its given texts, kept text
// that could start a formula or holds quotes, commas, line breaks, a tab or
// bytes that are not UTF-8, blank lines, CRLF, levels typed to full
// precision and a quote left open at the end. Both formats, from a named
// file and from standard input.
TEST(Batch, AwkwardRowsComeOutByteForByteAsRecorded) {
  const fs::path folder = fs::path(KORVANE_CLI_FIXTURES) / "batch";
  const std::string table = Slurp(folder / "awkward.csv");
  const std::string warnings = Slurp(folder / "awkward.err");
  ASSERT_FALSE(table.empty());
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } forms[] = {
      {{"--keep", "site,note"}, "awkward.out.csv"},
      {{"--keep", "note,site", "--format", "json"}, "awkward.out.json"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.expected);
    const std::string expected = Slurp(folder / form.expected);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> named{"--batch", (folder / "awkward.csv").string()};
    named.insert(named.end(), form.args.begin(), form.args.end());
    std::vector<std::string> piped{"--batch", "-"};
    piped.insert(piped.end(), form.args.begin(), form.args.end());
    for (const CliRun& run : {RunCli(named), RunCli(piped, table)}) {
      EXPECT_EQ(run.status, 3);
      EXPECT_EQ(run.out, expected);
      EXPECT_EQ(run.err, warnings);
    }
  }
}

// The tailored Wald form adds the same shift to both passes and divides both
// by the nominal sample size: here both centre on 5 / 100, and the limits
// cross (docs/tailored-wald.md). The numbers stand, with a warning.
TEST(CrossedLimits, WarnOnStandardErrorAndInTheWarningFieldWithStatusZero) {
  const std::vector<std::string> crossing{"-s", "5", "-f", "5", "-m", "tailored-wald",
                                          "--nominal-successes", "5", "--nominal-sample-size",
                                          "100", "--c1", "0"};
  const std::string cause = "(S + F + T + 2u) / v = 0.1000";
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  const CliRun text = RunCli(crossing);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("0.9073  0.0927  0.5000"), std::string::npos) << text.out;
  EXPECT_EQ(text.err.rfind("korvane-cli: warning: tailored-wald: The lower limit lies above the "
                           "upper limit: ", 0), 0u) << text.err;
  EXPECT_NE(text.err.find(cause), std::string::npos) << text.err;

  const CliRun asJson = RunCli(with(crossing, {"--format", "json"}));
  EXPECT_EQ(asJson.status, 0);
  const json object = json::parse(asJson.out);
  EXPECT_GT(object.at("lower").get<double>(), object.at("upper").get<double>());
  EXPECT_NE(object.at("warning").get<std::string>().find(cause), std::string::npos);

  const CliRun asCsv = RunCli(with(crossing, {"--format", "csv"}));
  EXPECT_EQ(asCsv.status, 0);
  const std::size_t headerEnd = asCsv.out.find('\n');
  EXPECT_EQ(asCsv.out.substr(0, headerEnd).substr(headerEnd - 14), ",error,warning");
  EXPECT_NE(asCsv.out.find(",,\"The lower limit lies above"), std::string::npos) << asCsv.out;

  const CliRun batch = RunCli({"--batch", "-", "--format", "json"},
                              "successes,failures,method,nominal_successes,nominal_sample_size,c1\n"
                              "5,5,tailored-wald,7,14,0\n5,5,tailored-wald,5,100,0\n");
  EXPECT_EQ(batch.status, 0);
  const json rows = json::parse(batch.out);
  EXPECT_FALSE(rows.at(0).contains("warning"));
  EXPECT_TRUE(rows.at(1).contains("warning"));
  EXPECT_EQ(batch.err.rfind("korvane-cli: warning: row 2, tailored-wald: ", 0), 0u) << batch.err;
  EXPECT_EQ(std::count(batch.err.begin(), batch.err.end(), '\n'), 1);

  // Limits in order: no warning anywhere.
  const CliRun ordered = RunCli({"-s", "5", "-f", "5", "-m", "tailored-wald",
                                 "--nominal-successes", "7", "--nominal-sample-size", "14",
                                 "--c1", "0", "--format", "json"});
  EXPECT_EQ(ordered.err, "");
  EXPECT_FALSE(json::parse(ordered.out).contains("warning"));
}

TEST(Report, EqualsTheWorksheetsReportForTheSameInputs) {
  const std::vector<Inputs> cases{
      {"clopper-pearson", "10", "10", "0", "0.95", {}},
      {"wald", "7", "3", "2", ".9", {}, true},
      {"tailored-wald", "7", "3", "2", "0.95", {{"nominal_successes", "7.5"}, {"nominal_sample_size", "13"}, {"c1", "0.1"}}},
      {"user-beta", "3", "0", "2", "0.9", {{"prior_a", "0"}, {"prior_b", "1.5"}}},
  };
  for (const Inputs& inputs : cases) {
    SCOPED_TRACE(inputs.method);
    std::vector<std::string> args = inputs.Args();
    args.push_back("--report");
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;

    ReportSnapshot snapshot;
    snapshot.MethodIndex = IndexOf(inputs.method);
    snapshot.CorrectionEnabled = MethodAt(snapshot.MethodIndex).CorrectionApplies;
    snapshot.CorrectionIndex = inputs.cc ? 1 : 0;
    snapshot.VisibleFields = {{"Number of successes :", inputs.s}, {"Number of failures :", inputs.f},
                              {"Number of ties:", inputs.t},
                              {"Level of confidence required (e.g., 0.95):", inputs.level}};
    // Fields 5 to 7 in the worksheet's order.
    for (const MethodField& field : MethodAt(snapshot.MethodIndex).Fields)
      if (field.Used())
        snapshot.VisibleFields.push_back({std::string(field.Caption), inputs.options.at(std::string(field.Column))});
    const IntervalInputs in = inputs.Engine();
    snapshot.ConfidenceLevel = in.ConfidenceLevel;
    snapshot.Result = ComputeInterval(in);
    std::string expected;
    for (const std::string& line : ReportLines(snapshot)) expected += line + "\n";
    EXPECT_EQ(run.out, expected);
  }
  // The worksheet's own example: Clopper-Pearson on 10, 10, 0 at 0.95.
  const CliRun run = RunCli({"-s", "10", "-f", "10", "-t", "0", "-l", "0.95", "-m", "clopper-pearson", "--report"});
  EXPECT_NE(run.out.find("\n 95.00% confidence interval on proportion of successes =  0.2720 to  0.7280  \n"),
            std::string::npos);
}

TEST(Text, ShowsTheMethodsCaptionAndTheAskedDecimals) {
  const CliRun run = RunCli({"-s", "10", "-f", "10", "-m", "clopper-pearson", "--digits", "6"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The caption column is as wide as the caption; numbers right-aligned.
  // The exact limits for 10 of 20 at 0.95 are the beta quantiles
  // 0.2719578496 and 0.7280421504 (mpmath, 30 digits, outside the test run).
  EXPECT_EQ(run.out, "Method" + std::string(24, ' ') + "     Lower     Upper     Point\n"
                     "Clopper-Pearson (exact) method  0.271958  0.728042  0.500000\n");
}

TEST(HelpAndVersion, DocumentTheInterfaceAndExitZero) {
  CliRun run = RunCli({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const MethodInfo& method : Methods) EXPECT_NE(run.out.find(method.CliName), std::string::npos);
  // The help as one line: its phrases may wrap anywhere.
  std::string flat;
  for (const char c : run.out)
    if (!(std::isspace(static_cast<unsigned char>(c)) && !flat.empty() && flat.back() == ' '))
      flat += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
  for (const char* words :
       {"--batch", "--report", "--digits", "--nominal-sample-size", "Exit status", "--keep COL[,COL...]",
        // the missing-value rule, --keep and the row rules
        "A value with no digit in it is missing and refused", "a missing value and refuses its row",
        "A column that is neither an input column nor kept refuses the batch",
        "row 1 is the line right under it", "A blank line (nothing but blanks and commas) is counted",
        "number of fields differs from the header's", "a quote stands inside a field"})
    EXPECT_NE(flat.find(words), std::string::npos) << words;
  run = RunCli({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "korvane-cli " KORVANE_VERSION "\n");
}

}  // namespace
}  // namespace korvane
