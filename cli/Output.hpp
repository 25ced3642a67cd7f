// Writing results: the aligned text table, CSV (RFC 4180) and JSON. Machine
// formats carry every number as the shortest decimal that reads back to the
// same double.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "request/Case.hpp"
#include "request/Rules.hpp"

namespace korvane::cli {

// A case, its outcome and the rules among options are the request layer's,
// shared with the Python module.
using namespace korvane::request;

// One result: a computed method, or a refusal. A batch row also carries
// its number in the file (the first row under the header is 1).
struct ResultRow {
  int BatchRow = 0;                // 0 outside a batch
  std::string Method;              // the method's name, as given for an unknown one
  std::optional<CaseOutcome> Outcome;  // absent when the method is unknown or not allowed
  std::string RowError;                // a refusal of the row itself (batch)
  // A batch row's columns carried through (--keep): name and cell, in order.
  std::vector<std::pair<std::string, std::string>> Kept;
  // A batch row's input cells as given, by output field name; a row refused
  // before its inputs were read shows these in place of the values read.
  std::vector<std::pair<std::string, std::string>> Given;

  // The row's refusal, or empty when it was computed.
  std::string Error() const;
};

enum class Format { Text, Csv, Json };

// 2.5318e-07 for digits 4: the value as a double, independent of the
// locale; full precision's numbers in text.
std::string FormatScientific(long double value, int digits);

void WriteText(std::ostream& out, const std::vector<ResultRow>& rows, int digits);
// kept: the names of the columns carried through, after row. Text that
// comes from the input is neutralised so that a spreadsheet opening the
// output cannot take it for a formula (see CsvText).
// The columns tie_model and tie_theta follow sides when some row names a
// tie model (in parts: when tieColumns is set); tie_theta_high after them
// and point_high after point when some row takes a range of theta (in
// parts: when rangeColumns is set too).
void WriteCsv(std::ostream& out, const std::vector<ResultRow>& rows, bool batch,
              const std::vector<std::string>& kept = {});
// WriteCsv in parts, for a batch written as it is computed: the header
// line, and one row's line.
void WriteCsvHeader(std::ostream& out, bool batch, const std::vector<std::string>& kept,
                    bool tieColumns = false, bool rangeColumns = false);
std::string CsvLine(const ResultRow& row, bool batch, const std::vector<std::string>& kept,
                    bool tieColumns = false, bool rangeColumns = false);
// One row as WriteJson writes it inside its array.
std::string JsonObject(const ResultRow& row);
// The same, appended to out: a batch's threads reuse their texts' room.
void AppendCsvLine(std::string& out, const ResultRow& row, bool batch,
                   const std::vector<std::string>& kept, bool tieColumns = false,
                   bool rangeColumns = false);
void AppendJsonObject(std::string& out, const ResultRow& row);
// A text cell as CSV: a text that a spreadsheet would read as a formula
// (starting with =, +, -, @, a tab or a carriage return) gets a leading
// single quote, unless it is a plain number such as -3 or -0.5; then quoted
// where it holds a comma, a quote or a line break (RFC 4180).
std::string CsvText(const std::string& text);
// A JSON string: printable ASCII as it stands, the rest escaped; bytes that
// are not UTF-8 become the replacement character.
std::string JsonString(std::string_view text);
// Objects already written as JSON text: the one object alone on its line
// when asArray is false, otherwise an array of them, one to a line.
void WriteJsonObjects(std::ostream& out, const std::vector<std::string>& objects, bool asArray);
// An object for a single row outside a batch, otherwise an array.
void WriteJson(std::ostream& out, const std::vector<ResultRow>& rows, bool asArray);

}  // namespace korvane::cli
