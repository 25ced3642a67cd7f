#include "cli/DiffBatch.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cli/Batch.hpp"
#include "compute/Methods.hpp"
#include "request/MethodLists.hpp"

namespace korvane::cli {

namespace {

using namespace korvane::request;

enum Column {
  Successes1, Failures1, Ties1, Successes2, Failures2, Ties2, MethodColumn, LevelColumn, RatioColumn,
  CcColumn, TieModelColumn, TieThetaColumn, FirstOption
};
constexpr int ColumnCount = FirstOption + MethodOptionCount;

std::string_view ColumnName(int column) {
  static constexpr std::array<std::string_view, FirstOption> fixed{
      "successes1", "failures1", "ties1", "successes2", "failures2", "ties2",
      "method",     "level",     "ratio", "cc",         "tie_model", "tie_theta"};
  if (column < FirstOption) return fixed[static_cast<std::size_t>(column)];
  return OptionInfo(static_cast<MethodOption>(column - FirstOption)).Column;
}

// The ratio column: a cc cell's words, or ratio and difference.
std::optional<bool> ReadRatio(const std::string& cell) {
  const std::string value = Lower(cell);
  if (value == "ratio") return true;
  if (value == "difference") return false;
  return ReadCc(cell);
}

// Fields of the output that no input column fills (given: a refused JSON
// row's cells): a kept column may not take one of these names.
constexpr std::array<std::string_view, 13> OutputOnlyNames{
    "row",       "contrast", "estimate1", "lower1", "upper1", "estimate2", "lower2",
    "upper2",    "estimate", "lower",     "upper",  "error",  "given"};

struct Layout {
  std::array<int, ColumnCount> At{};
  std::vector<std::pair<std::string, std::size_t>> Kept;
  std::size_t Width = 0;
  bool NamesTieModels = false;
};

std::string ReadLayout(const CsvRow& header, const std::vector<std::string>& keep, Layout& layout) {
  if (!header.Error.empty()) return "The batch file's header row: " + header.Error;
  CsvRecord names = header.Fields;
  while (names.size() > 1 && Trim(names.back()).empty()) names.pop_back();
  layout.Width = names.size();
  layout.At.fill(-1);
  auto columnOf = [](std::string_view name) {
    const std::string lower = Lower(Trim(name));
    for (int c = 0; c < ColumnCount; ++c)
      if (ColumnName(c) == lower) return c;
    return -1;
  };
  std::vector<std::string_view> inputNames;
  for (int c = 0; c < ColumnCount; ++c) inputNames.push_back(ColumnName(c));
  if (std::string e = KeptColumnsError("--keep", keep, inputNames, {OutputOnlyNames.begin(), OutputOnlyNames.end()});
      !e.empty())
    return e;
  std::vector<bool> keptFound(keep.size(), false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name{Trim(names[i])};
    const int column = columnOf(name);
    const auto kept = std::find_if(keep.begin(), keep.end(),
                                   [&](const std::string& k) { return Lower(k) == Lower(name); });
    if (column < 0 && kept == keep.end())
      return "The batch file's header names the column \"" + VisibleControls(name) +
             "\", which is not an input column of diff. The input columns are: " + DiffInputColumnNames() +
             ". To carry it through to the output unread, name it with --keep (--keep " +
             VisibleControls(name) + ").";
    const bool twice = column >= 0 ? layout.At[static_cast<std::size_t>(column)] >= 0
                                   : keptFound[static_cast<std::size_t>(kept - keep.begin())];
    if (twice) return "The batch file's header names the column \"" + name + "\" twice.";
    if (column >= 0) {
      layout.At[static_cast<std::size_t>(column)] = static_cast<int>(i);
    } else {
      keptFound[static_cast<std::size_t>(kept - keep.begin())] = true;
      layout.Kept.emplace_back(*kept, i);
    }
  }
  for (std::size_t k = 0; k < keep.size(); ++k)
    if (!keptFound[k])
      return "--keep names the column \"" + keep[k] + "\", which the batch file's header does not have.";
  // The kept columns in --keep's order.
  std::sort(layout.Kept.begin(), layout.Kept.end(), [&](const auto& a, const auto& b) {
    return std::find(keep.begin(), keep.end(), a.first) < std::find(keep.begin(), keep.end(), b.first);
  });
  for (int required : {Successes1, Failures1, Successes2, Failures2})
    if (layout.At[static_cast<std::size_t>(required)] < 0)
      return "The batch file's header has no column \"" + std::string(ColumnName(required)) +
             "\": the columns successes1, failures1, successes2 and failures2 are required.";
  layout.NamesTieModels = layout.At[TieModelColumn] >= 0 || layout.At[TieThetaColumn] >= 0;
  return {};
}

void ComputeRow(const CsvRow& csv, const Layout& layout, const DiffBatchOptions& options, DiffBatchRow& row) {
  const CsvRecord& record = csv.Fields;
  auto cell = [&](std::size_t index) {
    return index < record.size() ? Trim(record[index]) : std::string_view();
  };
  auto input = [&](int column) -> std::optional<std::string> {
    const int index = layout.At[static_cast<std::size_t>(column)];
    if (index < 0 || cell(static_cast<std::size_t>(index)).empty()) return std::nullopt;
    return std::string(cell(static_cast<std::size_t>(index)));
  };
  for (const auto& [name, index] : layout.Kept) row.Kept.emplace_back(name, cell(index));
  for (int c = 0; c < ColumnCount; ++c)
    if (std::optional<std::string> text = input(c)) row.Given.emplace_back(ColumnName(c), *text);
  row.Method = input(MethodColumn).value_or(options.Method.value_or(""));

  if (!csv.Error.empty()) {
    row.Error = csv.Error;
    return;
  }
  std::size_t used = record.size();
  while (used > layout.Width && Trim(record[used - 1]).empty()) --used;
  if (used != layout.Width) {
    row.Error = "This row has " + std::to_string(used) + (used == 1 ? " field" : " fields") +
                "; the header has " + std::to_string(layout.Width) + ".";
    return;
  }
  if (row.Method.empty()) {
    row.Error = "This row names no method: give it in the method column or with -m.";
    return;
  }
  const std::optional<int> method = FindMethod(row.Method);
  if (!method) {
    row.Error = "Unknown method \"" + row.Method + "\". The methods are: " + MethodNameList() + ".";
    return;
  }
  const std::optional<std::string> ratioCell = input(RatioColumn);
  const std::optional<bool> ratio = ratioCell ? ReadRatio(*ratioCell) : options.Ratio;
  if (!ratio) {
    row.Error = "The ratio column holds \"" + *ratioCell +
                "\": write 1, true, yes or ratio for the ratio, or 0, false, no, difference or nothing "
                "for the difference.";
    return;
  }
  const std::optional<std::string> ccCell = input(CcColumn);
  const std::optional<bool> cc = ccCell ? ReadCc(*ccCell)
                                        : options.Cc && MethodAt(*method).CorrectionApplies;
  if (!cc) {
    row.Error = CcCellError(*ccCell);
    return;
  }
  CaseTexts first;
  if (std::optional<std::string> level = input(LevelColumn)) {
    first.Level = *level;
  } else if (options.Level) {
    first.Level = *options.Level;
  }
  first.ContinuityCorrection = *cc;
  // The tie model as a batch of intervals reads it.
  std::optional<std::string> tieModel = input(TieModelColumn);
  if (!tieModel) tieModel = options.TieModel;
  std::optional<std::string> tieTheta = input(TieThetaColumn);
  if (!tieTheta && tieModel == analysis::TieModelName(analysis::TieModelKind::Binomial))
    tieTheta = options.TieTheta;
  if (!tieModel && !tieTheta && (layout.NamesTieModels || options.TieModel || options.TieTheta))
    tieModel = std::string(analysis::TieModelName(analysis::TieModelKind::Uniform));
  if (std::string e = ReadTieModel(tieModel, tieTheta, TieModelColumns, first.TieModel); !e.empty()) {
    row.Error = std::move(e);
    return;
  }
  first.Precision = options.Precision;
  if (first.Precision == analysis::Precision::Full && first.TieModel &&
      first.TieModel->Kind != analysis::TieModelKind::Uniform) {
    row.Error = FullPrecisionTieModelError;
    return;
  }
  for (int k = 0; k < MethodOptionCount; ++k) {
    std::optional<std::string> option = input(FirstOption + k);
    if (!option && OptionMethod(static_cast<MethodOption>(k)) == *method)
      option = options.Options[static_cast<std::size_t>(k)];
    first.Options[static_cast<std::size_t>(k)] = std::move(option);
  }
  CaseTexts second = first;
  // A blank count cell is a missing count; a ties column left out means no ties.
  first.Successes = input(Successes1).value_or("");
  first.Failures = input(Failures1).value_or("");
  if (layout.At[Ties1] >= 0) first.Ties = input(Ties1).value_or("");
  second.Successes = input(Successes2).value_or("");
  second.Failures = input(Failures2).value_or("");
  if (layout.At[Ties2] >= 0) second.Ties = input(Ties2).value_or("");
  row.Outcome = ComputeTwoGroups(first, second, *method, *ratio, Naming::Columns);
  row.Error = row.Outcome->Error;
}

}  // namespace

std::string DiffInputColumnNames() {
  std::string names;
  for (int c = 0; c < ColumnCount; ++c) {
    if (c) names += ", ";
    names += ColumnName(c);
  }
  return names;
}

std::string RunDiffBatch(std::istream& in, const std::vector<std::string>& keep,
                         const DiffBatchOptions& options, const DiffBatchSink& sink, bool& anyRefused) {
  anyRefused = false;
  CsvReader reader(in, 0);
  CsvRow header;
  while (reader.Next(header, true) && IsBlank(header) && header.Error.empty()) {
  }
  if (reader.Utf16()) return Utf16FileError;
  if (header.TooLong)
    return "The batch file's header row" + header.Error.substr(std::string_view("This row").size()) +
           " The batch is refused.";
  if (header.Fields.empty() || (IsBlank(header) && header.Error.empty()))
    return "The batch file is empty: it needs a header row naming its columns (at least successes1, "
           "failures1, successes2 and failures2).";
  if (reader.Ambiguous())
    return "The batch file's header holds more than one of comma, semicolon and tab.";
  Layout layout;
  if (std::string e = ReadLayout(header, keep, layout); !e.empty()) return e;
  const bool tieColumns = layout.NamesTieModels || options.TieModel || options.TieTheta;
  if (sink.Begin) sink.Begin(keep, tieColumns);
  CsvRow csv;
  while (reader.Next(csv)) {
    if (IsBlank(csv) && csv.Error.empty()) continue;  // counted in the numbering, no row
    DiffBatchRow row;
    row.Row = static_cast<int>(csv.Line - header.Line);
    ComputeRow(csv, layout, options, row);
    if (!row.Error.empty()) anyRefused = true;
    if (sink.Row) sink.Row(row);
  }
  return {};
}

}  // namespace korvane::cli
