// Every method with no ties against reference limits from independent
// software (statsmodels, scipy, R, mpmath), kept in reference_intervals.csv
// and made by scripts/make_validation_table.py. A limit may lie 2^-21 from
// the reference (the bisection's resolution) plus the reference's own
// tolerance. A row that differs from its peer by this program's definition
// carries the reason and the limits of that definition, which are checked
// instead; its distance from the peer is shown in the summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "tests/validation/ReferenceTable.hpp"

namespace korvane {
namespace {

constexpr long double kHalfGrid = 1.0L / 2097152;  // 2^-21

// Under AddressSanitizer each computation costs far more (every pass's
// allocations are mapped and unmapped): there the driver checks every
// fourth row and every marked row, which still reaches every method, size
// and level. Release builds check every row.
constexpr std::size_t kRowStride = testing::kAddressSanitizer ? 4 : 1;

using testing::Number;
using testing::ReadTable;
using testing::Record;

// The inputs of a row: x successes and n - x failures, no ties.
IntervalInputs InputsOf(const Record& row) {
  const auto method =
      std::find_if(Methods.begin(), Methods.end(),
                   [&](const MethodInfo& m) { return m.CliName == row.at("method"); });
  if (method == Methods.end()) throw std::runtime_error("unknown method " + row.at("method"));
  IntervalInputs in;
  const auto x = static_cast<std::int64_t>(Number(row.at("successes")));
  const auto n = static_cast<std::int64_t>(Number(row.at("n")));
  in.Successes = x;
  in.Failures = n - x;
  in.Ties = 0;
  in.ConfidenceLevel = Number(row.at("level"));
  in.MethodCode = method->Code;
  in.ContinuityCorrection = row.at("cc") == "1";
  std::istringstream options(row.at("options"));
  std::string option;
  while (options >> option) {
    const std::size_t eq = option.find('=');
    if (eq == std::string::npos) throw std::runtime_error("bad option " + option);
    const std::string name = option.substr(0, eq);
    const long double value = Number(option.substr(eq + 1));
    if (name == "nominal_successes") in.NominalSuccesses = value;
    else if (name == "nominal_sample_size") in.NominalSampleSize = value;
    else if (name == "c1") in.C1 = value;
    else if (name == "c2") in.C2 = value;
    else if (name == "c3") in.C3 = value;
    else if (name == "prior_a") in.PriorA = value;
    else if (name == "prior_b") in.PriorB = value;
    else throw std::runtime_error("unknown option " + name);
  }
  return in;
}

std::string Label(const Record& row) {
  return row.at("method") + (row.at("cc") == "1" ? " cc" : "");
}

struct Outcome {
  const Record* row = nullptr;
  IntervalResult result;
  long double distance = -1;  // from the limits the row expects
};

std::string Describe(const Outcome& o) {
  const Record& r = *o.row;
  std::ostringstream s;
  s << std::setprecision(17) << "level " << r.at("level") << ", x = " << r.at("successes")
    << ", n = " << r.at("n");
  if (!r.at("options").empty()) s << ", " << r.at("options");
  s << ": Korvane " << static_cast<double>(o.result.Lower) << " to "
    << static_cast<double>(o.result.Upper);
  if (r.at("reason").empty()) {
    s << ", " << r.at("peer") << " " << r.at("lower") << " to " << r.at("upper");
  } else {
    s << ", by definition (" << r.at("defined_by") << ") " << r.at("defined_lower") << " to "
      << r.at("defined_upper") << "; " << r.at("peer") << " " << r.at("lower") << " to "
      << r.at("upper") << " [" << r.at("reason") << "]";
  }
  if (!r.at("note").empty()) s << " (" << r.at("note") << ")";
  s << std::setprecision(3) << "; distance " << static_cast<double>(o.distance);
  return s.str();
}

long double Distance(const IntervalResult& r, long double lower, long double upper) {
  return std::max(std::fabs(r.Lower - lower), std::fabs(r.Upper - upper));
}

TEST(ReferenceTable, EveryRowWithinTheGridAndThePeersTolerance) {
  const std::vector<Record> rows = ReadTable(KORVANE_REFERENCE_TABLE);
  // A table cut short must not pass: the script writes over two thousand rows.
  ASSERT_GE(rows.size(), 2000U);

  struct MethodSummary {
    int rows = 0, marked = 0, failed = 0;
    Outcome worst;                   // largest distance from what the row expects
    long double worstInside = 0;     // the same over limits expected strictly inside (0, 1)
    long double worstMarkedPeer = 0;  // largest distance from the peer, marked rows
  };
  std::map<std::string, MethodSummary> summary;
  std::set<std::string> methodsSeen;
  std::size_t checked = 0;

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Record& row = rows[i];
    const bool marked = !row.at("reason").empty();
    if (i % kRowStride != 0 && !marked) continue;
    ++checked;
    const IntervalInputs in = InputsOf(row);
    Outcome o;
    o.row = &row;
    o.result = ComputeInterval(in);
    const long double tolerance = kHalfGrid + Number(row.at("tolerance"));
    o.distance = marked ? Distance(o.result, Number(row.at("defined_lower")),
                                   Number(row.at("defined_upper")))
                        : Distance(o.result, Number(row.at("lower")), Number(row.at("upper")));

    MethodSummary& m = summary[Label(row)];
    const std::string prefix = marked ? "defined_" : "";
    for (const auto& [limit, value] : {std::pair{"lower", o.result.Lower}, {"upper", o.result.Upper}}) {
      const long double expected = Number(row.at(prefix + limit));
      if (expected > 0 && expected < 1)
        m.worstInside = std::max(m.worstInside, std::fabs(value - expected));
    }
    methodsSeen.insert(row.at("method"));
    ++m.rows;
    if (marked) {
      ++m.marked;
      m.worstMarkedPeer = std::max(
          m.worstMarkedPeer, Distance(o.result, Number(row.at("lower")), Number(row.at("upper"))));
    }
    if (!(o.distance <= tolerance)) ++m.failed;  // a NaN fails too
    if (m.worst.row == nullptr ||
        (!std::isnan(m.worst.distance) && !(o.distance <= m.worst.distance)))
      m.worst = o;  // a NaN, once found, stays the worst
  }

  for (const MethodInfo& method : Methods)
    EXPECT_TRUE(methodsSeen.count(std::string(method.CliName)))
        << "no reference rows for " << method.CliName;

  std::cout << checked << " of " << rows.size() << " rows checked.\n"
            << "Worst distance per method (2^-21 = 4.77e-7 plus the peer's tolerance allowed):\n";
  for (const auto& [label, m] : summary) {
    std::cout << "  " << std::left << std::setw(18) << label << std::right << std::setw(4)
              << m.rows << " rows, worst " << std::setprecision(3)
              << static_cast<double>(m.worst.distance) << " (inside (0, 1): "
              << static_cast<double>(m.worstInside) << ")";
    if (m.marked > 0)
      std::cout << "; " << m.marked << " marked rows, at most "
                << static_cast<double>(m.worstMarkedPeer) << " from the peer";
    std::cout << "\n    worst row: " << Describe(m.worst) << "\n";
    EXPECT_EQ(m.failed, 0) << label << ": " << m.failed << " of " << m.rows
                           << " rows outside the tolerance; worst row: " << Describe(m.worst);
  }
}

}  // namespace
}  // namespace korvane
