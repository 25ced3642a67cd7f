// The keyword arguments tie_model and tie_theta, read as korvane-cli reads
// --tie-model and --tie-theta, in the words of a Python caller.
#pragma once

#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <string>

#include "analysis/Precision.hpp"
#include "analysis/TieModels.hpp"
#include "common/NumberFormat.hpp"

namespace korvane::python {

// nullopt when neither was given (the uniform average, not named in the
// results); tie_theta is read by, and required by, "binomial".
inline std::optional<analysis::IntervalTieModel> ReadTieModel(
    const std::optional<std::string>& name, std::optional<double> theta) {
  namespace py = pybind11;
  if (!name && !theta) return std::nullopt;
  analysis::IntervalTieModel model;
  if (name) {
    const std::optional<analysis::TieModelKind> kind = analysis::ParseTieModel(*name);
    if (!kind)
      throw py::value_error("tie_model must be \"uniform\", \"binomial\" or \"bound\", not \"" +
                            *name + "\".");
    model.Kind = *kind;
  }
  if (model.Kind != analysis::TieModelKind::Binomial) {
    if (theta) throw py::value_error("tie_theta applies to tie_model=\"binomial\" only.");
    return model;
  }
  if (!theta)
    throw py::value_error("tie_model=\"binomial\" needs tie_theta, the probability that a tie lies "
                          "above the threshold (0 to 1).");
  model.Theta = *theta;
  if (std::isnan(*theta) || !analysis::IntervalTieModelError(model).empty())
    throw py::value_error("tie_theta must lie from 0 to 1, not " + ShortestNumber(*theta) + ".");
  return model;
}

// Full precision solves the uniform average only.
inline void RefuseFullWithTieModel(analysis::Precision precision,
                                   const std::optional<analysis::IntervalTieModel>& model) {
  if (precision == analysis::Precision::Full && model &&
      model->Kind != analysis::TieModelKind::Uniform)
    throw pybind11::value_error(
        "precision=\"full\" applies to the uniform tie model only: give one or the other.");
}

}  // namespace korvane::python
