/*
 * Matches a table's header names to the input columns and words the refusals when a header or a
 * list of kept columns breaks the rules. Names are compared through ColumnKey, which trims and
 * then lowers them, while messages show the name as given, passed through VisibleControls. The
 * refusal builders only compose text: the caller decides that a rule is broken and picks the
 * TableReader whose terms the message uses. The one shared state is the column list, built on
 * first use and constant afterwards.
 */
#include "request/Columns.hpp"

#include <cctype>

#include "request/Case.hpp"
#include "request/Rules.hpp"

namespace korvane::request {

const std::vector<std::string_view>& InputColumns() {
  static const std::vector<std::string_view> columns = [] {
    std::vector<std::string_view> names{"successes", "failures", "ties",      "level",
                                        "method",    "cc",       "sides",     "tie_model",
                                        "tie_theta"};
    // Option k lands at position 9 + k, after the nine fixed names. The vector holds views, so the
    // method table's column texts must outlive it.
    for (int k = 0; k < MethodOptionCount; ++k)
      names.push_back(OptionInfo(static_cast<MethodOption>(k)).Column);
    return names;
  }();
  return columns;
}

std::string JoinColumnNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    // The separator depends on the text so far, not on the position, so a leading empty name
    // leaves no comma: {"", "a"} gives "a".
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::string InputColumnNames() {
  const std::vector<std::string_view>& columns = InputColumns();
  return JoinColumnNames(std::vector<std::string>(columns.begin(), columns.end()));
}

// The result is a view into the caller's text and must not outlive it. Text of blanks alone gives
// an empty view, and a line break is not trimmed.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for a negative char, so each byte passes through unsigned char
  // first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string ColumnKey(std::string_view name) { return Lower(Trim(name)); }

bool LooksLikeCount(std::string_view name) {
  const std::string key = ColumnKey(name);
  // A part counts wherever it stands in the key: " Wins" becomes "wins" and matches "win". A hit
  // only adds the mapping hint in UnknownColumnError.
  for (const char* part : {"succ", "fail", "tie", "count", "event", "above", "below", "hit", "miss",
                           "pos", "neg", "win", "loss", "yes", "at_"})
    if (key.find(part) != std::string::npos) return true;
  return false;
}

namespace {

std::string_view Where(TableReader reader) {
  switch (reader) {
    case TableReader::BatchFile: return "The batch file's header";
    case TableReader::RDataFrame: return "The data.frame";
    case TableReader::PythonFrame: return "The DataFrame";
  }
  return "";
}

}  // namespace

std::string UnknownColumnError(std::string_view name, TableReader reader,
                               const std::vector<std::string>& columns) {
  const std::string shown = VisibleControls(name);
  std::string message = std::string(Where(reader)) + " names the column \"" + shown +
                        "\", which is not an input column. The input columns are: " +
                        JoinColumnNames(columns) + ". ";
  std::string map, carry;
  switch (reader) {
    case TableReader::BatchFile:
      map = "To read it as one of them, map it with --columns (--columns successes=" + shown + ").";
      carry = "To carry it through to the output unread, name it with --keep (--keep " + shown + ").";
      break;
    case TableReader::RDataFrame:
      map = "To read it as one of them, rename it (names(data)[names(data) == \"" + shown +
            "\"] <- \"successes\").";
      carry = "To carry it through to the result unread, name it in keep (keep = \"" + shown + "\").";
      break;
    case TableReader::PythonFrame:
      map = "To read it as one of them, name it (successes=\"" + shown + "\").";
      carry = "To carry it through to the result unread, name it in keep (keep=[\"" + shown + "\"]).";
      break;
  }
  // Carrying through is offered for any name, mapping only for one like a count: "wins" gets both
  // hints, "id" only the second.
  return message + (LooksLikeCount(name) ? map + " " + carry : carry);
}

std::string DuplicateColumnError(std::string_view name, TableReader reader) {
  return std::string(Where(reader)) + " names the column \"" + VisibleControls(name) + "\" twice.";
}

std::string KeptColumnMissingError(std::string_view name, TableReader reader) {
  // Each phrase ends in "does" because the sentence closes with " not have."
  const std::string_view has = reader == TableReader::BatchFile ? "the batch file's header does"
                               : reader == TableReader::RDataFrame ? "the data.frame does"
                                                                   : "the DataFrame does";
  const std::string_view keep = reader == TableReader::BatchFile ? "--keep" : "keep";
  return std::string(keep) + " names the column \"" + VisibleControls(name) + "\", which " +
         std::string(has) + " not have.";
}

std::string KeptInputColumnError(std::string_view name, TableReader reader) {
  const std::string_view keep = reader == TableReader::BatchFile ? "--keep" : "keep";
  return std::string(keep) + " names \"" + VisibleControls(name) +
         "\", which is an input column: it is read, not kept.";
}

}  // namespace korvane::request
