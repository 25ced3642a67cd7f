// A batch of two-group comparisons for korvane-cli diff: a CSV table with
// one pair of groups a row, each row computed as diff computes one pair. A
// refused row keeps its message and its cells, and the others still come
// out.
#pragma once

#include <array>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "request/TwoGroupsCase.hpp"

namespace korvane::cli {

// Options given for the whole batch, for the cells a row leaves empty (a
// column's cell wins): the method, the level, the ratio, the correction
// where it applies, the tie model and its theta (for the binomial rows),
// and each method option for the rows of its method.
struct DiffBatchOptions {
  std::optional<std::string> Method;
  std::optional<std::string> Level;
  bool Ratio = false;
  bool Cc = false;
  std::optional<std::string> TieModel;
  std::optional<std::string> TieTheta;
  analysis::Precision Precision = analysis::Precision::Grid;  // of every row's limits
  std::array<std::optional<std::string>, request::MethodOptionCount> Options;
};

struct DiffBatchRow {
  int Row = 0;  // lines below the header
  std::vector<std::pair<std::string, std::string>> Kept;
  std::string Method;  // as given
  // Set once the row's own cells were read: the two groups, computed or
  // refused (then Error is its message).
  std::optional<request::TwoGroupsOutcome> Outcome;
  std::string Error;  // the row's refusal, or empty
  // The input cells as written (by column name, blank cells left out), for
  // a refused row.
  std::vector<std::pair<std::string, std::string>> Given;
};

struct DiffBatchSink {
  // Once the header is accepted: the kept columns, and whether the rows
  // name their tie models.
  std::function<void(const std::vector<std::string>& kept, bool tieColumns)> Begin;
  std::function<void(const DiffBatchRow& row)> Row;  // each row, in order
};

// Reads the header and every row. Columns: successes1, failures1 and
// successes2, failures2 (required), ties1, ties2, method, level, ratio,
// cc, tie_model, tie_theta and the method options; columns named in keep
// are carried through. Returns the refusal of the whole batch (an
// unreadable header, an unknown column), or empty; anyRefused says whether
// some row was refused.
std::string RunDiffBatch(std::istream& in, const std::vector<std::string>& keep,
                         const DiffBatchOptions& options, const DiffBatchSink& sink, bool& anyRefused);

// "successes1, failures1, ties1, ..."
std::string DiffInputColumnNames();

}  // namespace korvane::cli
