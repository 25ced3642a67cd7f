// korvane._core.coverage and korvane._core.plan: the analysis library with
// korvane-cli's arguments. Every number is read as korvane-cli reads the
// shortest decimal that gives it back, so that 0.95 here is "0.95" there
// and the results are korvane-cli's figures bit for bit.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Coverage.hpp"
#include "analysis/MethodSetting.hpp"
#include "analysis/Plan.hpp"
#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TwoGroups.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"
#include "python/Elements.hpp"
#include "python/Module.hpp"
#include "python/TieModelArguments.hpp"
#include "request/AnalysisMessages.hpp"
#include "request/Case.hpp"
#include "request/Rules.hpp"
#include "request/TwoGroupsCase.hpp"

namespace korvane::python {

namespace {

// The value as the decimal text it was most likely written as, read in
// extended precision.
long double ReadNumber(const std::string& name, double value) {
  if (!std::isfinite(value)) throw py::value_error(name + " must be a finite number.");
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  long double read = 0;
  std::from_chars(text, written.ptr, read);
  return read;
}

std::string Num(long double value) { return ShortestNumber(static_cast<double>(value)); }

// The level of an analysis: checked as korvane-cli checks the same decimal
// typed, then read as it reads it.
long double AnalysisLevel(double value, analysis::Sides sides) {
  if (!std::isfinite(value)) throw py::value_error("level must be a finite number.");
  if (std::string e = request::AnalysisLevelError(ShortestFixed(value), sides); !e.empty())
    throw py::value_error(e);
  return ReadNumber("level", value);
}

analysis::Precision ReadPrecision(const std::string& name) {
  const std::optional<analysis::Precision> precision = analysis::ParsePrecision(name);
  if (!precision)
    throw py::value_error("precision must be \"grid\" or \"full\", not \"" + name + "\".");
  return *precision;
}

analysis::Sides ReadSides(const std::string& sides) {
  const std::optional<analysis::Sides> s = analysis::ParseSides(sides);
  if (!s)
    throw py::value_error("sides must be \"two\", \"lower\" or \"upper\", not \"" + sides + "\".");
  return *s;
}

int ReadMethod(const std::string& name) {
  const std::optional<int> m = request::FindMethod(name);
  if (!m)
    throw py::value_error("Unknown method \"" + name +
                          "\". The methods are: " + request::MethodNameList() + ".");
  return *m;
}

// The keyword argument of a method constant: the table's column, except
// that the tailored Wald form's nominal quantities are given as what they
// add to every outcome.
std::string OptionName(const MethodParameter& p) {
  const MethodField& f = p.Field();
  if (f.Member == &IntervalInputs::NominalSuccesses) return "added_successes";
  if (f.Member == &IntervalInputs::NominalSampleSize) return "added_sample_size";
  return std::string(f.Column);
}

// The method constants given (None: not given), by keyword.
struct Constants {
  py::dict Given;

  std::optional<double> Of(const MethodParameter& p) const {
    const std::string name = OptionName(p);
    if (!Given.contains(name) || Given[name.c_str()].is_none()) return std::nullopt;
    return Given[name.c_str()].cast<double>();
  }

  std::vector<std::string> MissingFor(int method) const {
    std::vector<std::string> missing;
    for (const MethodParameter& p : MethodParameters)
      if (p.Method == method && !Of(p)) missing.push_back(OptionName(p));
    return missing;
  }

  // A constant the one method chosen does not read is refused.
  void RefuseForeign(int method, bool correction) const {
    for (const MethodParameter& p : MethodParameters)
      if (p.Method != method && Of(p))
        throw py::value_error(OptionName(p) + " applies to " +
                              std::string(MethodAt(p.Method).CliName) + " only.");
    if (correction && !MethodAt(method).CorrectionApplies)
      throw py::value_error("continuity_correction applies to " + request::CorrectionMethodNames() +
                            " only.");
  }

  analysis::MethodSetting SettingFor(int method, bool correction) const {
    analysis::MethodSetting m;
    m.MethodIndex = method;
    m.ContinuityCorrection = correction && MethodAt(method).CorrectionApplies;
    for (const MethodParameter& p : MethodParameters) {
      if (p.Method != method) continue;
      const std::optional<double> given = Of(p);
      if (!given) continue;
      const long double value = ReadNumber(OptionName(p), *given);
      analysis::SetConstant(m, p.Field().Member, value);
    }
    return m;
  }
};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

analysis::TieModel ReadModel(double tieRate, double theta) {
  const analysis::TieModel model{ReadNumber("tie_rate", tieRate), ReadNumber("theta", theta)};
  if (std::string e = analysis::TieModelError(model); !e.empty()) throw py::value_error(e);
  return model;
}

// The interval's tie model in a result, as korvane-cli's JSON names it: only
// when one was asked for.
void AddTieModel(py::dict& record, const std::optional<analysis::IntervalTieModel>& model) {
  if (!model) return;
  record["tie_model"] = std::string(analysis::TieModelName(model->Kind));
  if (model->Kind == analysis::TieModelKind::Binomial)
    record["tie_theta"] = static_cast<double>(model->Theta);
  if (model->IsRange()) record["tie_theta_high"] = static_cast<double>(*model->ThetaHigh);
}

template <typename Run>
auto Interruptible(Run run) {
  const InterruptScope inside(&PythonAskedToStop);
  try {
    const py::gil_scoped_release unlocked;
    return run();
  } catch (const Interrupted&) {
    throw py::error_already_set();
  } catch (const korvane::Interrupted&) {
    throw py::error_already_set();
  }
}

py::dict Coverage(const std::vector<std::string>& names, std::int64_t n, double levelGiven,
                  const std::optional<py::array_t<double>>& grid, double tieRate, double theta,
                  const std::string& sidesName, bool correction, const py::dict& constants,
                  const std::string& precisionName,
                  const std::optional<analysis::IntervalTieModel>& intervalModel) {
  const analysis::Precision precision = ReadPrecision(precisionName);
  RefuseFullWithTieModel(precision, intervalModel);
  const bool all = names.size() == 1 && names[0] == request::AllMethods;
  std::vector<int> chosen;
  if (all) {
    for (int m = 0; m < MethodCount; ++m) chosen.push_back(m);
  } else {
    for (const std::string& name : names) {
      const int m = ReadMethod(name);
      if (std::find(chosen.begin(), chosen.end(), m) != chosen.end())
        throw py::value_error(request::NamedTwiceError(name));
      chosen.push_back(m);
    }
  }
  if (chosen.empty()) throw py::value_error("No method named.");
  const analysis::Sides sides = ReadSides(sidesName);
  const long double level = AnalysisLevel(levelGiven, sides);
  if (n < 1 || n > analysis::CoverageMaxN)
    throw py::value_error("n must be a whole number from 1 to " +
                          std::to_string(analysis::CoverageMaxN) +
                          " (the work grows as n^3 with ties).");
  const analysis::TieModel model = ReadModel(tieRate, theta);

  const Constants given{constants};
  std::vector<int> run;
  py::list leftOut;
  for (const int m : chosen) {
    const std::string name{MethodAt(m).CliName};
    if (!all && chosen.size() == 1) given.RefuseForeign(m, correction);
    const std::vector<std::string> missing = given.MissingFor(m);
    if (!missing.empty()) {
      if (!all) throw py::value_error(name + " needs " + Joined(missing) + ".");
      leftOut.append(name + " (needs " + Joined(missing) + ")");
      continue;
    }
    const analysis::MethodSetting setting = given.SettingFor(m, correction);
    if (std::string e = analysis::SettingError(setting, analysis::TailTargetFor(sides, level));
        !e.empty())
      throw py::value_error(name + ": " + e);
    run.push_back(m);
  }

  // The proportions: by default every 0.01 the tie model reaches; given
  // ones must all be reachable.
  std::vector<long double> points;
  if (grid) {
    const auto values = grid->unchecked<1>();
    for (py::ssize_t k = 0; k < values.shape(0); ++k) {
      const long double p = ReadNumber("p", values(k));
      if (!(p >= 0 && p <= 1))
        throw py::value_error("p: the proportions must lie between 0 and 1 (" + Num(p) +
                              " does not).");
      if (!analysis::CellsFor(model, p))
        throw py::value_error(request::UnreachableProportionError(model, p));
      points.push_back(p);
    }
  } else {
    for (int k = 0; k <= 100; ++k) {
      const long double p = static_cast<long double>(k) / 100;
      if (analysis::CellsFor(model, p)) points.push_back(p);
    }
  }

  struct Row {
    int Method;
    analysis::CoveragePoint Point;
  };
  const std::vector<Row> rows = Interruptible([&] {
    std::vector<Row> out;
    SignalPoll poll;
    for (const int m : run) {
      analysis::RunOptions options;
      options.LimitPrecision = precision;
      options.OnProgress = [&](std::int64_t, std::int64_t) { poll(); };
      const analysis::OutcomeIntervals intervals(
          given.SettingFor(m, correction), level, sides, n, model.TieRate > 0, options,
          intervalModel.value_or(analysis::IntervalTieModel{}));
      for (const analysis::CoveragePoint& point : analysis::CoverageOver(intervals, model, points))
        out.push_back({m, point});
    }
    return out;
  });

  const auto count = static_cast<py::ssize_t>(rows.size());
  py::list method;
  py::array_t<double> p(count), coverage(count), width(count), noInterval(count);
  for (py::ssize_t k = 0; k < count; ++k) {
    const Row& row = rows[static_cast<std::size_t>(k)];
    method.append(std::string(MethodAt(row.Method).CliName));
    p.mutable_at(k) = static_cast<double>(row.Point.P);
    coverage.mutable_at(k) = static_cast<double>(row.Point.Coverage);
    width.mutable_at(k) = static_cast<double>(row.Point.ExpectedWidth);
    noInterval.mutable_at(k) = static_cast<double>(row.Point.NoInterval);
  }
  py::dict result;
  result["method"] = py::module_::import("numpy").attr("array")(method, "object");
  result["n"] = n;
  result["level"] = static_cast<double>(level);
  result["sides"] = std::string(analysis::SidesName(sides));
  result["tie_rate"] = static_cast<double>(model.TieRate);
  result["theta"] = static_cast<double>(model.Theta);
  result["p"] = p;
  result["coverage"] = coverage;
  result["expected_width"] = width;
  result["no_interval"] = noInterval;
  result["left_out"] = leftOut;
  AddTieModel(result, intervalModel);
  return result;
}

py::dict Plan(const std::string& methodName, double width, std::optional<double> proportion,
              double level, double tieRate, double theta, const std::optional<std::string>& sides,
              bool meanWidth, bool zeroFailures, std::optional<std::int64_t> maxN,
              bool correction, const py::dict& constants,
              const std::optional<std::string>& precisionName,
              const std::optional<analysis::IntervalTieModel>& intervalModel) {
  if (meanWidth && zeroFailures)
    throw py::value_error("mean_width and zero_failures exclude each other.");
  const int method = ReadMethod(methodName);
  const Constants given{constants};
  given.RefuseForeign(method, correction);
  if (const std::vector<std::string> missing = given.MissingFor(method); !missing.empty())
    throw py::value_error(std::string(MethodAt(method).CliName) + " needs " + Joined(missing) +
                          ".");

  analysis::PlanRequest request;
  request.Method = given.SettingFor(method, correction);
  request.Level = ReadNumber("level", level);
  request.Side = ReadSides(sides.value_or("two"));
  request.Width = ReadNumber("width", width);
  request.Model = ReadModel(tieRate, theta);
  request.Mode = zeroFailures ? analysis::PlanMode::ZeroFailures
                 : meanWidth  ? analysis::PlanMode::MeanWidth
                              : analysis::PlanMode::ExpectedCounts;
  // As korvane-cli plan: the grid unless full is asked for.
  request.LimitPrecision = precisionName ? ReadPrecision(*precisionName) : analysis::Precision::Grid;
  RefuseFullWithTieModel(request.LimitPrecision, intervalModel);
  request.Ties = intervalModel.value_or(analysis::IntervalTieModel{});
  // Zero failures bound the failure proportion from one side.
  AnalysisLevel(level, zeroFailures ? analysis::Sides::Upper : request.Side);
  if (zeroFailures) {
    if (sides)
      throw py::value_error("zero_failures gives a one-sided upper bound on the failure "
                            "proportion: sides does not apply.");
    if (proportion)
      throw py::value_error("zero_failures needs no proportion: the outcome is zero failures.");
  } else {
    if (!proportion) throw py::value_error("Give the expected proportion with proportion=.");
    request.Proportion = ReadNumber("proportion", *proportion);
  }
  if (maxN) {
    const std::int64_t most = meanWidth ? analysis::PlanMeanWidthMaxN : analysis::PlanMaxN;
    if (*maxN < 1 || *maxN > most)
      throw py::value_error("max_n must be a whole number from 1 to " + std::to_string(most) +
                            (meanWidth ? " with mean_width." : "."));
    request.MaxN = *maxN;
  }
  if (std::string e = analysis::PlanError(request); !e.empty()) {
    if (!zeroFailures && !analysis::CellsFor(request.Model, request.Proportion) &&
        request.Proportion >= 0 && request.Proportion <= 1)
      e = request::UnreachableProportionError(request.Model, request.Proportion);
    throw py::value_error(e);
  }

  const analysis::PlanResult result = Interruptible([&] {
    SignalPoll poll;
    analysis::RunOptions options;
    options.OnProgress = [&](std::int64_t, std::int64_t) { poll(); };
    return analysis::FindPlan(request, options);
  });
  if (!result.Found) throw py::value_error(request::PlanNotFoundError(request, result, Num(request.Width), "max_n"));

  py::dict record;
  record["method"] = std::string(MethodAt(method).CliName);
  record["level"] = static_cast<double>(request.Level);
  record["sides"] = std::string(zeroFailures ? "lower" : analysis::SidesName(request.Side));
  record["mode"] = std::string(zeroFailures ? "zero-failures"
                               : meanWidth  ? "mean-width"
                                            : "expected-counts");
  record["target_width"] = static_cast<double>(request.Width);
  if (!zeroFailures) record["proportion"] = static_cast<double>(request.Proportion);
  record["tie_rate"] = static_cast<double>(request.Model.TieRate);
  record["theta"] = static_cast<double>(request.Model.Theta);
  record["n"] = result.N;
  record["width"] = static_cast<double>(result.Width);
  if (!meanWidth) {
    record["successes"] = result.Successes;
    record["failures"] = result.Failures;
    record["ties"] = result.Ties;
    record["lower"] = static_cast<double>(result.Lower);
    record["upper"] = static_cast<double>(result.Upper);
  }
  AddTieModel(record, intervalModel);
  return record;
}

// The two groups of korvane.diff, each one computation of the interval form
// (its checks and messages), combined by MOVER. constants holds the method
// constants by their column names (None: not given).
py::dict Diff(std::int64_t s1, std::int64_t f1, std::int64_t t1, std::int64_t s2, std::int64_t f2,
              std::int64_t t2, const std::string& methodName, double level, bool ratio,
              bool correction, const py::dict& constants,
              const std::optional<analysis::IntervalTieModel>& intervalModel,
              const std::string& precisionName) {
  const int method = ReadMethod(methodName);
  const analysis::Precision precision = ReadPrecision(precisionName);
  RefuseFullWithTieModel(precision, intervalModel);
  if (!std::isfinite(level)) throw py::value_error("level must be a finite number.");
  auto texts = [&](std::int64_t s, std::int64_t f, std::int64_t t) {
    request::CaseTexts group;
    group.Successes = std::to_string(s);
    group.Failures = std::to_string(f);
    group.Ties = std::to_string(t);
    group.Level = Num(level);
    group.ContinuityCorrection = correction;
    group.TieModel = intervalModel;
    group.Precision = precision;
    for (int k = 0; k < request::MethodOptionCount; ++k) {
      const auto option = static_cast<request::MethodOption>(k);
      const std::string name{request::OptionInfo(option).Column};
      if (constants.contains(name) && !constants[name.c_str()].is_none())
        group.Option(option) = Num(constants[name.c_str()].cast<double>());
    }
    return group;
  };
  const request::CaseTexts firstTexts = texts(s1, f1, t1), secondTexts = texts(s2, f2, t2);
  const request::TwoGroupsOutcome outcome = Interruptible([&] {
    return request::ComputeTwoGroups(firstTexts, secondTexts, method, ratio,
                                     request::Naming::Columns);
  });
  if (!outcome.Ok()) throw py::value_error(outcome.Error);
  const request::CaseOutcome& first = outcome.First;
  const request::CaseOutcome& second = outcome.Second;
  const analysis::TwoGroupsInterval& both = outcome.Contrast;
  py::dict record;
  record["contrast"] = std::string(ratio ? "ratio" : "difference");
  record["method"] = std::string(MethodAt(method).CliName);
  record["level"] = static_cast<double>(first.Inputs.ConfidenceLevel);
  for (const auto& [k, g] : {std::pair{"1", &first}, {"2", &second}}) {
    record[(std::string("successes") + k).c_str()] = g->Inputs.Successes;
    record[(std::string("failures") + k).c_str()] = g->Inputs.Failures;
    record[(std::string("ties") + k).c_str()] = g->Inputs.Ties;
    record[(std::string("estimate") + k).c_str()] = static_cast<double>(g->Result.PointEstimate);
    record[(std::string("lower") + k).c_str()] = static_cast<double>(g->Result.Lower);
    record[(std::string("upper") + k).c_str()] = static_cast<double>(g->Result.Upper);
  }
  record["estimate"] = static_cast<double>(both.Estimate);
  record["lower"] = static_cast<double>(both.Lower);
  record["upper"] = static_cast<double>(both.Upper);
  AddTieModel(record, intervalModel);
  return record;
}

}  // namespace

void DefineAnalyses(py::module_& m) {
  m.def(
      "diff",
      [](std::int64_t s1, std::int64_t f1, std::int64_t t1, std::int64_t s2, std::int64_t f2,
         std::int64_t t2, const std::string& method, double level, bool ratio, bool correction,
         const py::dict& constants, const std::optional<std::string>& tieModel,
         const ThetaArgument& tieTheta, const std::string& precision) {
        return Diff(s1, f1, t1, s2, f2, t2, method, level, ratio, correction, constants,
                    ReadTieModel(tieModel, tieTheta), precision);
      },
      py::arg("successes1"), py::arg("failures1"), py::arg("ties1"), py::arg("successes2"),
      py::arg("failures2"), py::arg("ties2"), py::arg("method"), py::arg("level"),
      py::arg("ratio"), py::arg("continuity_correction"), py::arg("constants"),
      py::arg("tie_model") = py::none(), py::arg("tie_theta") = py::none(),
      py::arg("precision") = "grid", "The engine of korvane.diff (see korvane.diff).");
  m.def(
      "coverage",
      [](const std::vector<std::string>& names, std::int64_t n, double level,
         const std::optional<py::array_t<double>>& grid, double tieRate, double theta,
         const std::string& sides, bool correction, const py::dict& constants,
         const std::string& precision, const std::optional<std::string>& tieModel,
         const ThetaArgument& tieTheta) {
        return Coverage(names, n, level, grid, tieRate, theta, sides, correction, constants,
                        precision, ReadTieModel(tieModel, tieTheta));
      },
      py::arg("methods"), py::arg("n"), py::arg("level"), py::arg("p"), py::arg("tie_rate"),
      py::arg("theta"), py::arg("sides"), py::arg("continuity_correction"), py::arg("constants"),
      py::arg("precision") = "grid", py::arg("tie_model") = py::none(),
      py::arg("tie_theta") = py::none(), "The engine of korvane.coverage (see korvane.coverage).");
  m.def(
      "plan",
      [](const std::string& method, double width, std::optional<double> proportion, double level,
         double tieRate, double theta, const std::optional<std::string>& sides, bool meanWidth,
         bool zeroFailures, std::optional<std::int64_t> maxN, bool correction,
         const py::dict& constants, const std::optional<std::string>& precision,
         const std::optional<std::string>& tieModel, const ThetaArgument& tieTheta) {
        return Plan(method, width, proportion, level, tieRate, theta, sides, meanWidth,
                    zeroFailures, maxN, correction, constants, precision,
                    ReadTieModel(tieModel, tieTheta));
      },
      py::arg("method"), py::arg("width"), py::arg("proportion"), py::arg("level"),
      py::arg("tie_rate"), py::arg("theta"), py::arg("sides"), py::arg("mean_width"),
      py::arg("zero_failures"), py::arg("max_n"), py::arg("continuity_correction"),
      py::arg("constants"), py::arg("precision") = py::none(), py::arg("tie_model") = py::none(),
      py::arg("tie_theta") = py::none(), "The engine of korvane.plan (see korvane.plan).");
}

}  // namespace korvane::python
