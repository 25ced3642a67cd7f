// The keyword arguments tie_model and tie_theta, read by the rule of
// korvane-cli's --tie-model and --tie-theta and of a batch file's columns,
// named as the columns are.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <variant>

#include "analysis/Precision.hpp"
#include "analysis/TieModels.hpp"
#include "common/NumberFormat.hpp"
#include "request/Rules.hpp"

namespace korvane::python {

// nullopt when neither was given (the uniform average, not named in the
// results); tie_theta is read by, and required by, "binomial": a float, or
// a text "LO:HI" for a range of theta.
using ThetaArgument = std::optional<std::variant<double, std::string>>;
inline std::optional<analysis::IntervalTieModel> ReadTieModel(
    const std::optional<std::string>& name, const ThetaArgument& theta) {
  std::optional<analysis::IntervalTieModel> model;
  std::optional<std::string> thetaText;
  if (theta)
    thetaText = std::holds_alternative<double>(*theta) ? ShortestNumber(std::get<double>(*theta))
                                                       : std::get<std::string>(*theta);
  if (std::string e = request::ReadTieModel(name, thetaText, request::TieModelColumns, model);
      !e.empty())
    throw pybind11::value_error(e);
  return model;
}

// Full precision solves the uniform average only.
inline void RefuseFullWithTieModel(analysis::Precision precision,
                                   const std::optional<analysis::IntervalTieModel>& model) {
  if (precision == analysis::Precision::Full && model &&
      model->Kind != analysis::TieModelKind::Uniform)
    throw pybind11::value_error(request::FullPrecisionTieModelArgumentError);
}

}  // namespace korvane::python
