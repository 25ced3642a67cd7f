#include "cli/Output.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"

namespace korvane::cli {

namespace {

// The output's fields in column order. Kept and Option stand for a run of
// columns each: the kept columns in --keep's order, the method options in
// the method table's order.
enum class Column {
  Row, Kept, Method, MethodCode, Successes, Failures, Ties, Level, Sides, TieModel, TieTheta,
  TieThetaHigh, Correction, Option, Lower, Upper, Point, PointHigh, Error, Warning,
  Given  // JSON only: a refused row's input cells as given, one object
};
// The tie columns, present only when a tie model is named; tie_theta_high
// and point_high (a range of theta's upper end and its estimate) only where
// a theta may be a range.
constexpr std::size_t TieColumnCount = 2;
constexpr int ColumnKinds = static_cast<int>(Column::Given) + 1;

constexpr std::array<std::string_view, ColumnKinds> FixedNames{
    "row", "", "method", "method_code", "successes", "failures", "ties", "level", "sides",
    "tie_model", "tie_theta", "tie_theta_high", "continuity_correction", "", "lower", "upper",
    "point", "point_high", "error", "warning",
    "given"};

// Which column a field fills: index is the kept column's or the option's.
struct FieldKey {
  Column Of;
  std::size_t Index = 0;
};

// The column of an input given as text, by its output name (a row refused
// before its inputs were read shows these); nullopt for no such column.
std::optional<FieldKey> KeyNamed(std::string_view name) {
  for (int c = 0; c < ColumnKinds; ++c)
    if (!FixedNames[static_cast<std::size_t>(c)].empty() &&
        FixedNames[static_cast<std::size_t>(c)] == name)
      return FieldKey{static_cast<Column>(c)};
  for (int k = 0; k < MethodOptionCount; ++k)
    if (OptionInfo(static_cast<MethodOption>(k)).Column == name)
      return FieldKey{Column::Option, static_cast<std::size_t>(k)};
  return std::nullopt;
}

// A field's value as the row holds it; each format writes it its own way.
// Message: an error in the worksheet's words, its lines separated by
// carriage returns.
struct FieldValue {
  // Null: a JSON null, for an input not read. Given: the row's Given, a
  // JSON object.
  enum class Kind { Number, Integer, Bool, Text, Message, Null, Given } Of;
  double Number = 0;
  std::int64_t Integer = 0;
  bool Flag = false;
  std::string_view Text;
};

FieldValue NumberValue(long double value) {
  return {FieldValue::Kind::Number, static_cast<double>(value), 0, false, {}};
}
FieldValue IntegerValue(std::int64_t value) { return {FieldValue::Kind::Integer, 0, value, false, {}}; }
FieldValue BoolValue(bool value) { return {FieldValue::Kind::Bool, 0, 0, value, {}}; }
FieldValue TextValue(std::string_view text) { return {FieldValue::Kind::Text, 0, 0, false, text}; }
FieldValue MessageValue(std::string_view text) { return {FieldValue::Kind::Message, 0, 0, false, text}; }
FieldValue NullValue() { return {FieldValue::Kind::Null, 0, 0, false, {}}; }
FieldValue GivenValue() { return {FieldValue::Kind::Given, 0, 0, false, {}}; }

// Calls emit(key, name, value) for each field of a row, in output order; a
// field absent from a row is not emitted (an empty CSV cell, no JSON key).
// In JSON (json), a batch row keeps one schema: the counts and the level
// are numbers, or null where the row was refused before they were read,
// and a refused row's cells as given are text in one object, given.
template <typename Emit>
void ForEachField(const ResultRow& row, bool batch, Emit&& emit, bool json = false) {
  auto fixed = [&](Column column, FieldValue value) {
    emit(FieldKey{column}, FixedNames[static_cast<std::size_t>(column)], value);
  };
  if (batch) fixed(Column::Row, IntegerValue(row.BatchRow));
  for (std::size_t k = 0; k < row.Kept.size(); ++k)
    emit(FieldKey{Column::Kept, k}, row.Kept[k].first, TextValue(row.Kept[k].second));
  fixed(Column::Method, TextValue(row.Method));
  const bool inputsRead = row.Outcome && row.Outcome->InputsRead;
  if (row.Outcome) fixed(Column::MethodCode, NumberValue(row.Outcome->Inputs.MethodCode));
  const bool schema = json && batch;
  if (schema && !inputsRead)
    for (Column column : {Column::Successes, Column::Failures, Column::Ties, Column::Level})
      fixed(column, NullValue());
  if (!inputsRead && !schema)
    for (const auto& [name, value] : row.Given)
      if (const std::optional<FieldKey> key = KeyNamed(name)) emit(*key, name, TextValue(value));
  if (row.Outcome) {
    const CaseOutcome& outcome = *row.Outcome;
    const IntervalInputs& in = outcome.Inputs;
    if (outcome.InputsRead) {
      fixed(Column::Successes, IntegerValue(in.Successes));
      fixed(Column::Failures, IntegerValue(in.Failures));
      fixed(Column::Ties, IntegerValue(in.Ties));
      fixed(Column::Level, NumberValue(in.ConfidenceLevel));
      fixed(Column::Sides, TextValue(analysis::SidesName(outcome.Sides)));
      if (outcome.TieModel) {
        fixed(Column::TieModel, TextValue(analysis::TieModelName(outcome.TieModel->Kind)));
        if (outcome.TieModel->Kind == analysis::TieModelKind::Binomial)
          fixed(Column::TieTheta, NumberValue(outcome.TieModel->Theta));
        if (outcome.TieModel->IsRange())
          fixed(Column::TieThetaHigh, NumberValue(*outcome.TieModel->ThetaHigh));
      }
      fixed(Column::Correction, BoolValue(in.ContinuityCorrection));
      for (MethodOption option : outcome.UsedOptions) {
        const MethodField& field = OptionInfo(option);
        emit(FieldKey{Column::Option, static_cast<std::size_t>(option)}, field.Column,
             NumberValue(in.*field.Member));
      }
    }
    if (outcome.Ok()) {
      fixed(Column::Lower, NumberValue(outcome.Result.Lower));
      fixed(Column::Upper, NumberValue(outcome.Result.Upper));
      fixed(Column::Point, NumberValue(outcome.Result.PointEstimate));
      if (outcome.TieModel && outcome.TieModel->IsRange())
        fixed(Column::PointHigh, NumberValue(analysis::TieModelPointHigh(in, *outcome.TieModel)));
    }
  }
  // The row's refusal, copied only for an unknown method's message.
  std::string unknown;
  std::string_view error = row.RowError;
  if (error.empty() && row.Outcome) error = row.Outcome->Error;
  if (error.empty() && !row.Outcome) error = unknown = row.Error();
  if (schema && !error.empty()) fixed(Column::Given, GivenValue());
  if (!error.empty()) fixed(Column::Error, MessageValue(error));
  if (row.Outcome && row.Outcome->Ok() && !row.Outcome->Warning.empty())
    fixed(Column::Warning, TextValue(row.Outcome->Warning));
}

void AppendNumber(std::string& out, double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A column's number: std::to_chars's shortest form takes some hundreds of
// instructions, and a batch's rows mostly repeat a column's value (the
// level, the method's code), so each thread keeps each column's last value,
// compared bit for bit, and its text.
void AppendNumberOf(std::string& out, FieldKey key, double value) {
  struct Memo {
    std::uint64_t Bits = 0;
    bool Valid = false;
    std::uint8_t Size = 0;
    std::array<char, 32> Text{};  // the longest double takes 24
  };
  thread_local std::array<Memo, ColumnKinds + MethodOptionCount> memos;
  const std::size_t index = key.Of == Column::Option
                                ? static_cast<std::size_t>(ColumnKinds) + key.Index
                                : static_cast<std::size_t>(key.Of);
  if (index >= memos.size()) {
    AppendNumber(out, value);
    return;
  }
  Memo& memo = memos[index];
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (!memo.Valid || memo.Bits != bits) {
    const auto result = std::to_chars(memo.Text.data(), memo.Text.data() + memo.Text.size(), value);
    memo.Size = static_cast<std::uint8_t>(result.ptr - memo.Text.data());
    memo.Bits = bits;
    memo.Valid = true;
  }
  out.append(memo.Text.data(), memo.Size);
}

// Numbers and booleans are written alike in both formats; false for text.
bool AppendScalar(std::string& out, FieldKey key, const FieldValue& value) {
  switch (value.Of) {
    case FieldValue::Kind::Number: AppendNumberOf(out, key, value.Number); return true;
    case FieldValue::Kind::Integer: AppendInteger(out, value.Integer); return true;
    case FieldValue::Kind::Bool: out += value.Flag ? "true" : "false"; return true;
    case FieldValue::Kind::Null: out += "null"; return true;
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Message:
    case FieldValue::Kind::Given: break;
  }
  return false;
}

// A JSON string; bytes that are not UTF-8 (a batch file in another
// encoding) become the replacement character instead of failing. Printable
// ASCII without a quote or a backslash stands as it is, as the library
// would write it.
void AppendJsonString(std::string& out, std::string_view value) {
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += value;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(value))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

namespace {

// A cell as RFC 4180 writes it.
void AppendCsvCell(std::string& out, std::string_view text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (plain) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// CsvText, appended.
void AppendCsvText(std::string& out, std::string_view text) {
  const char first = text.empty() ? 'a' : text[0];
  const bool formulaStart = first == '=' || first == '+' || first == '-' || first == '@' ||
                            first == '\t' || first == '\r';
  // A plain number cannot be a formula: -3 stays -3.
  const bool plainNumber =
      formulaStart && text.size() > 1 && text[0] == '-' &&
      text.find_first_not_of("0123456789.", 1) == std::string_view::npos &&
      text.find_first_of("0123456789", 1) != std::string_view::npos &&
      std::count(text.begin(), text.end(), '.') <= 1;
  if (!formulaStart || plainNumber) {
    AppendCsvCell(out, text);
    return;
  }
  std::string marked = "'";
  marked += text;
  AppendCsvCell(out, marked);
}

std::vector<std::string> CsvColumns(bool batch, const std::vector<std::string>& kept,
                                    bool tieColumns, bool rangeColumns) {
  std::vector<std::string> columns;
  if (batch) columns.emplace_back("row");
  columns.insert(columns.end(), kept.begin(), kept.end());
  for (const char* name : {"method", "method_code", "successes", "failures", "ties", "level",
                           "sides"})
    columns.emplace_back(name);
  if (tieColumns) {
    columns.emplace_back("tie_model");
    columns.emplace_back("tie_theta");
    if (rangeColumns) columns.emplace_back("tie_theta_high");
  }
  columns.emplace_back("continuity_correction");
  for (int k = 0; k < MethodOptionCount; ++k)
    columns.emplace_back(OptionInfo(static_cast<MethodOption>(k)).Column);
  for (const char* name : {"lower", "upper", "point"}) columns.emplace_back(name);
  if (tieColumns && rangeColumns) columns.emplace_back("point_high");
  for (const char* name : {"error", "warning"}) columns.emplace_back(name);
  return columns;
}

}  // namespace

std::string ResultRow::Error() const {
  if (!RowError.empty()) return RowError;
  if (!Outcome) return "Unknown method \"" + Method + "\". The methods are: " + MethodNameList() + ".";
  return Outcome->Error;
}

std::string FormatScientific(long double value, int digits) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::scientific, digits);
  return std::string(buffer, result.ptr);
}

void WriteText(std::ostream& out, const std::vector<ResultRow>& rows, int digits) {
  struct Line {
    std::string Caption;
    std::vector<std::string> Numbers;
    std::string Error;
  };
  // A range of theta adds its upper end's estimate.
  const bool ranges = std::any_of(rows.begin(), rows.end(), [](const ResultRow& row) {
    return row.Outcome && row.Outcome->TieModel && row.Outcome->TieModel->IsRange();
  });
  std::vector<Line> lines;
  std::size_t captionWidth = std::string_view("Method").size();
  std::size_t numberWidth = std::string_view(ranges ? "Point high" : "Lower").size();
  for (const ResultRow& row : rows) {
    Line line;
    line.Caption = row.Outcome ? std::string(MethodAt(row.Outcome->MethodIndex).Caption)
                               : row.Method;
    if (row.Outcome && row.Outcome->Ok()) {
      const IntervalResult& r = row.Outcome->Result;
      // In full precision a limit of 2.5e-7 keeps its digits: each number
      // in scientific form with digits decimals.
      const bool full = row.Outcome->Precision == analysis::Precision::Full;
      auto formatted = [&](long double value) {
        return full ? FormatScientific(value, digits) : FormatFixed(value, digits);
      };
      line.Numbers = {formatted(r.Lower), formatted(r.Upper), formatted(r.PointEstimate)};
      if (ranges) {
        const auto& model = row.Outcome->TieModel;
        line.Numbers.push_back(formatted(model ? analysis::TieModelPointHigh(row.Outcome->Inputs, *model)
                                               : r.PointEstimate));
      }
      for (const std::string& number : line.Numbers) numberWidth = std::max(numberWidth, number.size());
    } else {
      line.Error = MessageOneLine(row.Error());
    }
    captionWidth = std::max(captionWidth, line.Caption.size());
    lines.push_back(std::move(line));
  }
  auto pad = [](const std::string& text, std::size_t width, bool right) {
    const std::string blanks(width > text.size() ? width - text.size() : 0, ' ');
    return right ? blanks + text : text + blanks;
  };
  // A tie model asked for is named above the table.
  for (const ResultRow& row : rows) {
    if (!row.Outcome || !row.Outcome->TieModel) continue;
    out << "Tie model: " << analysis::DescribeTieModel(*row.Outcome->TieModel) << '\n';
    break;
  }
  // A one-sided bound says which side it is; its open end shows as 0 or 1.
  for (const ResultRow& row : rows) {
    if (!row.Outcome || row.Outcome->Sides == analysis::Sides::Two) continue;
    out << (row.Outcome->Sides == analysis::Sides::Lower
                ? "One-sided lower bound (the upper end is 1)\n"
                : "One-sided upper bound (the lower end is 0)\n");
    break;
  }
  out << pad("Method", captionWidth, false);
  for (const char* heading : {"Lower", "Upper", "Point"}) out << "  " << pad(heading, numberWidth, true);
  if (ranges) out << "  " << pad("Point high", numberWidth, true);
  out << '\n';
  for (const Line& line : lines) {
    if (line.Error.empty()) {
      out << pad(line.Caption, captionWidth, false);
      for (const std::string& number : line.Numbers) out << "  " << pad(number, numberWidth, true);
    } else {
      // The message stands where the numbers would; its own blanks are kept.
      out << pad(line.Caption, captionWidth, false) << "  " << line.Error;
    }
    out << '\n';
  }
}

std::string CsvText(const std::string& text) {
  std::string cell;
  AppendCsvText(cell, text);
  return cell;
}

void WriteCsvHeader(std::ostream& out, bool batch, const std::vector<std::string>& kept,
                    bool tieColumns, bool rangeColumns) {
  const std::vector<std::string> columns = CsvColumns(batch, kept, tieColumns, rangeColumns);
  for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << CsvText(columns[i]);
  out << '\n';
}

// A field's CSV cell, appended.
void AppendCsvCellOf(std::string& out, FieldKey key, const FieldValue& value) {
  if (AppendScalar(out, key, value)) return;
  if (value.Of == FieldValue::Kind::Message) {
    AppendCsvText(out, MessageOneLine(value.Text));
  } else if (key.Of != Column::Kept && std::any_of(value.Text.begin(), value.Text.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 && c != '\t';
             })) {
    // An input cell as given, or a method name as typed: shown, not obeyed.
    AppendCsvText(out, VisibleControls(value.Text));
  } else {
    AppendCsvText(out, value.Text);
  }
}

void AppendCsvLine(std::string& out, const ResultRow& row, bool batch,
                   const std::vector<std::string>& kept, bool tieColumns, bool rangeColumns) {
  // The columns: row (batch only), the kept ones, method up to the
  // correction (the tie columns only when asked for), the options, lower up
  // to warning (point_high with the range columns).
  const auto position = [](Column c) { return static_cast<std::size_t>(c); };
  const bool ranges = tieColumns && rangeColumns;
  const std::size_t keptAt = batch ? 1 : 0;
  const std::size_t methodAt = keptAt + kept.size();
  const std::size_t absent = (tieColumns ? 0 : TieColumnCount) + (ranges ? 0 : 1);
  const std::size_t optionsAt = methodAt + (position(Column::Option) - position(Column::Method)) - absent;
  const std::size_t lowerAt = optionsAt + static_cast<std::size_t>(MethodOptionCount);
  const std::size_t count = lowerAt + (position(Column::Warning) - position(Column::Lower)) + (ranges ? 1 : 0);
  // The column of a field; nullopt for a kept field whose name is not kept.
  const auto columnOf = [&](FieldKey key, std::string_view name) -> std::optional<std::size_t> {
    switch (key.Of) {
      case Column::Row: return 0;
      case Column::Kept: {
        std::size_t k = key.Index;
        if (k >= kept.size() || kept[k] != name)
          k = static_cast<std::size_t>(std::find(kept.begin(), kept.end(), name) - kept.begin());
        if (k == kept.size()) return std::nullopt;
        return keptAt + k;
      }
      case Column::Option: return optionsAt + key.Index;
      case Column::TieModel:
      case Column::TieTheta:
        if (!tieColumns) return std::nullopt;
        return methodAt + position(key.Of) - position(Column::Method);
      case Column::TieThetaHigh:
        if (!ranges) return std::nullopt;
        return methodAt + position(key.Of) - position(Column::Method);
      case Column::PointHigh:
        if (!ranges) return std::nullopt;
        return lowerAt + position(key.Of) - position(Column::Lower);
      default:
        if (key.Of > Column::TieThetaHigh && key.Of < Column::Option)
          return methodAt + position(key.Of) - position(Column::Method) - absent;
        if (key.Of < Column::Option) return methodAt + position(key.Of) - position(Column::Method);
        return lowerAt + position(key.Of) - position(Column::Lower) - (key.Of > Column::PointHigh && !ranges ? 1 : 0);
    }
  };

  // The fields mostly come in column order: each cell is then written in
  // its place at once, with the commas before it.
  const std::size_t start = out.size();
  std::size_t commas = 0;
  std::optional<std::size_t> last;
  bool inOrder = true;
  ForEachField(row, batch, [&](FieldKey key, std::string_view name, const FieldValue& value) {
    if (!inOrder) return;
    const std::optional<std::size_t> at = columnOf(key, name);
    if (!at) return;
    if (last && *at <= *last) {
      inOrder = false;
      return;
    }
    last = at;
    out.append(*at - commas, ',');
    commas = *at;
    AppendCsvCellOf(out, key, value);
  });
  if (inOrder) {
    out.append(count - 1 - commas, ',');
    out += '\n';
    return;
  }
  // Otherwise (the given texts of a refused row put cc before sides) the
  // cells are gathered first; the first field for a column fills it.
  out.resize(start);
  std::vector<std::string> cells(count);
  std::vector<bool> filled(count, false);
  ForEachField(row, batch, [&](FieldKey key, std::string_view name, const FieldValue& value) {
    const std::optional<std::size_t> at = columnOf(key, name);
    if (!at || filled[*at]) return;
    filled[*at] = true;
    AppendCsvCellOf(cells[*at], key, value);
  });
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += cells[i];
  }
  out += '\n';
}

std::string CsvLine(const ResultRow& row, bool batch, const std::vector<std::string>& kept,
                    bool tieColumns, bool rangeColumns) {
  std::string line;
  AppendCsvLine(line, row, batch, kept, tieColumns, rangeColumns);
  return line;
}

void WriteCsv(std::ostream& out, const std::vector<ResultRow>& rows, bool batch,
              const std::vector<std::string>& kept) {
  const bool tieColumns = std::any_of(rows.begin(), rows.end(), [](const ResultRow& row) {
    return row.Outcome && row.Outcome->TieModel;
  });
  const bool rangeColumns = std::any_of(rows.begin(), rows.end(), [](const ResultRow& row) {
    return row.Outcome && row.Outcome->TieModel && row.Outcome->TieModel->IsRange();
  });
  WriteCsvHeader(out, batch, kept, tieColumns, rangeColumns);
  for (const ResultRow& row : rows) out << CsvLine(row, batch, kept, tieColumns, rangeColumns);
}

void AppendJsonObject(std::string& text, const ResultRow& row) {
  text += '{';
  bool first = true;
  ForEachField(row, row.BatchRow > 0, [&](FieldKey key, std::string_view name, const FieldValue& value) {
    if (!first) text += ", ";
    first = false;
    // Only a kept column's name is the user's text; the others are ours.
    if (key.Of == Column::Kept) {
      AppendJsonString(text, name);
    } else {
      text += '"';
      text += name;
      text += '"';
    }
    text += ": ";
    if (AppendScalar(text, key, value)) return;
    if (value.Of == FieldValue::Kind::Given) {
      text += '{';
      for (std::size_t k = 0; k < row.Given.size(); ++k) {
        if (k) text += ", ";
        AppendJsonString(text, row.Given[k].first);
        text += ": ";
        AppendJsonString(text, row.Given[k].second);
      }
      text += '}';
    } else if (value.Of == FieldValue::Kind::Message) {
      AppendJsonString(text, MessageLines(value.Text));
    } else {
      AppendJsonString(text, value.Text);
    }
  }, true);
  text += '}';
}

std::string JsonObject(const ResultRow& row) {
  std::string text;
  AppendJsonObject(text, row);
  return text;
}

void WriteJsonObjects(std::ostream& out, const std::vector<std::string>& objects, bool asArray) {
  if (!asArray && objects.size() == 1) {
    out << objects.front() << '\n';
    return;
  }
  out << '[';
  for (std::size_t i = 0; i < objects.size(); ++i) out << (i ? ",\n  " : "\n  ") << objects[i];
  out << (objects.empty() ? "]\n" : "\n]\n");
}

void WriteJson(std::ostream& out, const std::vector<ResultRow>& rows, bool asArray) {
  std::vector<std::string> objects;
  objects.reserve(rows.size());
  for (const ResultRow& row : rows) objects.push_back(JsonObject(row));
  WriteJsonObjects(out, objects, asArray);
}

}  // namespace korvane::cli
