// korvane._core.interval and korvane._core.test: convert and broadcast the
// arguments, then check and compute every element with the Python lock
// released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/HypothesisTest.hpp"
#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"
#include "compute/Interval.hpp"
#include "compute/Methods.hpp"
#include "python/Arrays.hpp"
#include "python/Elements.hpp"
#include "python/Module.hpp"
#include "python/TieModelArguments.hpp"
#include "python/Uniform.hpp"
#include "request/ElementChecks.hpp"
#include "request/Rules.hpp"

namespace korvane::python {

namespace {

// A keyword argument for a method's extra field, as given (None: not given).
struct OptionArgument {
  // The names given in DefineInterval are string literals, so the view stays valid for as long as
  // the options are used.
  std::string_view Name;
  py::object Value;
};

// What the caller wants of a refused element.
enum class OnError { Raise, Nan };

// Interval calls this before it converts any argument, so a misspelt errors is reported ahead of
// any trouble with the data. errors="nan" covers refused elements only: a bad setting still
// raises.
OnError ParseErrors(const std::string& errors) {
  if (errors == "raise") return OnError::Raise;
  if (errors == "nan") return OnError::Nan;
  throw py::value_error("errors must be \"raise\" or \"nan\", not \"" + errors + "\".");
}

// The first crossing of the limits found, and how many cross.
class Crossings {
 public:
  // Called from the worker threads in whatever order they reach their elements, hence the lock.
  // Keeping the lowest index makes the reported crossing independent of thread timing: offers at
  // 40, 7 and 12 leave a count of 3 and the message of 7.
  void Offer(std::size_t index, const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (index < first_) {
      first_ = index;
      message_ = message;
    }
  }
  // Count, First and Message take no lock, so they are for use once the run is over and no thread
  // can still call Offer.
  std::size_t Count() const { return count_; }
  std::size_t First() const { return first_; }
  const std::string& Message() const { return message_; }

 private:
  std::mutex mutex_;
  std::size_t count_ = 0;
  // The largest value stands for no crossing yet, so that the first offer at any real index
  // replaces it.
  std::size_t first_ = std::numeric_limits<std::size_t>::max();
  std::string message_;
};

// An empty shape means that all arguments were scalars, where an index would say nothing.
// Otherwise flat index 3 of shape (2, 3) gives "At index (1, 0): " before the message.
std::string AtIndex(std::size_t index, const Shape& shape, const std::string& message) {
  return shape.empty() ? message : "At index " + IndexText(index, shape) + ": " + message;
}

// The elements' limits and point (p0 None), or the test of p = p0: its
// two-sided or one-sided p-value, and the two one-sided ones.
py::object Interval(const py::object& successes, const py::object& failures,
                    const py::object& ties, const py::object& level, const py::object& p0,
                    const std::string& method, const std::string& sidesName,
                    const py::object& continuityCorrection,
                    const std::vector<OptionArgument>& options, const std::string& errors,
                    bool withMessages, const std::string& precisionName,
                    const std::optional<analysis::IntervalTieModel>& tieModel) {
  const OnError onError = ParseErrors(errors);
  // Decides what the three result arrays hold, and whether p0 takes a position among the
  // arguments, which moves the extra fields along by one.
  const bool testing = !p0.is_none();
  const std::optional<int> found = request::FindMethod(method);
  if (!found)
    throw py::value_error("Unknown method \"" + method +
                          "\". The methods are: " + request::MethodNameList() + ".");
  const int methodIndex = *found;
  const MethodInfo& info = MethodAt(methodIndex);
  const std::optional<analysis::Sides> sides = analysis::ParseSides(sidesName);
  if (!sides)
    throw py::value_error("sides must be \"two\", \"lower\" or \"upper\", not \"" + sidesName +
                          "\".");
  const std::optional<analysis::Precision> precision = analysis::ParsePrecision(precisionName);
  if (!precision)
    throw py::value_error("precision must be \"grid\" or \"full\", not \"" + precisionName + "\".");
  RefuseFullWithTieModel(*precision, tieModel);

  // The options follow the method table: each is required by, and only by,
  // the method whose extra field it fills.
  for (const OptionArgument& option : options) {
    // None counts as not given, so the defaults of the other methods' options pass through here
    // without being refused.
    if (option.Value.is_none()) continue;
    const auto owner = std::find_if(
        MethodParameters.begin(), MethodParameters.end(),
        [&](const MethodParameter& p) { return p.Field().Column == option.Name; });
    if (owner == MethodParameters.end())
      throw py::value_error(std::string(option.Name) + " is not an option of any method.");
    if (owner->Method != methodIndex)
      throw py::value_error(request::ForeignOptionError(option.Name, owner->Method, methodIndex));
  }
  // The pointer leads into options, which the caller keeps alive for the whole call. Null means
  // absent or None, which the loop over the fields below turns into a missing option.
  auto valueOf = [&](std::string_view name) -> const py::object* {
    for (const OptionArgument& option : options)
      if (option.Name == name && !option.Value.is_none()) return &option.Value;
    return nullptr;
  };
  // Collected in full before throwing, so that one message names every option the method still
  // needs.
  std::vector<std::string_view> missing;
  for (const MethodField& field : info.Fields)
    if (field.Used() && valueOf(field.Column) == nullptr) missing.push_back(field.Column);
  if (!missing.empty())
    throw py::value_error(request::MissingOptionsError(methodIndex, missing));

  // Later code finds the arguments by position: 0 successes, 1 failures, 2 ties, 3 level, then p0
  // at 4 when testing, then the extra fields. A new entry here has to be matched in the lambdas
  // below.
  std::vector<std::pair<std::string, py::array>> given{
      {"successes", AsNumbers("successes", successes)},
      {"failures", AsNumbers("failures", failures)},
      {"ties", AsNumbers("ties", ties)},
      {"level", AsNumbers("level", level)}};
  if (testing) given.emplace_back("p0", AsNumbers("p0", p0));
  // The position of the first extra field: 4 for an interval, 5 for a test, where p0 comes before
  // it.
  const std::size_t firstField = given.size();
  // rows[k] is the row of the field held in given[firstField + k]. A method that uses rows 0 and 2
  // gets rows = {0, 2}, and an interval then reads them from positions 4 and 5.
  std::vector<std::size_t> rows;  // the extra-field row of given[4 + k]
  for (std::size_t row = 0; row < info.Fields.size(); ++row) {
    const MethodField& field = info.Fields[row];
    if (!field.Used()) continue;
    const std::string name{field.Column};
    given.emplace_back(name, AsNumbers(name, *valueOf(field.Column)));
    rows.push_back(row);
  }
  // Kept apart from given because it holds bool, while everything there is read as numbers through
  // Spread<double>.
  const py::array_t<bool> flags = AsFlags("continuity_correction", continuityCorrection);
  // One True anywhere refuses the whole call, whatever errors says; an array holding only False
  // passes. It calls numpy, so it has to run while the lock is still held.
  if (!info.CorrectionApplies && py::module_::import("numpy").attr("any")(flags).cast<bool>())
    throw py::value_error(request::CorrectionRuleError("continuity_correction", methodIndex));

  // The correction and the extra fields take part in the broadcast like the counts, so any of them
  // can widen the result: successes of shape (3,) with a level of shape (2, 1) give results of
  // shape (2, 3).
  std::vector<std::pair<std::string, Shape>> shapes;
  for (const auto& [name, array] : given) shapes.emplace_back(name, ShapeOf(array));
  shapes.emplace_back("continuity_correction", ShapeOf(flags));
  const Shape shape = Broadcast(shapes);

  std::vector<py::array_t<double>> results = ResultArrays(3, shape, testing ? "The p-values" : "The limits");
  // Zero when a dimension is 0; the passes below then take no element and the call returns empty
  // arrays.
  const std::size_t count = static_cast<std::size_t>(results[0].size());
  // Plain pointers taken while the lock is held, so that the workers touch no Python object. They
  // need no mutex, since each element is taken by one thread, which writes only at that element's
  // index.
  double* lowerOut = results[0].mutable_data();
  double* upperOut = results[1].mutable_data();
  double* pointOut = results[2].mutable_data();

  // arguments[k] reads given[k]. Each Spread holds its own reference to the array, and is built
  // here, before the lock is released, because that changes reference counts.
  std::vector<Spread<double>> arguments;
  arguments.reserve(given.size());
  for (const auto& [name, array] : given) arguments.emplace_back(array, shape);
  const Spread<bool> correction(flags, shape);

  // Where the settings are single values they are checked once, and each
  // element's counts inline (UniformElements).
  std::unique_ptr<UniformElements> uniform;
  // From position 4 on there are only extra fields here, as a test is excluded first. The counts
  // may vary freely; it is the level, the correction and the fields that must each be one value.
  // Otherwise uniform stays null, and each later use tests for that.
  if (!testing && !analysis::OtherThanUniform(tieModel) && arguments[3].Single() && correction.Single() &&
      std::all_of(arguments.begin() + 4, arguments.end(), [](const auto& a) { return a.Single(); })) {
    request::ElementValues values;
    // At(0) stands for every element, because a Single argument ignores the index. It is valid
    // even when the result has no elements.
    values.Level = arguments[3].At(0);
    values.ContinuityCorrection = correction.At(0);
    for (std::size_t k = 0; k < rows.size(); ++k)
      values.Fields[rows[k]] = arguments[firstField + k].At(0);
    uniform = UniformElements::For(methodIndex, *sides, *precision, values,
                                   static_cast<std::int64_t>(count));
  }

  // Gathers element i from all arguments, fills inputs for the computation and returns the reason
  // for refusal, empty when accepted. Several threads call it at once: it only reads what it
  // captures and writes to the caller's own inputs.
  auto check = [&](std::size_t i, IntervalInputs& inputs) {
    request::ElementValues values;
    values.Successes = arguments[0].At(i);
    values.Failures = arguments[1].At(i);
    values.Ties = arguments[2].At(i);
    values.Level = arguments[3].At(i);
    values.ContinuityCorrection = correction.At(i);
    for (std::size_t k = 0; k < rows.size(); ++k)
      values.Fields[rows[k]] = arguments[firstField + k].At(i);
    std::string error = request::CheckElement(methodIndex, *sides, values, inputs, tieModel);
    if (error.empty() && testing) {
      // p0 is looked at only when the other values have passed, so an element with several faults
      // reports those first.
      const double nullValue = arguments[4].At(i);
      if (!analysis::NullProportionError(nullValue).empty())
        error = std::isnan(nullValue) ? "p0 is missing."
                                      : "p0 must lie strictly between 0 and 1, not " +
                                            ShortestNumber(nullValue) + ".";
    }
    return error;
  };
  const bool raise = onError == OnError::Raise;
  const bool blocks = uniform && uniform->Blocks();
  // Where the closed form gives them, every element of a chunk (of kBlock)
  // at once, true when it gave them all; the others are left with NaN as
  // their lower limit, and their chunk marked in leftIn.
  constexpr std::size_t kBlock = UniformElements::kBlock;
  // One mark per chunk, rounded up: if kBlock were 256, 600 elements would need (600 + 255) / 256
  // = 3. Bytes rather than vector<bool>, whose packed bits would have threads marking neighbouring
  // chunks write to the same memory.
  std::vector<std::uint8_t> leftIn(blocks ? (count + kBlock - 1) / kBlock : 0);
  auto block = [&](std::size_t begin, std::size_t end) {
    const bool every = uniform->Block(arguments[0], arguments[1], arguments[2], begin, end,
                                      lowerOut, upperOut, pointOut);
    // The division gives the chunk's number exactly, because ForEachElement starts its chunks at
    // multiples of the chunk size, which is kBlock whenever blocks holds.
    if (!every) leftIn[begin / kBlock] = 1;
    return every;
  };
  Crossings crossings;
  Refusals refusals;
  try {
    // With errors="raise" every element is checked before any is computed,
    // so that bad input is refused at once, however long the computation
    // would take. (The closed form's elements take less than their check:
    // they are done in the checking pass.)
    if (raise)
      refusals = ForEachElement(count, blocks ? kBlock : 4096, true, [&](std::size_t i) -> std::optional<std::string> {
        // Reached only in chunks that block did not finish. A number here means that the element
        // is already accepted and computed, NaN that it still needs its check. blocks has to be
        // tested first: without it nothing has been written to lowerOut yet.
        if (blocks && !std::isnan(lowerOut[i])) return std::nullopt;
        std::int64_t counts[3];
        // The quick check for shared settings. Counts it turns down are not refused yet: they go
        // on to check, which decides and words the message.
        if (uniform && uniform->Accepts(arguments[0].At(i), arguments[1].At(i), arguments[2].At(i), counts))
          return std::nullopt;
        // Only the message matters in this pass; the inputs are dropped, and built again when the
        // element is computed.
        IntervalInputs inputs;
        std::string error = check(i, inputs);
        if (error.empty()) return std::nullopt;
        return error;
      }, [&](std::size_t begin, std::size_t end) { return blocks && block(begin, end); });
    // Has a meaning only after a checking pass: with errors="nan" block has not run yet, and the
    // condition below does not use it.
    const bool leftOver = std::any_of(leftIn.begin(), leftIn.end(), [](auto left) { return left; });
    // Skipped when the checking pass found a refusal, which is raised below, or when its blocks
    // already gave every result. With errors="nan" this is the only pass and both checks and
    // computes. It must use kBlock chunks again where blocks holds, or the marks in leftIn would
    // belong to other elements.
    if (refusals.empty() && !(raise && blocks && !leftOver))
      refusals = ForEachElement(count, uniform ? UniformElements::kBlock : 16, raise, [&](std::size_t i) -> std::optional<std::string> {
        if (blocks && !std::isnan(lowerOut[i])) return std::nullopt;
        std::int64_t counts[3];
        if (uniform && uniform->Accepts(arguments[0].At(i), arguments[1].At(i), arguments[2].At(i), counts)) {
          try {
            // False sends the element to the general path, as an exception does. Anything already
            // written is replaced there, since each way out of it sets all three outputs.
            if (uniform->Compute(counts, lowerOut[i], upperOut[i], pointOut[i])) return std::nullopt;
          } catch (const std::exception&) {
            // The general path below reports it.
          }
        }
        IntervalInputs inputs;
        // With errors="nan" this is where bad input is found. With errors="raise" the element has
        // passed before, and the call is needed to fill inputs.
        if (std::string error = check(i, inputs); !error.empty()) {
          lowerOut[i] = upperOut[i] = pointOut[i] = std::numeric_limits<double>::quiet_NaN();
          return error;
        }
        IntervalResult result;
        try {
          if (testing) {
            // A test reuses the three arrays: the p-value for the chosen sides goes where the
            // lower limit would, then PLower and PUpper. Without a tie model the
            // default-constructed one is used.
            const analysis::TestResult test = analysis::TestProportion(
                inputs, *sides, tieModel.value_or(analysis::IntervalTieModel{}), arguments[4].At(i));
            lowerOut[i] = static_cast<double>(test.PValue);
            upperOut[i] = static_cast<double>(test.PLower);
            pointOut[i] = static_cast<double>(test.PUpper);
            return std::nullopt;
          }
          // The tie model is asked first because neither of the other two branches receives it.
          // uniform exists only where it does not matter and the settings are shared; the last
          // branch serves settings that vary by element.
          result = analysis::OtherThanUniform(tieModel)
                       ? analysis::ComputeSidedWithTieModel(inputs, *sides, *tieModel)
                   : uniform ? uniform->Compute(inputs)
                             : analysis::ComputeSided(inputs, *sides, *precision);
        } catch (const std::exception& e) {
          // A failed computation is treated like a refused element: NaN in all three outputs and a
          // message, which errors="raise" turns into a ValueError below.
          lowerOut[i] = upperOut[i] = pointOut[i] = std::numeric_limits<double>::quiet_NaN();
          return request::NotComputedMessage(methodIndex, e);
        }
        if (result.Lower > result.Upper)
          crossings.Offer(i, request::CrossedLimitsWarning(methodIndex, inputs, result));
        // Crossed limits are returned as computed, not replaced by NaN; the warning is the only
        // sign of them.
        lowerOut[i] = static_cast<double>(result.Lower);
        upperOut[i] = static_cast<double>(result.Upper);
        pointOut[i] = static_cast<double>(result.PointEstimate);
        return std::nullopt;
      }, [&](std::size_t begin, std::size_t end) {
        // False makes ForEachElement call the work above for each element of the chunk.
        if (!blocks) return false;
        // After a checking pass, an unmarked chunk is complete and is passed over, while a marked
        // one goes through element by element. Without that pass the block is computed here for
        // the first time.
        return raise ? leftIn[begin / kBlock] == 0 : block(begin, end);
      });
  } catch (const Interrupted&) {
    // Interrupted carries nothing itself: the signal handler's exception is set in the interpreter
    // and is picked up here, with the lock held again.
    throw py::error_already_set();
  }
  // Holds one refusal at most, that of the lowest index, from either pass. Throwing here comes
  // before the warning, so a call that fails does not also warn of crossings.
  if (raise && !refusals.empty())
    throw py::value_error(
        AtIndex(refusals.front().first, shape, request::MessageLines(refusals.front().second)));
  // Warned of only now because PyErr_WarnEx needs the lock, and once per call however many
  // elements cross.
  if (crossings.Count() > 0) {
    std::string message = AtIndex(crossings.First(), shape, crossings.Message());
    if (!shape.empty() && crossings.Count() > 1)
      message += " The limits cross at " + std::to_string(crossings.Count()) + " elements.";
    // Nonzero when the caller's warning filters turn the warning into an error; that exception
    // then replaces the results.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) != 0) throw py::error_already_set();
  }

  py::tuple out(withMessages ? 4 : 3);
  for (std::size_t k = 0; k < 3; ++k) {
    // numpy's float64 scalars, as numpy functions give for scalar arguments.
    out[k] = shape.empty() ? results[k].attr("__getitem__")(py::tuple()) : py::object(results[k]);
  }
  if (withMessages) {
    // An empty tuple for scalar arguments, which makes numpy.full return an array of no dimensions
    // holding one string.
    py::tuple extents(shape.size());
    for (std::size_t k = 0; k < shape.size(); ++k) extents[k] = py::int_(shape[k]);
    py::array messages = py::module_::import("numpy").attr("full")(extents, py::str(""), "object");
    // A view on the new array, not a copy, so that setting an item changes messages. Its positions
    // are the element indices: in shape (2, 3), index 4 is the item at (1, 1).
    py::object flat = messages.attr("reshape")(-1);
    // With errors="raise" no refusal gets this far, so every message is then the empty string.
    for (const auto& [index, text] : refusals)
      flat.attr("__setitem__")(index, request::MessageLines(text));
    // Indexing with an empty tuple takes the string itself out of the array, to match the scalars
    // beside it.
    out[3] = shape.empty() ? messages.attr("__getitem__")(py::tuple()) : py::object(messages);
  }
  return out;
}

}  // namespace

// The options lambda is copied into both bindings, which outlive this call.
void DefineInterval(py::module_& m) {
  // Both functions take the method's extra fields by their column names.
  auto options = [](const py::object& nominal_successes, const py::object& nominal_sample_size,
                    const py::object& c1, const py::object& c2, const py::object& c3,
                    const py::object& prior_a, const py::object& prior_b) {
    // Each name must equal a column name in the method table, or giving that option is refused as
    // belonging to no method.
    return std::vector<OptionArgument>{{"nominal_successes", nominal_successes},
                                       {"nominal_sample_size", nominal_sample_size},
                                       {"c1", c1},
                                       {"c2", c2},
                                       {"c3", c3},
                                       {"prior_a", prior_a},
                                       {"prior_b", prior_b}};
  };
  // pybind11 matches the py::arg list to the lambda's parameters by position, so the two must
  // change together. Everything after method is keyword only.
  m.def(
      "interval",
      [options](const py::object& successes, const py::object& failures, const py::object& ties,
                const py::object& level, const std::string& method, const std::string& sides,
                const py::object& continuity_correction, const py::object& nominal_successes,
                const py::object& nominal_sample_size, const py::object& c1, const py::object& c2,
                const py::object& c3, const py::object& prior_a, const py::object& prior_b,
                const std::string& errors, bool messages, const std::string& precision,
                const std::optional<std::string>& tie_model, const ThetaArgument& tie_theta) {
        // ReadTieModel runs before the body of Interval, so its errors come ahead of those for the
        // other settings. The py::none() for p0 is what asks for limits.
        return Interval(successes, failures, ties, level, py::none(), method, sides,
                        continuity_correction,
                        options(nominal_successes, nominal_sample_size, c1, c2, c3, prior_a,
                                prior_b),
                        errors, messages, precision, ReadTieModel(tie_model, tie_theta));
      },
      py::arg("successes"), py::arg("failures"), py::arg("ties") = 0, py::arg("level") = 0.95,
      py::arg("method") = "jeffreys", py::kw_only(), py::arg("sides") = "two",
      py::arg("continuity_correction") = false, py::arg("nominal_successes") = py::none(),
      py::arg("nominal_sample_size") = py::none(), py::arg("c1") = py::none(),
      py::arg("c2") = py::none(), py::arg("c3") = py::none(), py::arg("prior_a") = py::none(),
      py::arg("prior_b") = py::none(), py::arg("errors") = "raise", py::arg("messages") = false,
      py::arg("precision") = "grid", py::arg("tie_model") = py::none(),
      py::arg("tie_theta") = py::none(),
      "The engine of korvane.interval, on float64 arrays (see korvane.interval).");
  // ties has no default here, unlike in interval, because the required p0 follows it. There is no
  // precision argument: "grid" is passed on.
  m.def(
      "test",
      [options](const py::object& successes, const py::object& failures, const py::object& ties,
                const py::object& p0, const py::object& level, const std::string& method,
                const std::string& sides, const py::object& continuity_correction,
                const py::object& nominal_successes, const py::object& nominal_sample_size,
                const py::object& c1, const py::object& c2, const py::object& c3,
                const py::object& prior_a, const py::object& prior_b, const std::string& errors,
                bool messages, const std::optional<std::string>& tie_model,
                const ThetaArgument& tie_theta) {
        // Interval takes level before p0, while Python callers give p0 first. Both have the same
        // type, so the compiler would not notice them exchanged.
        return Interval(successes, failures, ties, level, p0, method, sides,
                        continuity_correction,
                        options(nominal_successes, nominal_sample_size, c1, c2, c3, prior_a,
                                prior_b),
                        errors, messages, "grid", ReadTieModel(tie_model, tie_theta));
      },
      py::arg("successes"), py::arg("failures"), py::arg("ties"), py::arg("p0"),
      py::arg("level") = 0.95, py::arg("method") = "jeffreys", py::kw_only(),
      py::arg("sides") = "two", py::arg("continuity_correction") = false,
      py::arg("nominal_successes") = py::none(), py::arg("nominal_sample_size") = py::none(),
      py::arg("c1") = py::none(), py::arg("c2") = py::none(), py::arg("c3") = py::none(),
      py::arg("prior_a") = py::none(), py::arg("prior_b") = py::none(),
      py::arg("errors") = "raise", py::arg("messages") = false, py::arg("tie_model") = py::none(),
      py::arg("tie_theta") = py::none(),
      "The engine of korvane.test, on float64 arrays (see korvane.test).");
}

}  // namespace korvane::python
