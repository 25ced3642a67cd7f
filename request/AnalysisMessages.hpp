// The refusals of the coverage and plan analyses, one text each for
// korvane-cli, the Python module and the R package. The caller gives the
// names its users know the options by ("--max-n" or "max_n").
#pragma once

#include <string>
#include <string_view>

#include "analysis/Coverage.hpp"
#include "analysis/Plan.hpp"

namespace korvane::request {

// "with tie rate 0.2 and theta 0.5 the proportions from 0.1 to 0.9 can be
// reached"
std::string ReachableText(const analysis::TieModel& model);
// The level of an analysis checked as the interval form checks a typed
// level (the worksheet's field rules, then the sides' rule): the refusal,
// its lines separated by line feeds, or empty.
std::string AnalysisLevelError(const std::string& typed, analysis::Sides sides);
// A proportion the data model cannot give.
std::string UnreachableProportionError(const analysis::TieModel& model, long double p);
// A method named twice in one list.
std::string NamedTwiceError(std::string_view name);

// Why a plan found no n: the width lies below the floor that ties (or the
// tailored forms' constants) set and no n that could reach below it does;
// the method has no interval or none of any width; or no n up to the
// search's limit reaches it. asked is the width as the user gave it;
// maxNName the option that widens the search.
std::string PlanNotFoundError(const analysis::PlanRequest& request,
                              const analysis::PlanResult& result, std::string_view asked,
                              std::string_view maxNName);

}  // namespace korvane::request
