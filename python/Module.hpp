// The parts of the extension module korvane._core, each adding its
// functions to the module. The public functions are the Python ones of the
// package korvane, which call these.
#pragma once

#include <pybind11/pybind11.h>

namespace korvane::python {

// interval: the intervals of many cases at once.
void DefineInterval(pybind11::module_& m);
// coverage and plan: the analyses of korvane-cli's commands of those names.
void DefineAnalyses(pybind11::module_& m);
// methods: the method table.
void DefineMethods(pybind11::module_& m);

}  // namespace korvane::python
