// Every method with ties, under each interval tie model and for two sides
// and one, against tie_reference_intervals.csv: limits made by
// scripts/make_tie_reference_table.py from mpmath and exact rational sums
// over every split, with the same twenty bisection steps on the grid of
// 2^-21. Each limit must be the table's grid point bit for bit; where a
// bisection decision of the reference lies within a hair of the target (a
// near-tie) the table lists the other grid points its branches reach, and
// any of them is accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "tests/validation/ReferenceTable.hpp"

namespace korvane {
namespace {

using analysis::IntervalTieModel;
using analysis::Sides;

constexpr long double kGrid = 2097152;  // 2^21

// Under AddressSanitizer each computation costs far more: there the driver
// checks every seventh row and every near-tie row (793 rows), which still
// reaches every method setting under every tie model, and all three sides;
// the checks at the end fail if it did not. Release builds check every row.
constexpr std::size_t kRowStride = testing::kAddressSanitizer ? 7 : 1;

// Failing rows described one by one, per method and model, before the
// summary counts the rest.
constexpr int kDescribedFailures = 5;

using testing::Number;
using testing::ReadTable;
using testing::Record;

std::int64_t Count(const std::string& text) { return static_cast<std::int64_t>(Number(text)); }

IntervalInputs InputsOf(const Record& row) {
  const auto method =
      std::find_if(Methods.begin(), Methods.end(),
                   [&](const MethodInfo& m) { return m.CliName == row.at("method"); });
  if (method == Methods.end()) throw std::runtime_error("unknown method " + row.at("method"));
  IntervalInputs in;
  in.Successes = Count(row.at("successes"));
  in.Failures = Count(row.at("failures"));
  in.Ties = Count(row.at("ties"));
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
    const auto field = std::find_if(
        MethodParameters.begin(), MethodParameters.end(),
        [&](const MethodParameter& p) { return p.Field().Column == name; });
    if (field == MethodParameters.end()) throw std::runtime_error("unknown option " + name);
    in.*(field->Field().Member) = value;
  }
  return in;
}

IntervalTieModel ModelOf(const Record& row) {
  const auto kind = analysis::ParseTieModel(row.at("tie_model"));
  if (!kind) throw std::runtime_error("unknown tie model " + row.at("tie_model"));
  IntervalTieModel model;
  model.Kind = *kind;
  if (*kind == analysis::TieModelKind::Binomial) model.Theta = Number(row.at("theta"));
  return model;
}

// The limits a row accepts: its own, and at a near-tie the others listed.
std::set<long double> Accepted(const Record& row, const std::string& side) {
  std::set<long double> values{Number(row.at(side))};
  std::istringstream also(row.at(side + "_also"));
  std::string value;
  while (also >> value) values.insert(Number(value));
  return values;
}

std::string Describe(const Record& r, const IntervalResult& got) {
  std::ostringstream s;
  s << std::setprecision(21) << r.at("method") << (r.at("cc") == "1" ? " cc" : "");
  if (!r.at("options").empty()) s << " (" << r.at("options") << ")";
  s << ", " << r.at("tie_model");
  if (!r.at("theta").empty()) s << " theta " << r.at("theta");
  s << ", sides " << r.at("sides") << ", level " << r.at("level") << ", S = " << r.at("successes")
    << ", F = " << r.at("failures") << ", T = " << r.at("ties") << ": Korvane " << got.Lower
    << " to " << got.Upper << ", reference " << r.at("lower") << " to " << r.at("upper");
  if (!r.at("near_tie").empty()) s << " [near-tie " << r.at("near_tie") << "]";
  return s.str();
}

TEST(TieReferenceTable, EveryLimitIsTheReferenceGridPoint) {
  const std::vector<Record> rows = ReadTable(KORVANE_TIE_REFERENCE_TABLE);
  // A table cut short must not pass: the script writes thousands of rows.
  ASSERT_GE(rows.size(), 3000U);

  std::map<std::string, int> failedPerMethod;
  std::set<std::string> methods, models, sides;
  int failed = 0, nearTies = 0, tookOther = 0;
  std::size_t checked = 0;
  long double worstUnits = 0;
  std::string worst;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Record& row = rows[i];
    if (i % kRowStride != 0 && row.at("near_tie").empty()) continue;
    ++checked;
    const IntervalInputs in = InputsOf(row);
    const auto side = analysis::ParseSides(row.at("sides"));
    ASSERT_TRUE(side) << row.at("sides");
    const IntervalResult got = analysis::ComputeSidedWithTieModel(in, *side, ModelOf(row));
    methods.insert(row.at("method"));
    models.insert(row.at("tie_model"));
    sides.insert(row.at("sides"));
    if (!row.at("near_tie").empty()) ++nearTies;

    bool ok = true, other = false;
    for (const std::string limit : {"lower", "upper"}) {
      const long double value = limit == "lower" ? got.Lower : got.Upper;
      const std::set<long double> accepted = Accepted(row, limit);
      const long double own = Number(row.at(limit));
      const long double units = std::fabs(value - own) * kGrid;
      if (!accepted.contains(value)) {
        ok = false;
        if (units > worstUnits || worst.empty()) {
          worstUnits = std::max(worstUnits, units);
          worst = Describe(row, got);
        }
      } else if (value != own) {
        other = true;
      }
    }
    if (!ok) {
      ++failed;
      if (++failedPerMethod[row.at("method") + " " + row.at("tie_model")] <= kDescribedFailures)
        ADD_FAILURE() << Describe(row, got);
    }
    if (other) ++tookOther;
  }

  std::cout << "  " << checked << " of " << rows.size() << " rows checked, " << methods.size() << " methods, "
            << models.size() << " tie models, sides";
  for (const std::string& s : sides) std::cout << " " << s;
  std::cout << "; " << nearTies << " rows with a near-tie, of which " << tookOther
            << " took another listed grid point; " << failed << " rows off the reference\n";
  for (const auto& [name, count] : failedPerMethod)
    std::cout << "    " << name << ": " << count << " rows off\n";
  if (failed > 0)
    std::cout << "    farthest: " << static_cast<double>(worstUnits) << " grid steps, " << worst
              << "\n";

  EXPECT_EQ(failed, 0);
  EXPECT_EQ(methods.size(), Methods.size()) << "a method is missing from the table";
  EXPECT_EQ(models, (std::set<std::string>{"uniform", "binomial", "bound"}));
  EXPECT_EQ(sides, (std::set<std::string>{"two", "lower", "upper"}));
}

}  // namespace
}  // namespace korvane
