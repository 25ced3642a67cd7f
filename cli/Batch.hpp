// A batch: a CSV table of cases, one computation per row. A refused row
// keeps its message and the others still come out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Output.hpp"

namespace korvane::cli {

using CsvRecord = std::vector<std::string>;

// Splits CSV text into records (RFC 4180: quoted fields with "" for a
// quote, line breaks CRLF or LF, a line break allowed inside quotes). A
// leading UTF-8 byte order mark is skipped. False, with the reason, for a
// quote left open at the end of the text.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);

struct BatchRun {
  std::string Error;  // the whole batch refused (unreadable table, bad header)
  std::vector<ResultRow> Rows;
  bool AnyRefused = false;
};

// Reports rows done out of the total while the batch runs.
using BatchProgress = std::function<void(std::size_t done, std::size_t total)>;

// The header names the columns: successes and failures are required;
// ties, level, method, cc and the method options (nominal_successes, ...)
// may be left out or left empty for their defaults.
BatchRun RunBatch(std::string_view csvText, const BatchProgress& progress);

}  // namespace korvane::cli
