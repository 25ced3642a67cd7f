// The columns of a table of cases, read alike by every way in that takes
// one: korvane-cli's batch file, an R data.frame, a pandas DataFrame. One
// table of input column names, one rule for matching a header's name to
// them (any case, blanks and tabs around it ignored), and the refusals of a
// header that breaks the rule, each worded once; a way in names its own
// means of mapping and keeping a column.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::request {

// The input columns of the interval batch, in its order: successes,
// failures, ties, level, method, cc, sides, tie_model, tie_theta, then the
// method options in the method table's order.
const std::vector<std::string_view>& InputColumns();
// The input columns joined by ", ".
std::string InputColumnNames();
std::string JoinColumnNames(const std::vector<std::string>& names);

// A cell or name without its leading and trailing blanks and tabs.
std::string_view Trim(std::string_view text);
// ASCII letters in lower case, as column names and words of cells compare.
std::string Lower(std::string_view text);
// A header name as it is matched: lower case, blanks and tabs around it
// removed.
std::string ColumnKey(std::string_view name);

// A header name that reads like a count, whose fix is to read it as one
// (map it) rather than to carry it through.
bool LooksLikeCount(std::string_view name);

// Who reads the table, for the words of a refusal.
enum class TableReader { BatchFile, RDataFrame, PythonFrame };

// A column neither read nor named to be carried through: what the reader
// reads (columns: the reader's input columns, InputColumns() for a batch
// file), and how to map or keep it in the reader's own terms.
std::string UnknownColumnError(std::string_view name, TableReader reader,
                               const std::vector<std::string>& columns);
// Two columns of a table that match one name.
std::string DuplicateColumnError(std::string_view name, TableReader reader);
// A column named to be carried through that the table does not have, or
// that is read as an input.
std::string KeptColumnMissingError(std::string_view name, TableReader reader);
std::string KeptInputColumnError(std::string_view name, TableReader reader);

}  // namespace korvane::request
