// The extension module korvane._core: korvane.interval and korvane.methods.
// It converts and broadcasts the arguments, then checks and computes every
// element with the Python lock released, on a pool of threads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/Sides.hpp"
#include "cli/Case.hpp"
#include "cli/Output.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "python/ElementChecks.hpp"

namespace py = pybind11;

namespace korvane::python {

namespace {

using Shape = std::vector<py::ssize_t>;

std::string ShapeText(const Shape& shape) {
  std::string text = "(";
  for (std::size_t k = 0; k < shape.size(); ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(shape[k]);
  }
  if (shape.size() == 1) text += ",";
  return text + ")";
}

// A numeric argument as float64, and the name it was given by.
struct Argument {
  std::string Name;
  py::array_t<double> Data;
  const double* Values = nullptr;
  bool Single = false;  // one value for every element

  double At(std::size_t i) const { return Single ? Values[0] : Values[i]; }
};

// Numbers of any integer or floating type, or objects that convert to
// float64: a list holding None, or a column with missing values that
// to_numpy(dtype, na_value) turns into NaN (a pandas nullable column), gives
// NaN, refused later with its index.
py::array AsNumbers(const std::string& name, const py::handle& value) {
  const py::module_ numpy = py::module_::import("numpy");
  py::array array = numpy.attr("asarray")(value);
  const char kind = array.dtype().kind();
  if (kind == 'i' || kind == 'u' || kind == 'f') return array;
  if (kind == 'O') {
    try {
      return numpy.attr("asarray")(array, "float64");
    } catch (const py::error_already_set&) {
    }
    if (py::hasattr(value, "to_numpy")) {
      try {
        return numpy.attr("asarray")(
            value.attr("to_numpy")(py::arg("dtype") = "float64",
                                   py::arg("na_value") = numpy.attr("nan")),
            "float64");
      } catch (const py::error_already_set&) {
      }
    }
  }
  throw py::type_error(name + " must hold numbers, not values of type " +
                       py::str(array.dtype()).cast<std::string>() + ".");
}

py::array AsFlags(const std::string& name, const py::handle& value) {
  py::array array = py::module_::import("numpy").attr("asarray")(value);
  if (array.dtype().kind() != 'b')
    throw py::type_error(name + " must be True or False (or an array of them), not values of type " +
                         py::str(array.dtype()).cast<std::string>() + ".");
  return array;
}

Shape ShapeOf(const py::array& array) {
  return Shape(array.shape(), array.shape() + array.ndim());
}

// numpy's rule: dimensions aligned from the right, each pair equal or one
// of them 1.
Shape Broadcast(const std::vector<std::pair<std::string, Shape>>& shapes) {
  Shape result;
  std::string resultFrom;
  for (const auto& [name, shape] : shapes) {
    Shape next(std::max(result.size(), shape.size()), 1);
    for (std::size_t k = 0; k < next.size(); ++k) {
      const py::ssize_t a =
          k < result.size() ? result[result.size() - 1 - k] : py::ssize_t{1};
      const py::ssize_t b = k < shape.size() ? shape[shape.size() - 1 - k] : py::ssize_t{1};
      if (a != b && a != 1 && b != 1)
        throw py::value_error(name + " with shape " + ShapeText(shape) +
                              " cannot be broadcast together with " + resultFrom +
                              " (shape " + ShapeText(result) + ").");
      next[next.size() - 1 - k] = a == 1 ? b : a;
    }
    if (next != result) resultFrom = resultFrom.empty() ? name : resultFrom + " and " + name;
    result = next;
  }
  return result;
}

// The argument laid out for the element loop: one value, or a C-ordered
// float64 array of the full shape (copied only where it has to be).
template <typename T>
py::array_t<T> Spread(const py::array& array, const Shape& shape) {
  const py::module_ numpy = py::module_::import("numpy");
  py::object full = array;
  if (array.size() != 1 && ShapeOf(array) != shape) {
    py::tuple extents(shape.size());
    for (std::size_t k = 0; k < shape.size(); ++k) extents[k] = py::int_(shape[k]);
    full = numpy.attr("broadcast_to")(array, extents);
  }
  return py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(full);
}

std::string IndexText(std::size_t flat, const Shape& shape) {
  Shape index(shape.size(), 0);
  for (std::size_t k = shape.size(); k-- > 0;) {
    index[k] = static_cast<py::ssize_t>(flat % static_cast<std::size_t>(shape[k]));
    flat /= static_cast<std::size_t>(shape[k]);
  }
  return index.size() == 1 ? std::to_string(index[0]) : ShapeText(index);
}

// The first refusal of a run over the elements, by element order.
class FirstRefusal {
 public:
  // Whether an element at or after index can still be the first refusal.
  bool Open(std::size_t index) const { return index < first_.load(std::memory_order_relaxed); }

  void Offer(std::size_t index, std::string message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index < first_.load(std::memory_order_relaxed)) {
      first_.store(index, std::memory_order_relaxed);
      message_ = std::move(message);
    }
  }

  std::optional<std::pair<std::size_t, std::string>> Get() const {
    const std::size_t first = first_.load();
    if (first == None) return std::nullopt;
    return std::make_pair(first, message_);
  }

 private:
  static constexpr std::size_t None = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> first_{None};
  std::mutex mutex_;
  std::string message_;
};

// Runs work(i) for i = 0 .. count - 1 on every core, in chunks taken in
// order; work returns a refusal or nothing. Stops taking elements past the
// first refusal found so far, so the one returned is the first by index.
template <typename Work>
std::optional<std::pair<std::size_t, std::string>> ForEachElement(std::size_t count,
                                                                  std::size_t chunk, Work work) {
  FirstRefusal refusal;
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk);
      if (begin >= count || !refusal.Open(begin)) return;
      const std::size_t end = std::min(count, begin + chunk);
      for (std::size_t i = begin; i < end && refusal.Open(i); ++i) {
        try {
          if (std::optional<std::string> message = work(i)) refusal.Offer(i, std::move(*message));
        } catch (const std::exception& e) {
          refusal.Offer(i, std::string("Unexpected failure: ") + e.what());
        }
      }
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(cores, (count + chunk - 1) / chunk);
  std::vector<std::thread> pool;
  for (std::size_t k = 1; k < threads; ++k) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  run();
  for (std::thread& thread : pool) thread.join();
  return refusal.Get();
}

// A keyword argument for a method's extra field, as given (None: not given).
struct OptionArgument {
  std::string_view Name;
  py::object Value;
};

py::object Interval(const py::object& successes, const py::object& failures,
                    const py::object& ties, const py::object& level, const std::string& method,
                    const std::string& sidesName, const py::object& continuityCorrection,
                    const std::vector<OptionArgument>& options) {
  const std::optional<int> found = cli::FindMethod(method);
  if (!found)
    throw py::value_error("Unknown method \"" + method +
                          "\". The methods are: " + cli::MethodNameList() + ".");
  const int methodIndex = *found;
  const MethodInfo& info = MethodAt(methodIndex);
  const std::string methodName{info.CliName};
  const std::optional<analysis::Sides> sides = analysis::ParseSides(sidesName);
  if (!sides)
    throw py::value_error("sides must be \"two\", \"lower\" or \"upper\", not \"" +
                          sidesName + "\".");

  // The options follow the method table: each is required by, and only by,
  // the method whose extra field it fills.
  for (const OptionArgument& option : options) {
    if (option.Value.is_none()) continue;
    const auto owner = std::find_if(MethodParameters.begin(), MethodParameters.end(),
                                    [&](const MethodParameter& p) {
                                      return p.Field().Column == option.Name;
                                    });
    if (owner == MethodParameters.end())
      throw py::value_error(std::string(option.Name) + " is not an option of any method.");
    if (owner->Method != methodIndex)
      throw py::value_error(std::string(option.Name) + " is used only by the " +
                            std::string(MethodAt(owner->Method).CliName) + " method, not by " +
                            methodName + ".");
  }
  auto valueOf = [&](std::string_view name) -> const py::object* {
    for (const OptionArgument& option : options)
      if (option.Name == name && !option.Value.is_none()) return &option.Value;
    return nullptr;
  };
  std::vector<std::string_view> missing;
  for (const MethodField& field : info.Fields)
    if (field.Used() && valueOf(field.Column) == nullptr) missing.push_back(field.Column);
  if (!missing.empty())
    throw py::value_error("The " + methodName + " method needs " + cli::JoinNames(missing) + ".");

  std::vector<std::pair<std::string, py::array>> given{
      {"successes", AsNumbers("successes", successes)},
      {"failures", AsNumbers("failures", failures)},
      {"ties", AsNumbers("ties", ties)},
      {"level", AsNumbers("level", level)}};
  std::vector<std::size_t> rows;  // the extra-field row of given[4 + k]
  for (std::size_t row = 0; row < info.Fields.size(); ++row) {
    const MethodField& field = info.Fields[row];
    if (!field.Used()) continue;
    const std::string name{field.Column};
    given.emplace_back(name, AsNumbers(name, *valueOf(field.Column)));
    rows.push_back(row);
  }
  py::array flags = AsFlags("continuity_correction", continuityCorrection);
  if (!info.CorrectionApplies && py::module_::import("numpy").attr("any")(flags).cast<bool>())
    throw py::value_error(
        "continuity_correction (the standard continuity correction) applies only to the " +
        cli::CorrectionMethodNames() + " methods, not to " + methodName + ".");

  std::vector<std::pair<std::string, Shape>> shapes;
  for (const auto& [name, array] : given) shapes.emplace_back(name, ShapeOf(array));
  shapes.emplace_back("continuity_correction", ShapeOf(flags));
  const Shape shape = Broadcast(shapes);
  std::size_t count = 1;
  for (py::ssize_t extent : shape) count *= static_cast<std::size_t>(extent);

  std::vector<Argument> arguments;
  for (const auto& [name, array] : given) {
    Argument argument{name, Spread<double>(array, shape)};
    argument.Values = argument.Data.data();
    argument.Single = argument.Data.size() == 1;
    arguments.push_back(std::move(argument));
  }
  const py::array_t<bool> flagValues = Spread<bool>(flags, shape);
  const bool* correction = flagValues.data();
  const bool singleCorrection = flagValues.size() == 1;

  py::array_t<double> lower(shape), upper(shape), point(shape);
  double* lowerOut = lower.mutable_data();
  double* upperOut = upper.mutable_data();
  double* pointOut = point.mutable_data();

  std::optional<std::pair<std::size_t, std::string>> refusal;
  // Limits that cross stand as computed, with a warning naming the cause.
  FirstRefusal firstCrossed;
  std::atomic<std::size_t> crossedCount{0};
  {
    py::gil_scoped_release unlocked;
    auto check = [&](std::size_t i, IntervalInputs& inputs) {
      ElementValues values;
      values.Successes = arguments[0].At(i);
      values.Failures = arguments[1].At(i);
      values.Ties = arguments[2].At(i);
      values.Level = arguments[3].At(i);
      values.ContinuityCorrection = correction[singleCorrection ? 0 : i];
      for (std::size_t k = 0; k < rows.size(); ++k) values.Fields[rows[k]] = arguments[4 + k].At(i);
      return CheckElement(methodIndex, *sides, values, inputs);
    };
    // Every element is checked before any is computed, so that bad input is
    // refused at once, however long the computation would take.
    refusal = ForEachElement(count, 4096, [&](std::size_t i) -> std::optional<std::string> {
      IntervalInputs inputs;
      std::string error = check(i, inputs);
      if (error.empty()) return std::nullopt;
      return error;
    });
    if (!refusal)
      refusal = ForEachElement(count, 16, [&](std::size_t i) -> std::optional<std::string> {
        IntervalInputs inputs;
        check(i, inputs);
        IntervalResult result;
        try {
          result = analysis::ComputeSided(inputs, *sides);
        } catch (const std::exception& e) {
          return cli::NotComputedMessage(methodIndex, e);
        }
        if (result.Lower > result.Upper) {
          crossedCount.fetch_add(1, std::memory_order_relaxed);
          firstCrossed.Offer(i, cli::CrossedLimitsWarning(methodIndex, inputs, result));
        }
        lowerOut[i] = static_cast<double>(result.Lower);
        upperOut[i] = static_cast<double>(result.Upper);
        pointOut[i] = static_cast<double>(result.PointEstimate);
        return std::nullopt;
      });
  }
  if (refusal) {
    std::string message = cli::MessageLines(refusal->second);
    if (!shape.empty()) message = "At index " + IndexText(refusal->first, shape) + ": " + message;
    throw py::value_error(message);
  }
  if (const auto crossed = firstCrossed.Get()) {
    std::string message = crossed->second;
    if (!shape.empty()) {
      message = "At index " + IndexText(crossed->first, shape) + ": " + message;
      if (const std::size_t crossings = crossedCount.load(); crossings > 1)
        message += " The limits cross at " + std::to_string(crossings) + " elements.";
    }
    PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1);
  }
  if (shape.empty()) {
    // numpy's float64 scalars, as numpy functions give for scalar arguments.
    const py::tuple whole;
    return py::make_tuple(lower.attr("__getitem__")(whole), upper.attr("__getitem__")(whole),
                          point.attr("__getitem__")(whole));
  }
  return py::make_tuple(lower, upper, point);
}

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

}  // namespace

}  // namespace korvane::python

PYBIND11_MODULE(_core, m) {
  using namespace korvane::python;
  m.doc() = "Interval estimates for a binomial proportion with ties (the engine of korvane).";
  m.attr("__version__") = KORVANE_VERSION;

  m.def(
      "interval",
      [](const py::object& successes, const py::object& failures, const py::object& ties,
         const py::object& level, const std::string& method, const std::string& sides,
         const py::object& continuity_correction, const py::object& nominal_successes,
         const py::object& nominal_sample_size, const py::object& c1, const py::object& c2,
         const py::object& c3, const py::object& prior_a, const py::object& prior_b) {
        return Interval(successes, failures, ties, level, method, sides, continuity_correction,
                        {{"nominal_successes", nominal_successes},
                         {"nominal_sample_size", nominal_sample_size},
                         {"c1", c1},
                         {"c2", c2},
                         {"c3", c3},
                         {"prior_a", prior_a},
                         {"prior_b", prior_b}});
      },
      py::arg("successes"), py::arg("failures"), py::arg("ties") = 0, py::arg("level") = 0.95,
      py::arg("method") = "jeffreys", py::kw_only(), py::arg("sides") = "two",
      py::arg("continuity_correction") = false, py::arg("nominal_successes") = py::none(),
      py::arg("nominal_sample_size") = py::none(), py::arg("c1") = py::none(),
      py::arg("c2") = py::none(), py::arg("c3") = py::none(), py::arg("prior_a") = py::none(),
      py::arg("prior_b") = py::none(),
      R"doc(Interval estimate for a binomial proportion in the presence of ties.

Each of the ties + 1 ways of splitting the ties between successes and failures
is taken as equally likely; the method's tail probability is averaged over
them and both limits are found by 20 bisection steps, exactly as korvane-cli
and the Korvane worksheet compute them.

Every numeric argument (and continuity_correction) is a number or an array
of numbers; they broadcast against each other like numpy arguments.

Parameters
----------
successes, failures, ties : whole numbers, 0 or more
    The counts S, F and T. S + F + T must be at least 1 and below 2147483647.
level : float, strictly between 0 and 1
    Confidence (or credibility) level, 0.95 by default.
method : str
    One of korvane-cli's method names; see korvane.methods().
    "jeffreys" by default.
sides : str
    "two" for the two-sided interval; "lower" for a lower bound B (the
    interval [B, 1]) or "upper" for an upper bound B (the interval [0, B]),
    each found at the tail target 1 - level; the level must then lie
    strictly between 0.5 and 1.
continuity_correction : bool
    The standard continuity correction, 0.5 / n; only for the methods
    "wald", "agresti-coull" and "wilson".
nominal_successes, nominal_sample_size : float
    Nominal number of successes and nominal sample size; "tailored-wald" only.
c1 : float, 0 <= c1 < 1
    Continuity correction of "tailored-wald".
c2 : float, 0 <= c2 < 1
    Continuity correction of "tailored-score".
c3 : float, 0 <= c3 < 1
    Weighting factor of "tailored-exact", at least the tail target:
    (1 - level) / 2 for two sides, 1 - level for one.
prior_a, prior_b : float, 0 or more
    Parameters a and b of the beta prior of "user-beta".

Returns
-------
(lower, upper, point) : float64 arrays of the broadcast shape, or float64
    scalars when every argument is a scalar. point is
    (successes + ties / 2) / total. A one-sided bound has its open end
    exactly 0 or 1.

Raises
------
RuntimeWarning
    Where the lower limit comes out above the upper one (the tailored Wald
    form can do so); the limits stand as computed, as in korvane-cli.
ValueError
    For input the worksheet would refuse, with its message; for arrays the
    message begins with the index of the first element refused. Also for an
    unknown method, an option the method does not take or lacks, and shapes
    that do not broadcast. NaN and infinities are refused.
TypeError
    For arguments that are not numbers (continuity_correction: not booleans).
)doc");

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
