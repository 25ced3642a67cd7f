// The machine formats of the analyses and the test: records of named
// fields written as CSV (a header and a line each) or JSON (one object, or
// an array of them), and the progress line of a long run.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Output.hpp"

namespace korvane::cli {

// One field of a record: its name, its JSON text and its CSV text.
struct Field {
  std::string Name, Json, Csv;
};
// The shortest decimal that reads back to the double (NaN: null in JSON,
// an empty CSV cell).
Field NumberField(std::string name, long double value);
Field IntField(std::string name, std::int64_t value);
// A JSON string, and a CSV cell as the batch writes text.
Field TextField(std::string name, std::string_view value);
Field FlagField(std::string name, bool value);

// The records as CSV (the first record's names as the header) or as JSON
// (an array when array is set, else the one object on its line). Text
// format is the caller's.
void WriteRecords(std::ostream& out, const std::vector<std::vector<Field>>& records, Format format,
                  bool array);

// "\r...": rewritten at most ten times a second, cleared at the end; only
// when enabled (standard error is a terminal).
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  void Show(const std::string& text, bool force = false);
  void Clear();

 private:
  std::ostream& err_;
  bool enabled_;
  std::size_t width_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace korvane::cli
