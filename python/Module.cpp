// The extension module korvane._core: the engine for the package korvane,
// whose Python functions check and shape the arguments and call these.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <vector>

#include "compute/Methods.hpp"
#include "request/Columns.hpp"
#include "request/MethodLists.hpp"
#include "python/Module.hpp"

namespace korvane::python {

namespace py = pybind11;

namespace {

std::string_view FamilyName(MethodFamily family) {
  switch (family) {
    case MethodFamily::Exact: return "exact";
    case MethodFamily::Bayesian: return "bayesian";
    case MethodFamily::Wald: return "wald";
    case MethodFamily::Score: return "score";
  }
  return "";
}

py::list MethodList() {
  py::list list;
  for (const MethodInfo& info : Methods) {
    py::list options;
    for (const MethodField& field : info.Fields)
      if (field.Used()) options.append(py::str(std::string(field.Column)));
    py::dict method;
    method["name"] = std::string(info.CliName);
    method["caption"] = std::string(info.Caption);
    method["code"] = static_cast<double>(info.Code);
    method["family"] = std::string(FamilyName(info.Family));
    method["continuity_correction"] = info.CorrectionApplies;
    method["options"] = py::tuple(options);
    list.append(method);
  }
  return list;
}

// The names of the methods all stands for, given the names of the method
// options given.
py::list MethodsOfAllGiven(const std::vector<std::string>& options) {
  request::GivenOptions given{};
  for (const std::string& name : options)
    for (int k = 0; k < MethodParameterCount; ++k)
      if (MethodParameters[static_cast<std::size_t>(k)].Field().Column == name)
        given[static_cast<std::size_t>(k)] = true;
  py::list names;
  for (const int m : request::MethodsOfAll(given)) names.append(py::str(std::string(MethodAt(m).CliName)));
  return names;
}

}  // namespace

void DefineMethods(py::module_& m) {
  // korvane.frame reads a DataFrame's columns by the batch file's rules,
  // and refuses a header in the same words.
  m.def("column_key", [](const std::string& name) { return request::ColumnKey(name); },
        "A column name as it is matched: lower case, blanks and tabs around it removed.");
  m.def(
      "column_refusal",
      [](const std::string& kind, const std::string& name, const std::vector<std::string>& columns) {
        const auto reader = request::TableReader::PythonFrame;
        if (kind == "unknown") return request::UnknownColumnError(name, reader, columns);
        if (kind == "twice") return request::DuplicateColumnError(name, reader);
        if (kind == "kept_missing") return request::KeptColumnMissingError(name, reader);
        return request::KeptInputColumnError(name, reader);
      },
      "The refusal of a DataFrame's column, in the words of korvane-cli's batch.");
  m.def("methods_of_all", &MethodsOfAllGiven,
        "The names of the methods that method=\"all\" stands for when the method options named "
        "are given, in the table's order.");
  m.def("methods", &MethodList,
        R"doc(The interval methods, in the order of the worksheet's method group.

Returns a list of dicts with the keys:
  name                   the name for korvane.interval(method=...) and korvane-cli
  caption                the worksheet's name of the method
  code                   the method code
  family                 "exact", "bayesian", "wald" or "score"
  continuity_correction  whether continuity_correction=True applies to it
  options                the keyword arguments the method needs, in field order
)doc");
}

}  // namespace korvane::python

PYBIND11_MODULE(_core, m) {
  m.doc() = "The engine of the package korvane; use the functions of korvane itself.";
  m.attr("__version__") = KORVANE_VERSION;
  korvane::python::DefineInterval(m);
  korvane::python::DefineAnalyses(m);
  korvane::python::DefineMethods(m);
}
