#include "request/AnalysisMessages.hpp"

#include <vector>

#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"
#include "request/Case.hpp"
#include "request/Rules.hpp"

namespace korvane::request {

namespace {

std::string Num(long double value) { return ShortestNumber(static_cast<double>(value)); }

}  // namespace

std::string ReachableText(const analysis::TieModel& model) {
  return "with tie rate " + Num(model.TieRate) + " and theta " + Num(model.Theta) +
         " the proportions from " + Num(analysis::LowestReachable(model)) + " to " +
         Num(analysis::HighestReachable(model)) + " can be reached";
}

std::string AnalysisLevelError(const std::string& typed, analysis::Sides sides) {
  long double read = 0;
  std::string error;
  if (ReadLevel(typed, sides, read, error)) return {};
  return MessageLines(error);
}

std::string UnreachableProportionError(const analysis::TieModel& model, long double p) {
  return "The proportion " + Num(p) + " cannot be reached: " + ReachableText(model) + ".";
}

std::string NamedTwiceError(std::string_view name) {
  return "The method \"" + std::string(name) + "\" is named twice.";
}

std::string PlanNotFoundError(const analysis::PlanRequest& request,
                              const analysis::PlanResult& result, std::string_view asked,
                              std::string_view maxNName) {
  const bool zeroFailures = request.Mode == analysis::PlanMode::ZeroFailures;
  const std::string noun = zeroFailures ? "bound" : "width";
  const std::string floorText = Num(result.Floor.Limit);
  const std::string askedText{asked};
  if (result.Unreachable) {
    // What sets the floor: the ties, and the tailored forms' constant shift.
    std::vector<std::string> causes;
    if (request.Model.TieRate > 0) causes.push_back("tie rate " + Num(request.Model.TieRate));
    const analysis::MethodSetting& m = request.Method;
    if (m.MethodIndex == IndexOf(MethodItem::TailoredWald) && m.C1 > 0)
      causes.push_back("C1 " + Num(m.C1));
    if (m.MethodIndex == IndexOf(MethodItem::TailoredScore) && m.C2 > 0)
      causes.push_back("C2 " + Num(m.C2));
    std::string with;
    for (const std::string& cause : causes) with += (with.empty() ? "" : " and ") + cause;
    return "The " + noun + " " + askedText + " cannot be reached: with " + with + " the " + noun +
           " tends to " + floorText + " as n grows, not to 0, and no n gives " + askedText +
           " or less. Ask for a " + noun + " above " + floorText + ".";
  }
  if (!result.AnyInterval)
    return "No n up to " + std::to_string(result.Searched) +
           " gives an interval at the proportion " + Num(request.Proportion) +
           ": the method has none for " +
           (request.Mode == analysis::PlanMode::MeanWidth ? "any outcome that can occur there."
                                                          : "its expected counts.");
  if (!result.AnyWidth)
    return "No n up to " + std::to_string(result.Searched) + " gives an interval of any width" +
           (zeroFailures ? "" : " at the proportion " + Num(request.Proportion)) +
           ": each one collapses onto its estimate.";
  std::string message = "No n up to " + std::to_string(result.Limit) + " gives a " + noun +
                        " of at most " + askedText + " (n too large).";
  if (result.Floor.Limit > 0) message += " As n grows the " + noun + " tends to " + floorText + ".";
  if (request.Mode != analysis::PlanMode::MeanWidth && result.Limit < analysis::PlanMaxN)
    message += " " + std::string(maxNName) + " takes the search up to " +
               std::to_string(analysis::PlanMaxN) + ".";
  return message;
}

}  // namespace korvane::request
