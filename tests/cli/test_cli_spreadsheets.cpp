// Batches as spreadsheets and statistics packages write them: a byte order
// mark, CRLF, headers in any case with blanks around them, semicolons or
// tabs between fields and decimal commas, and the file's own names for the
// input columns (--columns).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/Batch.hpp"
#include "cli/Cli.hpp"
#include "compute/Methods.hpp"
#include "tests/cli/CliRunner.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

using testing::CliRun;

CliRun Batch(const std::string& table, const std::vector<std::string>& args) {
  std::vector<std::string> words{"--batch", "-"};
  words.insert(words.end(), args.begin(), args.end());
  return testing::RunCliOn(words, table);
}

// The same sites written with a separator and a decimal mark: a quoted
// name holding the separator, a blank line, a missing count, a blank ties
// cell (a missing count too) and a level per row.
std::string Sites(char separator, char decimal) {
  const std::string s(1, separator);
  auto number = [&](std::string text) {
    for (char& c : text)
      if (c == '.') c = decimal;
    return text;
  };
  return "\xEF\xBB\xBF Site " + s + " Successes" + s + "FAILURES" + s + "Ties " + s + "Level\r\n" +
         "\"North" + s + " upper\"" + s + "12" + s + "30" + s + "6" + s + number("0.95") + "\r\n" +
         "South" + s + "22" + s + "19" + s + "3" + s + number("0.9") + "\r\n" +
         "\r\n" +
         "East" + s + "NA" + s + "4" + s + "1" + s + number("0.95") + "\r\n" +
         "West" + s + "7" + s + "3" + s + s + number("0.995") + "\r\n";
}

TEST(Spreadsheets, SemicolonsTabsAndDecimalCommasGiveTheSameLimitsBitForBit) {
  const CliRun commas = Batch(Sites(',', '.'), {"--keep", "site", "--format", "json"});
  ASSERT_EQ(commas.Status, 3) << commas.Err;
  const auto rows = nlohmann::json::parse(commas.Out);
  ASSERT_EQ(rows.size(), 4u);
  // Row numbers count the blank line; the missing count refuses its row alone.
  const int numbers[] = {1, 2, 4, 5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i]["row"], numbers[i]);
  EXPECT_EQ(rows[0]["site"], "North, upper");
  EXPECT_TRUE(rows[3]["ties"].is_null());
  EXPECT_NE(rows[3]["error"].get<std::string>().find("Number of ties"), std::string::npos);
  EXPECT_NE(rows[2]["error"].get<std::string>().find("The value is missing"), std::string::npos);
  EXPECT_FALSE(rows[2].contains("lower"));

  const struct {
    char separator;
    char decimal;
    std::vector<std::string> args;
  } others[] = {
      {';', ',', {"--decimal", ","}},
      {';', ',', {"--delimiter", ";", "--decimal", ","}},
      {'\t', ',', {"--decimal", ","}},
      {'\t', '.', {"--delimiter", "tab"}},
      {';', '.', {}},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(std::string(1, other.separator) + " " + std::string(1, other.decimal));
    std::vector<std::string> args{"--keep", "site", "--format", "json"};
    args.insert(args.end(), other.args.begin(), other.args.end());
    const CliRun run = Batch(Sites(other.separator, other.decimal), args);
    ASSERT_EQ(run.Status, 3) << run.Err;
    const auto same = nlohmann::json::parse(run.Out);
    ASSERT_EQ(same.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (const char* field : {"row", "successes", "failures", "ties", "level", "lower", "upper", "point"}) {
        ASSERT_EQ(same[i].contains(field), rows[i].contains(field)) << field;
        if (rows[i].contains(field) && rows[i].contains("lower")) {
          EXPECT_EQ(same[i][field].dump(), rows[i][field].dump()) << field;
        }
      }
    }
    // A refused row gives its cells back as written.
    EXPECT_EQ(same[2]["given"]["level"], (std::string{'0', other.decimal, '9', '5'}));
    EXPECT_EQ(same[0]["site"], "North" + std::string(1, other.separator) + " upper");
  }
}

TEST(Spreadsheets, TheSeparatorAndTheDecimalMarkAreRefusedWhereTheyCannotBeRead) {
  const struct {
    std::string table;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"successes;failures,note\n1;2,x\n", {},
       "The batch file's header holds more than one of comma, semicolon and tab: name the separator "
       "with --delimiter (',', ';' or tab).\n"},
      {"successes,failures\n1,2\n", {"--decimal", ","},
       "--decimal ',' needs a separator other than the comma: the file's fields are separated by "
       "commas. Give --delimiter ';' or tab.\n"},
      {"successes,failures\n1,2\n", {"--delimiter", ",", "--decimal", ","},
       "--decimal ',' needs a separator other than the comma: give --delimiter ';' or tab.\n"},
      {"successes,failures\n1,2\n", {"--delimiter", "|"}, "--delimiter takes ',', ';' or tab.\n"},
      {"successes,failures\n1,2\n", {"--decimal", "'"}, "--decimal takes '.' or ','.\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Batch(c.table, c.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, c.message);
  }
  // With a separator named, the other characters are text.
  const CliRun named = Batch("successes;failures;note\n1;2;a,b\n", {"--delimiter", ";", "--keep", "note"});
  EXPECT_EQ(named.Status, 0) << named.Err;
  EXPECT_NE(named.Out.find("\n1,\"a,b\",jeffreys,3,1,2,"), std::string::npos) << named.Out;
}

// --columns reads the file's names as Korvane's, in any case; a name that
// reads like a count is pointed to --columns, any other to --keep.
TEST(Spreadsheets, ColumnsMapTheFilesNames) {
  const std::string table = "Site,Above,below,AT_THRESHOLD\nA,12,30,6\n";
  const CliRun mapped = Batch(table, {"--columns", "successes=above, failures=Below,ties=at_threshold",
                                      "--keep", "SITE"});
  ASSERT_EQ(mapped.Status, 0) << mapped.Err;
  const CliRun plain = Batch("site,successes,failures,ties\nA,12,30,6\n", {"--keep", "SITE"});
  ASSERT_EQ(plain.Status, 0);
  EXPECT_EQ(mapped.Out, plain.Out);

  const CliRun count = Batch(table, {"--keep", "site"});
  EXPECT_EQ(count.Status, 2);
  EXPECT_NE(count.Err.find("names the column \"Above\", which is not an input column."), std::string::npos);
  EXPECT_NE(count.Err.find("map it with --columns (--columns successes=Above)"), std::string::npos) << count.Err;
  const CliRun other = Batch("region,successes,failures\nA,1,2\n", {});
  EXPECT_EQ(other.Status, 2);
  EXPECT_EQ(other.Err.find("--columns"), std::string::npos) << other.Err;
  EXPECT_NE(other.Err.find("name it with --keep (--keep region)"), std::string::npos) << other.Err;

  const struct {
    std::string columns;
    std::string message;
  } refused[] = {
      {"successes", "--columns takes COLUMN=NAME pairs separated by commas, such as "
                    "successes=above,failures=below,ties=at_threshold; \"successes\" is none.\n"},
      {"hits=above", "--columns names \"hits\", which is not an input column. The input columns are: "
                     "successes, failures, ties, level, method, cc, sides, tie_model, tie_theta, "
                     "nominal_successes, "
                     "nominal_sample_size, c1, c2, c3, prior_a, prior_b.\n"},
      {"successes=above,successes=below", "--columns names successes twice.\n"},
      {"successes=above,failures=ABOVE", "--columns reads two columns from \"ABOVE\".\n"},
      {"successes=above,failures=below,ties=none",
       "--columns reads ties from the column \"none\", which the batch file's header does not have.\n"},
  };
  for (const auto& r : refused) {
    const CliRun run = Batch(table, {"--columns", r.columns, "--keep", "site"});
    EXPECT_EQ(run.Status, 2) << r.columns;
    EXPECT_EQ(run.Err, r.message);
  }
}

CliRun Single(const std::vector<std::string>& args) { return testing::RunCliOn(args); }

// -m all over a batch: one row per method per site, in the method table's
// order with the site's row number repeated, each the same bit for bit as
// the interval form's -m all for that site.
TEST(BatchDefaults, EveryMethodGivesTwelveRowsPerSite) {
  const std::vector<std::string> options{"--nominal-successes", "30", "--nominal-sample-size", "100",
                                         "--c1", "0",  "--c2",  "0.5", "--c3", "0.05",
                                         "--prior-a", "0.5", "--prior-b", "0.5", "-l", "0.9"};
  std::vector<std::string> args{"--keep", "site", "-m", "all", "--format", "json"};
  args.insert(args.end(), options.begin(), options.end());
  const CliRun batch = Batch("site,successes,failures,ties\nNorth,12,30,6\nSouth,22,19,3\n", args);
  ASSERT_EQ(batch.Status, 0) << batch.Err << batch.Out;
  const auto rows = nlohmann::json::parse(batch.Out);
  ASSERT_EQ(rows.size(), 24u);
  const std::vector<std::vector<std::string>> counts{{"-s", "12", "-f", "30", "-t", "6"},
                                                     {"-s", "22", "-f", "19", "-t", "3"}};
  for (std::size_t site = 0; site < 2; ++site) {
    std::vector<std::string> single = counts[site];
    single.insert(single.end(), {"-m", "all", "--format", "json"});
    single.insert(single.end(), options.begin(), options.end());
    const CliRun alone = Single(single);
    ASSERT_EQ(alone.Status, 0) << alone.Err;
    const auto expected = nlohmann::json::parse(alone.Out);
    ASSERT_EQ(expected.size(), 12u);
    for (std::size_t m = 0; m < 12; ++m) {
      const auto& row = rows[site * 12 + m];
      EXPECT_EQ(row["row"], static_cast<int>(site) + 1);
      EXPECT_EQ(row["site"], site == 0 ? "North" : "South");
      for (const char* field : {"method", "method_code", "level", "lower", "upper", "point"})
        EXPECT_EQ(row[field].dump(), expected[m][field].dump()) << field << " " << m;
    }
  }
}

// The method, level and sides given on the command line serve the rows
// whose cells are empty; a cell wins for its row; an option reaches only
// the rows of its method.
TEST(BatchDefaults, AColumnWinsOverTheOption) {
  const CliRun run = Batch("successes,failures,method,level,sides\n12,30,,,\n12,30,wilson,0.9,two\n"
                           "12,30,tailored-exact,,\n",
                           {"-m", "wald", "-l", "0.99", "--sides", "lower", "--c3", "0.05", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto rows = nlohmann::json::parse(run.Out);
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    std::vector<std::string> args;
  } alone[] = {
      {{"-m", "wald", "-l", "0.99", "--sides", "lower"}},
      {{"-m", "wilson", "-l", "0.9"}},
      {{"-m", "tailored-exact", "-l", "0.99", "--sides", "lower", "--c3", "0.05"}},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<std::string> args{"-s", "12", "-f", "30", "--format", "json"};
    args.insert(args.end(), alone[i].args.begin(), alone[i].args.end());
    const auto expected = nlohmann::json::parse(Single(args).Out);
    for (const char* field : {"method", "level", "sides", "lower", "upper", "point"})
      EXPECT_EQ(rows[i][field].dump(), expected[field].dump()) << i << " " << field;
  }
  const CliRun unknown = Batch("successes,failures\n1,2\n", {"-m", "walt"});
  EXPECT_EQ(unknown.Status, 2);
  EXPECT_EQ(unknown.Err.rfind("Unknown method \"walt\".", 0), 0u) << unknown.Err;
}

// A PNG's height in pixels, from its header chunk.
std::uint32_t PngHeight(const std::string& png) {
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return 0;
  std::uint32_t height = 0;
  for (int i = 20; i < 24; ++i) height = height << 8 | static_cast<unsigned char>(png[static_cast<std::size_t>(i)]);
  return height;
}

// --plot with --batch: one row of the picture per result row, a refused
// row keeping its row as a gap, -m all twelve rows per site.
TEST(BatchDefaults, APlotOfABatchHasARowPerResult) {
  testing::TempDirectory dir;
  const std::string computed = "site,successes,failures\nNorth,12,30\nSouth,22,19\nWest,20,25\n";
  const std::string gap = "site,successes,failures\nNorth,12,30\nSouth,NA,19\nWest,20,25\n";
  const std::string twice = computed + "A,1,2\nB,3,4\nC,5,6\n";
  auto height = [&](const std::string& table, std::vector<std::string> args, int status) {
    const std::string png = (dir.Path() / "forest.png").string();
    args.insert(args.end(), {"--keep", "site", "--plot", png});
    const CliRun run = Batch(table, args);
    EXPECT_EQ(run.Status, status) << run.Err;
    return PngHeight(testing::ReadWholeFile(png));
  };
  const std::uint32_t three = height(computed, {}, 0);
  EXPECT_GT(three, 0u);
  EXPECT_EQ(height(gap, {}, 3), three);
  EXPECT_GT(height(twice, {}, 0), three);
  const std::vector<std::string> all{"-m", "all", "--nominal-successes", "30", "--nominal-sample-size", "100",
                                     "--c1", "0", "--c2", "0.5", "--c3", "0.05", "--prior-a", "1", "--prior-b", "1"};
  EXPECT_GT(height(computed, all, 0), height(twice, {}, 0));

  const CliRun bad = Batch(computed, {"--plot", (dir.Path() / "forest.jpg").string()});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.Out, "");
}

// A blank cell in a count column the header has is a missing count, as NA
// is, in every count column; a ties column left out of the header means no
// ties, and blank level, method, cc and sides cells take their defaults.
TEST(BlankCells, ABlankCountIsMissingAndOtherBlanksTakeTheDefaults) {
  const std::string header = "successes,failures,ties,level,method,cc,sides\n";
  const struct {
    std::string row;
    std::string field;
    std::string message;
  } refused[] = {
      {",19,3,,,,", "Number of successes", "Data have not been entered in this field."},
      {"22,,3,,,,", "Number of failures", "Data have not been entered in this field."},
      {"22,19,,,,,", "Number of ties", "Data have not been entered in this field."},
      {"22,19, ,,,,", "Number of ties", "Data have not been entered in this field."},
      {"22,19,NA,,,,", "Number of ties", "The value is missing"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.row);
    const CliRun run = Batch(header + c.row + "\n", {"--format", "json"});
    EXPECT_EQ(run.Status, 3) << run.Err;
    const auto rows = nlohmann::json::parse(run.Out);
    ASSERT_EQ(rows.size(), 1u);
    const std::string error = rows[0].value("error", "");
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(rows[0].contains("lower"));
  }

  // Computed alike: the defaults written out, left blank, left out.
  const std::string forms[] = {
      "successes,failures,ties\n22,19,0\n",
      "successes,failures\n22,19\n",
      header + "22,19,0,,,,\n",
  };
  std::vector<nlohmann::json> computed;
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const CliRun run = Batch(form, {"--format", "json"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto rows = nlohmann::json::parse(run.Out);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].contains("lower")) << run.Out;
    EXPECT_EQ(rows[0]["ties"], 0);
    computed.push_back(rows[0]);
  }
  for (const char* field : {"method", "level", "sides", "continuity_correction", "lower", "upper"})
    for (const auto& row : computed) EXPECT_EQ(row[field].dump(), computed[0][field].dump()) << field;
}

// Every JSON row of a batch keeps one schema, refused or not: a field has
// one type wherever it is not null, the counts and the level are in every
// row as numbers or null, and a refused row's cells as given are text in
// given, which a computed row does not have.
TEST(BatchJson, EveryRowHasOneSchema) {
  const std::string table =
      "site,successes,failures,ties,level,method,cc,sides,nominal_successes,nominal_sample_size,c1\n"
      "good,12,30,6,0.95,wilson,yes,,,,\n"
      "na,NA,30,6,0.95,wilson,,,,,\n"
      "blank-ties,12,30,,0.95,wilson,,,,,\n"
      "blank-s,,30,6,,,,,,,\n"
      "bad-cc,12,30,6,0.95,wilson,maybe,,,,\n"
      "unknown,12,30,6,0.95,nosuch,,,,,\n"
      "twice,12,30,6,0.95,\"wilson,wilson\",,,,,\n"
      "short,12,30\n"
      "level,12,30,6,1.5,,,,,,\n"
      "empty,0,0,0,0.9,,,,,,\n"
      "options,12,30,6,0.95,tailored-wald,,,14,52,0\n"
      "options-missing,12,30,6,0.95,tailored-wald,,,14,,\n"
      "sides,7,3,2,0.99,wald,,lower,,,\n";
  const CliRun run = Batch(table, {"--keep", "site", "--format", "json"});
  ASSERT_EQ(run.Status, 3) << run.Err;
  const auto rows = nlohmann::json::parse(run.Out);
  ASSERT_EQ(rows.size(), 13u);

  std::map<std::string, nlohmann::json::value_t> types;
  int refusedCount = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dump());
    for (const char* count : {"successes", "failures", "ties"}) {
      ASSERT_TRUE(row.contains(count)) << count;
      EXPECT_TRUE(row[count].is_null() || row[count].is_number_integer()) << count;
    }
    ASSERT_TRUE(row.contains("level"));
    EXPECT_TRUE(row["level"].is_null() || row["level"].is_number());
    for (const auto& [key, value] : row.items()) {
      if (value.is_null()) continue;
      // Integers and other numbers are one type: a number.
      const auto type = value.is_number() ? nlohmann::json::value_t::number_float : value.type();
      const auto [at, added] = types.emplace(key, type);
      EXPECT_TRUE(added || at->second == type) << key;
    }
    if (row.contains("error")) {
      ++refusedCount;
      ASSERT_TRUE(row.contains("given"));
      ASSERT_TRUE(row["given"].is_object());
      for (const auto& [name, text] : row["given"].items()) EXPECT_TRUE(text.is_string()) << name;
      EXPECT_FALSE(row.contains("lower"));
    } else {
      EXPECT_FALSE(row.contains("given"));
      EXPECT_TRUE(row["lower"].is_number());
    }
  }
  EXPECT_EQ(refusedCount, 10);
  // The cells as given, blank ones left out.
  EXPECT_EQ(rows[1]["given"]["successes"], "NA");
  EXPECT_FALSE(rows[2]["given"].contains("ties"));
  EXPECT_EQ(rows[2]["given"]["failures"], "30");
  EXPECT_EQ(rows[4]["given"]["continuity_correction"], "maybe");
  EXPECT_EQ(rows[9]["given"]["successes"], "0");
  EXPECT_EQ(rows[9]["successes"], 0);
}


// --keep in a batch of intervals and in diff --batch: one rule, one message.
// No kept column takes an input column's name or an output field's (its
// cell would stand where a result belongs, or repeat a JSON key), and none
// is named twice, whatever its case.
TEST(KeptColumns, BothBatchesRefuseTheSameClashesInTheSameWords) {
  const std::string intervals = "site,successes,failures,lower,given,note\nA,5,3,x,y,z\n";
  const std::string pairs = "site,successes1,failures1,successes2,failures2,lower,given,contrast,note\n"
                            "A,5,3,4,4,x,y,w,z\n";
  const auto both = [&](const std::vector<std::string>& keep) {
    std::vector<std::string> plain{"--batch", "-", "--format", "json"};
    std::vector<std::string> diff{"diff", "--batch", "-", "-m", "wilson", "--format", "json"};
    plain.insert(plain.end(), keep.begin(), keep.end());
    diff.insert(diff.end(), keep.begin(), keep.end());
    return std::pair{testing::RunCliOn(plain, intervals), testing::RunCliOn(diff, pairs)};
  };
  const std::string field = "\": the output has a field of that name. Rename the column in the file.\n";
  const struct {
    std::vector<std::string> keep;
    std::string message;
  } cases[] = {
      {{"--keep", "lower"}, "--keep cannot carry a column named \"lower" + field},
      {{"--keep", "note,given"}, "--keep cannot carry a column named \"given" + field},
      {{"--keep", "site,site"}, "--keep names the column \"site\" twice.\n"},
      {{"--keep", "site", "--keep", "Site"}, "--keep names the column \"Site\" twice.\n"},
      {{"--keep", "failures1"}, "--keep names \"failures1\", which is an input column: it is read, not kept.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep.back());
    const auto [plain, diff] = both(c.keep);
    EXPECT_EQ(diff.Status, 2);
    EXPECT_EQ(diff.Out, "");
    EXPECT_EQ(diff.Err, c.message);
    if (c.keep.back() == "failures1") continue;  // a name of diff's inputs only
    EXPECT_EQ(plain.Status, 2);
    EXPECT_EQ(plain.Out, "");
    EXPECT_EQ(plain.Err, c.message);
  }
  // diff's own result fields.
  for (const char* name : {"contrast", "estimate1", "upper2", "error"}) {
    const CliRun run = testing::RunCliOn({"diff", "--batch", "-", "--keep", name}, std::string(name) +
                                         ",successes1,failures1,successes2,failures2,method\nq,5,3,4,4,wilson\n");
    EXPECT_EQ(run.Status, 2) << name;
    EXPECT_EQ(run.Err, "--keep cannot carry a column named \"" + std::string(name) + field);
  }
  // A name that is no field of either output is carried through by both.
  const CliRun plain = testing::RunCliOn({"--batch", "-", "--format", "json", "--keep", "note,site"},
                                         "site,successes,failures,note\nA,5,3,z\n");
  const CliRun diff = testing::RunCliOn({"diff", "--batch", "-", "-m", "wilson", "--format", "json", "--keep", "note,site"},
                                        "site,successes1,failures1,successes2,failures2,note\nA,5,3,4,4,z\n");
  for (const CliRun* run : {&plain, &diff}) {
    ASSERT_EQ(run->Status, 0) << run->Err;
    const auto rows = nlohmann::json::parse(run->Out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["note"], "z");
    EXPECT_EQ(rows[0]["site"], "A");
    EXPECT_TRUE(rows[0]["lower"].is_number());
  }
}

// The names of the methods all takes with these method options given, in
// the method table's order: every method without options, and a method
// with options once one of them is given.
std::vector<std::string> AllWith(const std::vector<std::string_view>& given) {
  std::vector<std::string> names;
  for (const MethodInfo& method : Methods) {
    bool needs = false, any = false;
    for (const MethodField& field : method.Fields) {
      if (!field.Used()) continue;
      needs = true;
      any = any || std::find(given.begin(), given.end(), field.Column) != given.end();
    }
    if (!needs || any) names.emplace_back(method.CliName);
  }
  return names;
}

// -m all over plain counts: each row gives one computed row per method
// that needs no options, exit 0. A row's own option cell brings its method
// in for that row; a method cell may say all, or list methods.
TEST(BatchAll, TakesTheMethodsEachRowsOptionsCanCompute) {
  const std::vector<std::string> plain = AllWith({});
  ASSERT_EQ(plain.size(), 8u);
  const std::string counts = "successes,failures,ties\n5,3,2\n12,30,6\n7,1,0\n";
  const CliRun run = Batch(counts, {"-m", "all", "--format", "json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  auto rows = nlohmann::json::parse(run.Out);
  ASSERT_EQ(rows.size(), 3 * plain.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["row"], i / plain.size() + 1);
    EXPECT_EQ(rows[i]["method"], plain[i % plain.size()]);
    EXPECT_TRUE(rows[i]["lower"].is_number()) << rows[i].dump();
  }

  const CliRun mixed = Batch("successes,failures,c3,prior_a,prior_b,method\n"
                             "12,30,0.05,,,\n"
                             "12,30,,1,,\n"
                             "12,30,0.05,,,all\n"
                             "12,30,,,,\"wilson,jeffreys\"\n"
                             "12,30,,,,beta11\n",
                             {"-m", "all", "--format", "json"});
  ASSERT_EQ(mixed.Status, 3) << mixed.Err;  // user-beta's prior b is missing on row 2
  rows = nlohmann::json::parse(mixed.Out);
  std::vector<std::pair<int, std::string>> expected;
  for (const std::string& name : AllWith({"c3"})) expected.emplace_back(1, name);
  for (const std::string& name : AllWith({"prior_a"})) expected.emplace_back(2, name);
  for (const std::string& name : AllWith({"c3"})) expected.emplace_back(3, name);
  expected.insert(expected.end(), {{4, "wilson"}, {4, "jeffreys"}, {5, "beta11"}});
  ASSERT_EQ(rows.size(), expected.size()) << mixed.Out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].dump());
    EXPECT_EQ(rows[i]["row"], expected[i].first);
    EXPECT_EQ(rows[i]["method"], expected[i].second);
    const bool missing = expected[i] == std::pair<int, std::string>{2, "user-beta"};
    if (missing) {
      EXPECT_EQ(rows[i]["error"], "The user-beta method needs prior_b.");
    } else {
      EXPECT_TRUE(rows[i]["lower"].is_number());
    }
  }
  // Each row as its method computes it alone.
  const auto alone = nlohmann::json::parse(
      Single({"-s", "12", "-f", "30", "-m", "tailored-exact", "--c3", "0.05", "--format", "json"}).Out);
  for (const auto& row : rows) {
    if (row["method"] == "tailored-exact") {
      EXPECT_EQ(row["lower"].dump(), alone["lower"].dump());
    }
  }
}

// The progress of a batch of several methods counts the file's rows: it
// never passes the total, and ends at it.
TEST(BatchAll, TheProgressCountsTheFilesRows) {
  std::istringstream in("successes,failures\n5,3\n12,30\n7,1\n");
  std::vector<std::pair<std::size_t, std::size_t>> reports;
  cli::BatchSink sink;
  std::size_t rows = 0;
  sink.Rows = [&](const std::vector<cli::ResultRow>& block, const std::vector<std::string>&) { rows += block.size(); };
  cli::BatchDialect dialect;
  dialect.Method = "all";
  const cli::BatchRun run = cli::StreamBatch(
      in, {}, sink, [&](std::size_t done, std::size_t total) { reports.emplace_back(done, total); }, 3, 1,
      dialect);
  ASSERT_EQ(run.Error, "");
  EXPECT_EQ(rows, 3 * AllWith({}).size());
  ASSERT_FALSE(reports.empty());
  for (const auto& [done, total] : reports) EXPECT_LE(done, total);
  EXPECT_EQ(reports.back(), (std::pair<std::size_t, std::size_t>{3, 3}));
}

// -m takes a list as coverage does: in the interval form, one row per
// method as each computes alone; in a batch, one row per method per row.
TEST(MethodLists, TheIntervalFormAndTheBatchTakeAListOfMethods) {
  const CliRun list = Single({"-s", "12", "-f", "30", "-t", "6", "-m", "wilson,tailored-score,jeffreys",
                              "--c2", "0.1", "--format", "json"});
  ASSERT_EQ(list.Status, 0) << list.Err;
  const auto rows = nlohmann::json::parse(list.Out);
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<std::vector<std::string>> each{{"-m", "wilson"}, {"-m", "tailored-score", "--c2", "0.1"},
                                                   {"-m", "jeffreys"}};
  for (std::size_t i = 0; i < each.size(); ++i) {
    std::vector<std::string> args{"-s", "12", "-f", "30", "-t", "6", "--format", "json"};
    args.insert(args.end(), each[i].begin(), each[i].end());
    const auto one = nlohmann::json::parse(Single(args).Out);
    for (const char* field : {"method", "lower", "upper", "point"})
      EXPECT_EQ(rows[i][field].dump(), one[field].dump()) << field << " " << i;
  }
  const CliRun batch = Batch("successes,failures\n5,3\n12,30\n", {"-m", "jeffreys,wald"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  std::istringstream lines(batch.Out);
  std::string line;
  std::vector<std::string> starts;
  std::getline(lines, line);
  while (std::getline(lines, line)) starts.push_back(line.substr(0, line.find(',', line.find(',') + 1)));
  EXPECT_EQ(starts, (std::vector<std::string>{"1,jeffreys", "1,wald", "2,jeffreys", "2,wald"}));

  const struct {
    std::string methods;
    std::string message;
  } refused[] = {
      {"wilson,wilson", "The method \"wilson\" is named twice.\n"},
      {"wilson,nosuch", "Unknown method \"nosuch\". The methods are: wald, agresti-coull, tailored-wald, wilson, "
                        "tailored-score, clopper-pearson, mid-p, tailored-exact, jeffreys, beta00, beta11, "
                        "user-beta, or all.\n"},
      {"wilson,", "Unknown method \"\". The methods are: wald, agresti-coull, tailored-wald, wilson, "
                  "tailored-score, clopper-pearson, mid-p, tailored-exact, jeffreys, beta00, beta11, "
                  "user-beta, or all.\n"},
  };
  for (const auto& r : refused) {
    for (const CliRun& run : {Single({"-s", "3", "-f", "4", "-m", r.methods}),
                              Batch("successes,failures\n3,4\n", {"-m", r.methods})}) {
      EXPECT_EQ(run.Status, 2);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, r.message);
    }
  }
  // An option of a method the list does not name would go unread.
  const CliRun unread = Single({"-s", "3", "-f", "4", "-m", "wilson,jeffreys", "--c3", "0.05"});
  EXPECT_EQ(unread.Status, 2);
  EXPECT_EQ(unread.Err, "--c3 is used only by the tailored-exact method, which -m does not name.\n");
  EXPECT_EQ(Single({"-s", "3", "-f", "4", "-m", "wilson,tailored-exact", "--c3", "0.05"}).Status, 0);
}

// A number written with the other decimal mark than the file's is refused
// in its row, saying which mark the file takes: "1.000" in a file of
// decimal commas is a thousand written with a separator, never one, and
// "0,95" in a file of decimal points names --decimal. The other rows are
// computed.
TEST(Spreadsheets, ANumberWithTheOtherDecimalMarkIsRefusedNamingTheFilesMark) {
  const std::string comma = "\": with --decimal ',' the file's numbers take a decimal comma, and a point is "
                            "not read as one or as a thousands separator. Write the number with no point, "
                            "such as 1000 or 0,5.";
  const std::string point = "\": the file's numbers take a decimal point, and a comma is not read as one or as "
                            "a thousands separator. For a file that writes decimal commas (0,95), give "
                            "--decimal ','.";
  const struct {
    std::string table;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"successes;failures\n1.000;30\n5;3\n", {"--decimal", ","}, "The successes column holds \"1.000" + comma},
      {"successes;failures;level\n5;3;0.95\n5;3;0,9\n", {"--decimal", ","}, "The level column holds \"0.95" + comma},
      {"successes\tfailures\ttie_model\ttie_theta\n5\t3\tbinomial\t0.5\n5\t3\t\t\n", {"--decimal", ","},
       "The tie_theta column holds \"0.5" + comma},
      {"successes;failures;level\n5;3;0,95\n5;3;\n", {}, "The level column holds \"0,95" + point},
      {"successes;failures\n\"1,000\";30\n5;3\n", {}, "The successes column holds \"1,000" + point},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "json"});
    const CliRun run = Batch(c.table, args);
    ASSERT_EQ(run.Status, 3) << run.Err << run.Out;
    const auto rows = nlohmann::json::parse(run.Out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["error"], c.error);
    EXPECT_FALSE(rows[0].contains("lower"));
    EXPECT_TRUE(rows[1]["lower"].is_number()) << rows[1].dump();
  }
}

// A file saved as UTF-16, with or without its byte order mark, little or
// big end first: both batches refuse it with the advice to save it as
// UTF-8, instead of quoting its bytes as an unknown column.
TEST(Spreadsheets, AUtf16FileIsRefusedWithTheAdviceToSaveItAsUtf8) {
  const auto utf16 = [](const std::string& text, bool big, bool mark) {
    std::string bytes = mark ? (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
    for (const char c : text) bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  const std::string message = "The batch file is written in UTF-16, which korvane-cli does not read: save it "
                              "as UTF-8 text (CSV in UTF-8) and give it again.\n";
  for (const bool big : {false, true}) {
    for (const bool mark : {false, true}) {
      SCOPED_TRACE(std::to_string(big) + std::to_string(mark));
      const CliRun plain = Batch(utf16("successes,failures\r\n5,3\r\n", big, mark), {});
      const CliRun diff = testing::RunCliOn(
          {"diff", "--batch", "-", "-m", "wilson"},
          utf16("successes1,failures1,successes2,failures2\r\n5,3,4,4\r\n", big, mark));
      for (const CliRun* run : {&plain, &diff}) {
        EXPECT_EQ(run->Status, 2);
        EXPECT_EQ(run->Out, "");
        EXPECT_EQ(run->Err, message);
      }
    }
  }
  // The same text in UTF-8 runs.
  EXPECT_EQ(Batch("successes,failures\r\n5,3\r\n", {}).Status, 0);
}

}  // namespace
}  // namespace korvane
