// The report of one accepted computation, built from a snapshot of the
// worksheet and the result, as the lines the results text receives.
#pragma once

#include <string>
#include <vector>

#include "compute/Interval.hpp"

namespace korvane {

struct ReportField {
  std::string Caption;  // caption of the field's label
  std::string Text;     // the field's text as typed
};

struct ReportSnapshot {
  int MethodIndex = 0;             // item of the method group, 0 to 11
  bool CorrectionEnabled = false;  // the continuity-correction group
  int CorrectionIndex = 0;         // 0 "No", 1 "Yes"
  std::vector<ReportField> VisibleFields;  // in field order, shown fields only
  std::vector<std::string> NotesLines;     // as the notes box holds them (UTF-8)
  std::string NotesCaption;                // "User's Notes:"
  long double ConfidenceLevel = 0;
  IntervalResult Result;
  bool ResultsEmpty = true;  // the results text holds no line yet
};

// The report lines, in order; an empty string is an empty line. Raises
// std::invalid_argument for a method index outside 0 to 11.
std::vector<std::string> ReportLines(const ReportSnapshot& snapshot);

}  // namespace korvane
