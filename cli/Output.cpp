#include "cli/Output.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"

namespace korvane::cli {

namespace {

// A field of a machine-format row: its name and its value, already written
// as JSON (a number, true/false, or a quoted string) or as a CSV cell.
struct Field {
  std::string Name;
  std::string Json;
  std::string Csv;
};

Field NumberField(std::string name, long double value) {
  std::string text = ShortestNumber(static_cast<double>(value));
  return {std::move(name), text, text};
}

Field IntegerField(std::string name, std::int64_t value) {
  std::string text = std::to_string(value);
  return {std::move(name), text, text};
}

Field BoolField(std::string name, bool value) {
  std::string text = value ? "true" : "false";
  return {std::move(name), text, text};
}

// A JSON string; bytes that are not UTF-8 (a batch file in another
// encoding) become the replacement character instead of failing.
std::string JsonString(const std::string& value) {
  return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Text cells are neutralised for CSV; numbers and booleans are ours.
Field TextField(std::string name, const std::string& value, const std::string& csvValue) {
  return {std::move(name), JsonString(value), CsvText(csvValue)};
}

// The fields of a row, in output order; a field absent from a row is simply
// not in the list (an empty CSV cell, no JSON key).
std::vector<Field> FieldsOf(const ResultRow& row, bool batch) {
  std::vector<Field> fields;
  if (batch) fields.push_back(IntegerField("row", row.BatchRow));
  for (const auto& [name, value] : row.Kept) fields.push_back(TextField(name, value, value));
  fields.push_back(TextField("method", row.Method, row.Method));
  const bool inputsRead = row.Outcome && row.Outcome->InputsRead;
  if (row.Outcome)
    fields.push_back(NumberField("method_code", row.Outcome->Inputs.MethodCode));
  if (!inputsRead)
    for (const auto& [name, value] : row.Given) fields.push_back(TextField(name, value, value));
  if (row.Outcome) {
    const CaseOutcome& outcome = *row.Outcome;
    const IntervalInputs& in = outcome.Inputs;
    if (outcome.InputsRead) {
      fields.push_back(IntegerField("successes", in.Successes));
      fields.push_back(IntegerField("failures", in.Failures));
      fields.push_back(IntegerField("ties", in.Ties));
      fields.push_back(NumberField("level", in.ConfidenceLevel));
      fields.push_back(TextField("sides", std::string(analysis::SidesName(outcome.Sides)),
                                 std::string(analysis::SidesName(outcome.Sides))));
      fields.push_back(BoolField("continuity_correction", in.ContinuityCorrection));
      for (MethodOption option : outcome.UsedOptions) {
        const MethodField& field = OptionInfo(option);
        fields.push_back(NumberField(std::string(field.Column), in.*field.Member));
      }
    }
    if (outcome.Ok()) {
      fields.push_back(NumberField("lower", outcome.Result.Lower));
      fields.push_back(NumberField("upper", outcome.Result.Upper));
      fields.push_back(NumberField("point", outcome.Result.PointEstimate));
    }
  }
  const std::string error = row.Error();
  if (!error.empty())
    fields.push_back(TextField("error", MessageLines(error), MessageOneLine(error)));
  if (row.Outcome && row.Outcome->Ok() && !row.Outcome->Warning.empty())
    fields.push_back(TextField("warning", row.Outcome->Warning, row.Outcome->Warning));
  return fields;
}

std::vector<std::string> CsvColumns(bool batch, const std::vector<std::string>& kept) {
  std::vector<std::string> columns;
  if (batch) columns.emplace_back("row");
  columns.insert(columns.end(), kept.begin(), kept.end());
  for (const char* name : {"method", "method_code", "successes", "failures", "ties", "level",
                           "sides", "continuity_correction"})
    columns.emplace_back(name);
  for (int k = 0; k < MethodOptionCount; ++k)
    columns.emplace_back(OptionInfo(static_cast<MethodOption>(k)).Column);
  for (const char* name : {"lower", "upper", "point", "error", "warning"})
    columns.emplace_back(name);
  return columns;
}

// A cell as RFC 4180 writes it.
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string ResultRow::Error() const {
  if (!RowError.empty()) return RowError;
  if (!Outcome) return "Unknown method \"" + Method + "\". The methods are: " + MethodNameList() + ".";
  return Outcome->Error;
}

std::string ShortestNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string MessageLines(std::string_view message) {
  std::string text{message};
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

std::string MessageOneLine(std::string_view message) {
  std::string text;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\r') {
      text += message[i];
    } else if (i == 0 || message[i - 1] != '\r') {
      text += ' ';
    }
  }
  return text;
}

void WriteText(std::ostream& out, const std::vector<ResultRow>& rows, int digits) {
  struct Line {
    std::string Caption;
    std::array<std::string, 3> Numbers;
    std::string Error;
  };
  std::vector<Line> lines;
  std::size_t captionWidth = std::string_view("Method").size();
  std::size_t numberWidth = std::string_view("Lower").size();
  for (const ResultRow& row : rows) {
    Line line;
    line.Caption = row.Outcome ? std::string(MethodAt(row.Outcome->MethodIndex).Caption)
                               : row.Method;
    if (row.Outcome && row.Outcome->Ok()) {
      const IntervalResult& r = row.Outcome->Result;
      line.Numbers = {FormatFixed(r.Lower, digits), FormatFixed(r.Upper, digits),
                      FormatFixed(r.PointEstimate, digits)};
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
  const bool formulaStart = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  // A plain number cannot be a formula: -3 stays -3.
  const bool plainNumber =
      text.size() > 1 && text[0] == '-' &&
      text.find_first_not_of("0123456789.", 1) == std::string::npos &&
      text.find_first_of("0123456789", 1) != std::string::npos &&
      std::count(text.begin(), text.end(), '.') <= 1;
  return CsvCell(formulaStart && !plainNumber ? "'" + text : text);
}

void WriteCsvHeader(std::ostream& out, bool batch, const std::vector<std::string>& kept) {
  const std::vector<std::string> columns = CsvColumns(batch, kept);
  for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << CsvText(columns[i]);
  out << '\n';
}

std::string CsvLine(const ResultRow& row, bool batch, const std::vector<std::string>& kept) {
  const std::vector<std::string> columns = CsvColumns(batch, kept);
  const std::vector<Field> fields = FieldsOf(row, batch);
  std::string line;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) line += ',';
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&](const Field& f) { return f.Name == columns[i]; });
    if (field != fields.end()) line += field->Csv;
  }
  line += '\n';
  return line;
}

void WriteCsv(std::ostream& out, const std::vector<ResultRow>& rows, bool batch,
              const std::vector<std::string>& kept) {
  WriteCsvHeader(out, batch, kept);
  for (const ResultRow& row : rows) out << CsvLine(row, batch, kept);
}

std::string JsonObject(const ResultRow& row) {
  const std::vector<Field> fields = FieldsOf(row, row.BatchRow > 0);
  std::string text = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) text += ", ";
    text += JsonString(fields[i].Name);
    text += ": ";
    text += fields[i].Json;
  }
  text += '}';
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
