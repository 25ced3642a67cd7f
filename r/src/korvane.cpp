// The R package's entry points: each argument is turned into what
// korvane-cli would have read, and the plain libraries do the rest, so that
// a value, a refusal and its message are korvane-cli's.
#include <Rcpp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Coverage.hpp"
#include "analysis/HypothesisTest.hpp"
#include "analysis/MethodSetting.hpp"
#include "analysis/Plan.hpp"
#include "analysis/Precision.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TieModels.hpp"
#include "analysis/TwoGroups.hpp"
#include "common/Interrupt.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"
#include "request/AnalysisMessages.hpp"
#include "request/Case.hpp"
#include "request/Columns.hpp"
#include "request/MethodLists.hpp"
#include "request/Rules.hpp"
#include "request/TwoGroupsCase.hpp"

namespace {

using namespace korvane;
using analysis::Sides;

// A number as the caller most likely wrote it: the shortest decimal that
// reads back to the same double, in fixed notation (the form the
// worksheet's reader takes). NA is "NA", which the reader refuses as a
// missing value; NaN and the infinities are written as R prints them.
std::string DecimalText(double value) {
  if (ISNA(value)) return "NA";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  return ShortestFixed(value);
}

// A finite number read as korvane-cli reads the same decimal from its
// command line, in extended precision.
long double ExtendedValue(double value) {
  const std::string text = DecimalText(value);
  long double read = 0;
  std::from_chars(text.data(), text.data() + text.size(), read);
  return read;
}

Sides SidesNamed(const std::string& name) {
  const std::optional<Sides> sides = analysis::ParseSides(name);
  if (!sides) Rcpp::stop("sides must be \"two\", \"lower\" or \"upper\", not \"" + name + "\".");
  return *sides;
}

int MethodNamed(const std::string& name) {
  const std::optional<int> method = request::FindMethod(name);
  if (!method)
    Rcpp::stop("Unknown method \"" + name + "\". The methods are: " + request::MethodNameList() +
               ", or all.");
  return *method;
}

analysis::Precision PrecisionNamed(const std::string& name) {
  const std::optional<analysis::Precision> precision = analysis::ParsePrecision(name);
  if (!precision) Rcpp::stop("precision must be \"grid\" or \"full\", not \"" + name + "\".");
  return *precision;
}

// The interval's tie model from tie_model and tie_theta as given (NA: not
// given), read by the rule of a batch file's columns: empty, or the
// refusal. The theta is written as Python writes the same double, so that
// a refusal quotes it alike.
std::string ReadTieModelText(const Rcpp::String& name, const std::optional<std::string>& thetaText,
                             std::optional<analysis::IntervalTieModel>& model) {
  std::optional<std::string> nameText;
  if (name.get_sexp() != NA_STRING) nameText = std::string(name.get_cstring());
  return request::ReadTieModel(nameText, thetaText, request::TieModelColumns, model);
}

std::string ReadTieModel(const Rcpp::String& name, double theta,
                         std::optional<analysis::IntervalTieModel>& model) {
  std::optional<std::string> thetaText;
  if (!ISNA(theta)) thetaText = std::isfinite(theta) ? ShortestNumber(theta) : DecimalText(theta);
  return ReadTieModelText(name, thetaText, model);
}

// Full precision solves the uniform tie average only.
std::string FullPrecisionRule(analysis::Precision precision,
                              const std::optional<analysis::IntervalTieModel>& model) {
  if (precision == analysis::Precision::Full && model &&
      model->Kind != analysis::TieModelKind::Uniform)
    return request::FullPrecisionTieModelArgumentError;
  return {};
}

// The tie model and precision of a one-call analysis: a refusal stops it.
std::optional<analysis::IntervalTieModel> AnalysisTieModel(const Rcpp::String& name, double theta,
                                                           analysis::Precision precision) {
  std::optional<analysis::IntervalTieModel> model;
  if (std::string e = ReadTieModel(name, theta, model); !e.empty()) Rcpp::stop(e);
  if (std::string e = FullPrecisionRule(precision, model); !e.empty()) Rcpp::stop(e);
  return model;
}

// The arguments of interval() and interval_test(), one value per row:
// options in the method table's order, NA where not given, as are
// tie_model and tie_theta (numbers, or texts where a range "LO:HI" is given).
struct ElementArguments {
  Rcpp::NumericVector Successes, Failures, Ties, Level;
  Rcpp::CharacterVector Method, Sides;
  Rcpp::LogicalVector Cc;
  std::vector<Rcpp::NumericVector> Options;
  Rcpp::CharacterVector TieModel;
  Rcpp::RObject TieTheta;
  Rcpp::CharacterVector Precision;

  ElementArguments(Rcpp::NumericVector successes, Rcpp::NumericVector failures,
                   Rcpp::NumericVector ties, Rcpp::NumericVector level,
                   Rcpp::CharacterVector method, Rcpp::CharacterVector sides,
                   Rcpp::LogicalVector cc, Rcpp::List options, Rcpp::CharacterVector tieModel,
                   Rcpp::RObject tieTheta, Rcpp::CharacterVector precision)
      : Successes(successes), Failures(failures), Ties(ties), Level(level), Method(method),
        Sides(sides), Cc(cc), TieModel(tieModel), TieTheta(tieTheta), Precision(precision) {
    for (R_xlen_t k = 0; k < options.size(); ++k) Options.emplace_back(options[k]);
    if (static_cast<int>(Options.size()) != request::MethodOptionCount)
      Rcpp::stop("korvane: the method options do not match the method table.");
  }

  R_xlen_t Rows() const { return Successes.size(); }
  int MethodOf(R_xlen_t i) const { return MethodNamed(Rcpp::as<std::string>(Method[i])); }

  // Row i as korvane-cli's batch reads it; false with the refusal of its
  // tie model or precision in error.
  bool Texts(R_xlen_t i, request::CaseTexts& texts, std::string& error) const {
    texts.Successes = DecimalText(Successes[i]);
    texts.Failures = DecimalText(Failures[i]);
    texts.Ties = DecimalText(Ties[i]);
    texts.Level = DecimalText(Level[i]);
    texts.ContinuityCorrection = Cc[i] == TRUE;
    texts.Sides = SidesNamed(Rcpp::as<std::string>(Sides[i]));
    texts.Precision = PrecisionNamed(Rcpp::as<std::string>(Precision[i]));
    for (int k = 0; k < request::MethodOptionCount; ++k)
      if (!ISNA(Options[static_cast<std::size_t>(k)][i]))
        texts.Options[static_cast<std::size_t>(k)] =
            DecimalText(Options[static_cast<std::size_t>(k)][i]);
    if (Rf_isString(TieTheta)) {
      const SEXP text = STRING_ELT(TieTheta, i);
      error = ReadTieModelText(TieModel[i],
                               text == NA_STRING ? std::nullopt : std::optional<std::string>(CHAR(text)),
                               texts.TieModel);
    } else {
      error = ReadTieModel(TieModel[i], REAL(TieTheta)[i], texts.TieModel);
    }
    if (error.empty()) error = FullPrecisionRule(texts.Precision, texts.TieModel);
    return error.empty();
  }
};

// Stops with R's interrupt when the user asked to stop: an exception that
// unwinds the C++ frames (and the analyses' threads) on its way out.
void StopWhenInterrupted() { Rcpp::checkUserInterrupt(); }

// The check the engine's long loops make inside one row (common/Interrupt.hpp),
// on R's thread only: R_CheckUserInterrupt runs inside R_ToplevelExec, so
// that its jump to the top level ends there and never crosses C++ frames.
// An interruption found that way is R's again once the C++ frames have
// unwound (Interrupted, then R's interrupt condition at the entry point).
void CheckInterruptOnce(void*) { R_CheckUserInterrupt(); }
bool RAskedToStop() { return R_ToplevelExec(CheckInterruptOnce, nullptr) == FALSE; }

}  // namespace

// The method table.
// [[Rcpp::export(.methods)]]
Rcpp::List MethodTable() {
  Rcpp::CharacterVector name(MethodCount), caption(MethodCount), family(MethodCount);
  Rcpp::NumericVector code(MethodCount);
  Rcpp::LogicalVector correction(MethodCount);
  Rcpp::List options(MethodCount);
  for (int m = 0; m < MethodCount; ++m) {
    const MethodInfo& info = MethodAt(m);
    name[m] = std::string(info.CliName);
    caption[m] = std::string(info.Caption);
    code[m] = static_cast<double>(info.Code);
    switch (info.Family) {
      case MethodFamily::Exact: family[m] = "exact"; break;
      case MethodFamily::Bayesian: family[m] = "bayesian"; break;
      case MethodFamily::Wald: family[m] = "wald"; break;
      case MethodFamily::Score: family[m] = "score"; break;
    }
    correction[m] = info.CorrectionApplies;
    std::vector<std::string> used;
    for (const MethodField& field : info.Fields)
      if (field.Used()) used.emplace_back(field.Column);
    options[m] = Rcpp::wrap(used);
  }
  return Rcpp::List::create(Rcpp::Named("name") = name, Rcpp::Named("caption") = caption,
                            Rcpp::Named("code") = code, Rcpp::Named("family") = family,
                            Rcpp::Named("continuity_correction") = correction,
                            Rcpp::Named("options") = options);
}

// The methods all stands for in each row, as korvane-cli's all takes them:
// given[i, k] says whether row i gives the k-th method option (in the
// table's order); for each row, the numbers (from 1) of its methods.
// [[Rcpp::export(.methods_of_all)]]
Rcpp::List MethodsOfAllRows(Rcpp::LogicalMatrix given) {
  if (given.ncol() != MethodParameterCount)
    Rcpp::stop("one column per method option is needed");
  Rcpp::List methods(given.nrow());
  for (int i = 0; i < given.nrow(); ++i) {
    request::GivenOptions row{};
    for (int k = 0; k < MethodParameterCount; ++k)
      row[static_cast<std::size_t>(k)] = given(i, k) == TRUE;
    std::vector<int> taken = request::MethodsOfAll(row);
    for (int& m : taken) ++m;
    methods[i] = Rcpp::wrap(taken);
  }
  return methods;
}

// One interval per row; every argument has one value per row.
// [[Rcpp::export(.interval_rows)]]
Rcpp::List IntervalRows(Rcpp::NumericVector successes, Rcpp::NumericVector failures,
                        Rcpp::NumericVector ties, Rcpp::NumericVector level,
                        Rcpp::CharacterVector method, Rcpp::CharacterVector sides,
                        Rcpp::LogicalVector cc, Rcpp::List options,
                        Rcpp::CharacterVector tieModel, Rcpp::RObject tieTheta,
                        Rcpp::CharacterVector precision) try {
  const InterruptScope inside(&RAskedToStop);
  const ElementArguments given(successes, failures, ties, level, method, sides, cc, options,
                               tieModel, tieTheta, precision);
  const R_xlen_t rows = given.Rows();
  Rcpp::NumericVector lower(rows, NA_REAL), upper(rows, NA_REAL), point(rows, NA_REAL);
  Rcpp::NumericVector pointHigh(rows, NA_REAL);  // a range's estimate at its high end
  Rcpp::CharacterVector error(rows, NA_STRING);
  std::string firstWarning;
  double firstCrossed = NA_REAL;
  R_xlen_t crossed = 0;
  for (R_xlen_t i = 0; i < rows; ++i) {
    if (i % 256 == 255) StopWhenInterrupted();
    request::CaseTexts texts;
    std::string refusal;
    if (!given.Texts(i, texts, refusal)) {
      error[i] = refusal;
      continue;
    }
    const request::CaseOutcome outcome =
        request::ComputeCase(texts, given.MethodOf(i), request::Naming::Columns);
    if (!outcome.Ok()) {
      error[i] = request::MessageLines(outcome.Error);
      continue;
    }
    lower[i] = static_cast<double>(outcome.Result.Lower);
    upper[i] = static_cast<double>(outcome.Result.Upper);
    point[i] = static_cast<double>(outcome.Result.PointEstimate);
    if (texts.TieModel && texts.TieModel->IsRange())
      pointHigh[i] = static_cast<double>(analysis::TieModelPointHigh(outcome.Inputs, *texts.TieModel));
    if (!outcome.Warning.empty() && crossed++ == 0) {
      firstWarning = outcome.Warning;
      firstCrossed = static_cast<double>(i + 1);
    }
  }
  return Rcpp::List::create(Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper,
                            Rcpp::Named("point") = point, Rcpp::Named("point_high") = pointHigh,
                            Rcpp::Named("error") = error, Rcpp::Named("warning") = firstWarning,
                            Rcpp::Named("first_crossed") = firstCrossed,
                            Rcpp::Named("crossed") = static_cast<double>(crossed));
} catch (const Interrupted&) {
  throw Rcpp::internal::InterruptedException();  // R's interrupt, as between rows
}

// The test of p = p0 per row, with the interval it inverts: the row is
// read and checked as interval() reads it, then p0.
// [[Rcpp::export(.test_rows)]]
Rcpp::List TestRows(Rcpp::NumericVector successes, Rcpp::NumericVector failures,
                    Rcpp::NumericVector ties, Rcpp::NumericVector p0, Rcpp::NumericVector level,
                    Rcpp::CharacterVector method, Rcpp::CharacterVector sides,
                    Rcpp::LogicalVector cc, Rcpp::List options, Rcpp::CharacterVector tieModel,
                    Rcpp::RObject tieTheta) try {
  const InterruptScope inside(&RAskedToStop);
  const ElementArguments given(successes, failures, ties, level, method, sides, cc, options,
                               tieModel, tieTheta,
                               Rcpp::CharacterVector(successes.size(), "grid"));
  const R_xlen_t rows = given.Rows();
  std::vector<Rcpp::NumericVector> columns;
  for (int k = 0; k < 6; ++k) columns.emplace_back(rows, NA_REAL);
  Rcpp::CharacterVector error(rows, NA_STRING);
  for (R_xlen_t i = 0; i < rows; ++i) {
    if (i % 256 == 255) StopWhenInterrupted();
    request::CaseTexts texts;
    std::string refusal;
    if (!given.Texts(i, texts, refusal)) {
      error[i] = refusal;
      continue;
    }
    const int m = given.MethodOf(i);
    const request::CaseOutcome outcome = request::ComputeCase(texts, m, request::Naming::Columns);
    if (!outcome.Ok()) {
      error[i] = request::MessageLines(outcome.Error);
      continue;
    }
    const double nullValue = p0[i];
    if (std::isnan(nullValue)) {
      error[i] = "p0 is missing.";
      continue;
    }
    if (!analysis::NullProportionError(nullValue).empty()) {
      error[i] = "p0 must lie strictly between 0 and 1, not " +
                 (std::isfinite(nullValue) ? ShortestNumber(nullValue) : DecimalText(nullValue)) +
                 ".";
      continue;
    }
    analysis::TestResult test;
    try {
      test = analysis::TestProportion(outcome.Inputs, texts.Sides,
                                      texts.TieModel.value_or(analysis::IntervalTieModel{}),
                                      nullValue);
    } catch (const std::exception& e) {
      error[i] = request::NotComputedMessage(m, e);
      continue;
    }
    const std::array<long double, 6> values{test.PValue,          test.PLower,
                                            test.PUpper,          outcome.Result.Lower,
                                            outcome.Result.Upper, outcome.Result.PointEstimate};
    for (std::size_t k = 0; k < values.size(); ++k) columns[k][i] = static_cast<double>(values[k]);
  }
  return Rcpp::List::create(
      Rcpp::Named("p_value") = columns[0], Rcpp::Named("p_lower") = columns[1],
      Rcpp::Named("p_upper") = columns[2], Rcpp::Named("lower") = columns[3],
      Rcpp::Named("upper") = columns[4], Rcpp::Named("point") = columns[5],
      Rcpp::Named("error") = error);
} catch (const Interrupted&) {
  throw Rcpp::internal::InterruptedException();  // R's interrupt, as between rows
}

namespace {

// The constants of one method for the analyses, from the arguments that
// give them (NA: not given) in the method table's order, by their R names.
// A constant given to another method than the one named, or the continuity
// correction where it does not apply, refuses the call; with several
// methods each takes what is its own.
struct Constants {
  Rcpp::NumericVector Values;
  std::vector<std::string> Names;

  bool Given(int k) const { return !ISNA(Values[k]); }

  std::vector<std::string_view> MissingFor(int method) const {
    std::vector<std::string_view> missing;
    for (int k = 0; k < MethodParameterCount; ++k)
      if (MethodParameters[static_cast<std::size_t>(k)].Method == method && !Given(k))
        missing.push_back(Names[static_cast<std::size_t>(k)]);
    return missing;
  }

  void RefuseForeign(int method, bool correction) const {
    for (int k = 0; k < MethodParameterCount; ++k) {
      const int owner = MethodParameters[static_cast<std::size_t>(k)].Method;
      if (Given(k) && owner != method)
        Rcpp::stop(request::ForeignOptionError(Names[static_cast<std::size_t>(k)], owner, method));
    }
    if (correction && !MethodAt(method).CorrectionApplies)
      Rcpp::stop(request::CorrectionRuleError("cc", method));
  }

  analysis::MethodSetting SettingFor(int method, bool correction) const {
    analysis::MethodSetting setting;
    setting.MethodIndex = method;
    setting.ContinuityCorrection = correction && MethodAt(method).CorrectionApplies;
    for (int k = 0; k < MethodParameterCount; ++k) {
      const MethodParameter& p = MethodParameters[static_cast<std::size_t>(k)];
      if (p.Method != method || !Given(k)) continue;
      const long double value = ExtendedValue(Values[k]);
      analysis::SetConstant(setting, p.Field().Member, value);
    }
    return setting;
  }
};

analysis::TieModel ModelOf(double tieRate, double theta) {
  const analysis::TieModel model{ExtendedValue(tieRate), ExtendedValue(theta)};
  if (std::string e = analysis::TieModelError(model); !e.empty()) Rcpp::stop(e);
  return model;
}

analysis::RunOptions Interruptible() {
  analysis::RunOptions options;
  options.OnProgress = [](std::int64_t, std::int64_t) { StopWhenInterrupted(); };
  return options;
}

}  // namespace

// Coverage and expected width of each method at each proportion.
// [[Rcpp::export(.coverage)]]
Rcpp::DataFrame CoverageTable(std::vector<std::string> methods, double n,
                              Rcpp::Nullable<Rcpp::NumericVector> p, double level,
                              double tieRate, double theta, std::string sidesName, bool cc,
                              Rcpp::NumericVector constants, std::string precisionName,
                              Rcpp::String tieModel, double tieTheta) try {
  const InterruptScope inside(&RAskedToStop);
  const Constants given{constants, Rcpp::as<std::vector<std::string>>(constants.names())};
  const analysis::Precision precision = PrecisionNamed(precisionName);
  const std::optional<analysis::IntervalTieModel> intervalModel =
      AnalysisTieModel(tieModel, tieTheta, precision);
  std::vector<int> chosen;
  const bool all = methods.size() == 1 && methods[0] == request::AllMethods;
  if (all) {
    for (int m = 0; m < MethodCount; ++m) chosen.push_back(m);
  } else {
    for (const std::string& name : methods) {
      const int m = MethodNamed(name);
      if (std::find(chosen.begin(), chosen.end(), m) != chosen.end())
        Rcpp::stop(request::NamedTwiceError(name));
      chosen.push_back(m);
    }
  }
  const Sides sides = SidesNamed(sidesName);
  if (std::string e = request::AnalysisLevelError(DecimalText(level), sides); !e.empty())
    Rcpp::stop(e);
  const long double lvl = ExtendedValue(level);
  if (!(n >= 1 && n <= static_cast<double>(analysis::CoverageMaxN) && n == std::floor(n)))
    Rcpp::stop("n must be a whole number from 1 to " + std::to_string(analysis::CoverageMaxN) +
               " (the work grows as n^3 with ties).");
  const auto count = static_cast<std::int64_t>(n);
  const analysis::TieModel model = ModelOf(tieRate, theta);

  // Methods whose constants are missing: refused when named, left out of all.
  std::vector<int> run;
  for (const int m : chosen) {
    if (chosen.size() == 1 && !all) given.RefuseForeign(m, cc);
    const std::vector<std::string_view> missing = given.MissingFor(m);
    if (!missing.empty()) {
      if (!all) Rcpp::stop(request::MissingOptionsError(m, missing));
      Rcpp::message(Rcpp::wrap("Left out: " + request::MissingOptionsError(m, missing)));
      continue;
    }
    const analysis::MethodSetting setting = given.SettingFor(m, cc);
    if (std::string e = analysis::SettingError(setting, analysis::TailTargetFor(sides, lvl));
        !e.empty())
      Rcpp::stop(std::string(MethodAt(m).CliName) + ": " + e);
    run.push_back(m);
  }
  if (run.empty()) Rcpp::stop("No method left to compute.");

  // The proportions given, each of which must be reachable; by default
  // every 0.01 that the tie model reaches.
  std::vector<long double> grid;
  if (p.isNotNull()) {
    const Rcpp::NumericVector values(p);
    for (const double value : values) {
      const long double q = ExtendedValue(value);
      if (!(std::isfinite(value) && q >= 0 && q <= 1))
        Rcpp::stop("p: the proportions must lie between 0 and 1 (" + DecimalText(value) +
                   " does not).");
      if (!analysis::CellsFor(model, q))
        Rcpp::stop(request::UnreachableProportionError(model, q));
      grid.push_back(q);
    }
  } else {
    for (int k = 0; k <= 100; ++k) {
      const long double q = static_cast<long double>(k) / 100;
      if (analysis::CellsFor(model, q)) grid.push_back(q);
    }
  }

  std::vector<std::string> method;
  std::vector<double> proportion, coverage, width, none;
  analysis::RunOptions options = Interruptible();
  options.LimitPrecision = precision;
  for (const int m : run) {
    const analysis::OutcomeIntervals intervals(
        given.SettingFor(m, cc), lvl, sides, count, model.TieRate > 0, options,
        intervalModel.value_or(analysis::IntervalTieModel{}));
    for (const analysis::CoveragePoint& at : analysis::CoverageOver(intervals, model, grid)) {
      method.emplace_back(MethodAt(m).CliName);
      proportion.push_back(static_cast<double>(at.P));
      coverage.push_back(static_cast<double>(at.Coverage));
      width.push_back(static_cast<double>(at.ExpectedWidth));
      none.push_back(static_cast<double>(at.NoInterval));
    }
  }
  const auto rows = static_cast<R_xlen_t>(method.size());
  return Rcpp::DataFrame::create(
      Rcpp::Named("method") = method, Rcpp::Named("n") = Rcpp::NumericVector(rows, n),
      Rcpp::Named("level") = Rcpp::NumericVector(rows, level),
      Rcpp::Named("sides") =
          Rcpp::CharacterVector(rows, std::string(analysis::SidesName(sides))),
      Rcpp::Named("tie_rate") = Rcpp::NumericVector(rows, tieRate),
      Rcpp::Named("theta") = Rcpp::NumericVector(rows, theta), Rcpp::Named("p") = proportion,
      Rcpp::Named("coverage") = coverage, Rcpp::Named("expected_width") = width,
      Rcpp::Named("no_interval") = none, Rcpp::Named("stringsAsFactors") = false);
} catch (const Interrupted&) {
  throw Rcpp::internal::InterruptedException();  // R's interrupt, as between rows
}

// The smallest n whose interval is narrow enough. proportion is NA for the
// zero-failures plan, maxN NA for the search's own limit.
// [[Rcpp::export(.plan)]]
Rcpp::List PlanRow(std::string methodName, double width, double proportion, double level,
                   double tieRate, double theta, std::string sidesName, bool sidesGiven,
                   std::string mode, double maxN, bool cc, Rcpp::NumericVector constants,
                   std::string precisionName, Rcpp::String tieModel, double tieTheta) try {
  const InterruptScope inside(&RAskedToStop);
  const Constants given{constants, Rcpp::as<std::vector<std::string>>(constants.names())};
  const int method = MethodNamed(methodName);
  given.RefuseForeign(method, cc);
  if (const auto missing = given.MissingFor(method); !missing.empty())
    Rcpp::stop(request::MissingOptionsError(method, missing));

  analysis::PlanRequest request;
  request.Method = given.SettingFor(method, cc);
  request.Level = ExtendedValue(level);
  request.Side = SidesNamed(sidesName);
  request.Width = ExtendedValue(width);
  request.Model = ModelOf(tieRate, theta);
  request.LimitPrecision = PrecisionNamed(precisionName);
  request.Ties = AnalysisTieModel(tieModel, tieTheta, request.LimitPrecision)
                     .value_or(analysis::IntervalTieModel{});
  if (mode == "expected-counts") {
    request.Mode = analysis::PlanMode::ExpectedCounts;
  } else if (mode == "mean-width") {
    request.Mode = analysis::PlanMode::MeanWidth;
  } else if (mode == "zero-failures") {
    request.Mode = analysis::PlanMode::ZeroFailures;
  } else {
    Rcpp::stop("korvane: unknown plan mode \"" + mode + "\".");
  }
  const bool zeroFailures = request.Mode == analysis::PlanMode::ZeroFailures;
  // Zero failures bound the failure proportion from one side.
  if (std::string e = request::AnalysisLevelError(DecimalText(level),
                                                  zeroFailures ? Sides::Upper : request.Side);
      !e.empty())
    Rcpp::stop(e);
  if (zeroFailures) {
    if (sidesGiven)
      Rcpp::stop("zero_failures gives a one-sided upper bound on the failure proportion: "
                 "sides does not apply.");
    if (!ISNA(proportion))
      Rcpp::stop("zero_failures needs no proportion: the outcome is zero failures.");
  } else {
    if (ISNA(proportion)) Rcpp::stop("Give the expected proportion with proportion.");
    request.Proportion = ExtendedValue(proportion);
  }
  if (!ISNA(maxN)) {
    const bool meanWidth = request.Mode == analysis::PlanMode::MeanWidth;
    const std::int64_t most = meanWidth ? analysis::PlanMeanWidthMaxN : analysis::PlanMaxN;
    if (!(maxN >= 1 && maxN <= static_cast<double>(most) && maxN == std::floor(maxN)))
      Rcpp::stop("max_n must be a whole number from 1 to " + std::to_string(most) +
                 (meanWidth ? " with mean_width." : "."));
    request.MaxN = static_cast<std::int64_t>(maxN);
  }
  if (!std::isfinite(width) || (!zeroFailures && !std::isfinite(proportion)))
    Rcpp::stop("width and proportion must be finite numbers.");
  if (std::string e = analysis::PlanError(request); !e.empty()) {
    if (!zeroFailures && request.Proportion >= 0 && request.Proportion <= 1 &&
        !analysis::CellsFor(request.Model, request.Proportion))
      e = request::UnreachableProportionError(request.Model, request.Proportion);
    Rcpp::stop(e);
  }

  const analysis::PlanResult result = analysis::FindPlan(request, Interruptible());
  if (!result.Found) Rcpp::stop(request::PlanNotFoundError(request, result, DecimalText(width), "max_n"));
  const bool counts = request.Mode != analysis::PlanMode::MeanWidth;
  auto count = [&](std::int64_t value) { return counts ? static_cast<double>(value) : NA_REAL; };
  auto limit = [&](long double value) { return counts ? static_cast<double>(value) : NA_REAL; };
  return Rcpp::List::create(
      Rcpp::Named("method") = methodName, Rcpp::Named("level") = level,
      Rcpp::Named("sides") =
          zeroFailures ? std::string("lower") : std::string(analysis::SidesName(request.Side)),
      Rcpp::Named("mode") = mode, Rcpp::Named("target_width") = width,
      Rcpp::Named("proportion") = proportion, Rcpp::Named("tie_rate") = tieRate,
      Rcpp::Named("theta") = theta, Rcpp::Named("n") = static_cast<double>(result.N),
      Rcpp::Named("width") = static_cast<double>(result.Width),
      Rcpp::Named("successes") = count(result.Successes),
      Rcpp::Named("failures") = count(result.Failures), Rcpp::Named("ties") = count(result.Ties),
      Rcpp::Named("lower") = limit(result.Lower), Rcpp::Named("upper") = limit(result.Upper));
} catch (const Interrupted&) {
  throw Rcpp::internal::InterruptedException();  // R's interrupt, as between rows
}

// The difference or ratio of two groups' proportions by MOVER, one per row;
// every argument has one value per row, options, tie_model and tie_theta as
// for IntervalRows.
// [[Rcpp::export(.diff_rows)]]
Rcpp::List DiffRows(Rcpp::NumericVector successes1, Rcpp::NumericVector failures1,
                    Rcpp::NumericVector ties1, Rcpp::NumericVector successes2,
                    Rcpp::NumericVector failures2, Rcpp::NumericVector ties2,
                    Rcpp::NumericVector level, Rcpp::CharacterVector method,
                    Rcpp::LogicalVector ratio, Rcpp::LogicalVector cc, Rcpp::List options,
                    Rcpp::CharacterVector tieModel, Rcpp::NumericVector tieTheta,
                    Rcpp::CharacterVector precision) try {
  const InterruptScope inside(&RAskedToStop);
  // The first group's columns carry the row's settings; the second group
  // takes the same with its own counts.
  const ElementArguments given(successes1, failures1, ties1, level, method,
                               Rcpp::CharacterVector(successes1.size(), "two"), cc, options,
                               tieModel, tieTheta, precision);
  const R_xlen_t rows = given.Rows();
  std::vector<Rcpp::NumericVector> columns;
  for (int k = 0; k < 9; ++k) columns.emplace_back(rows, NA_REAL);
  Rcpp::CharacterVector error(rows, NA_STRING);
  for (R_xlen_t i = 0; i < rows; ++i) {
    if (i % 256 == 255) StopWhenInterrupted();
    const int m = given.MethodOf(i);
    request::CaseTexts first;
    std::string refusal;
    if (!given.Texts(i, first, refusal)) {
      error[i] = refusal;
      continue;
    }
    request::CaseTexts second = first;
    second.Successes = DecimalText(successes2[i]);
    second.Failures = DecimalText(failures2[i]);
    second.Ties = DecimalText(ties2[i]);
    const request::TwoGroupsOutcome outcome = request::ComputeTwoGroups(
        first, second, m, ratio[i] == TRUE, request::Naming::Columns);
    if (!outcome.Ok()) {
      error[i] = outcome.Error;
      continue;
    }
    const IntervalResult& one = outcome.First.Result;
    const IntervalResult& two = outcome.Second.Result;
    const analysis::TwoGroupsInterval& both = outcome.Contrast;
    const std::array<long double, 9> values{one.PointEstimate, one.Lower,    one.Upper,
                                            two.PointEstimate, two.Lower,    two.Upper,
                                            both.Estimate,     both.Lower,   both.Upper};
    for (std::size_t k = 0; k < values.size(); ++k)
      columns[k][i] = static_cast<double>(values[k]);
  }
  return Rcpp::List::create(
      Rcpp::Named("estimate1") = columns[0], Rcpp::Named("lower1") = columns[1],
      Rcpp::Named("upper1") = columns[2], Rcpp::Named("estimate2") = columns[3],
      Rcpp::Named("lower2") = columns[4], Rcpp::Named("upper2") = columns[5],
      Rcpp::Named("estimate") = columns[6], Rcpp::Named("lower") = columns[7],
      Rcpp::Named("upper") = columns[8], Rcpp::Named("error") = error);
} catch (const Interrupted&) {
  throw Rcpp::internal::InterruptedException();  // R's interrupt, as between rows
}

// The refusal of a data.frame's column, in the words of korvane-cli's batch
// (request/Columns.hpp): kind is "unknown", "twice", "kept_missing" or
// "kept_input"; columns are the columns the function reads.
// [[Rcpp::export(.column_refusal)]]
std::string ColumnRefusal(std::string kind, std::string name, std::vector<std::string> columns) {
  const auto reader = request::TableReader::RDataFrame;
  if (kind == "unknown") return request::UnknownColumnError(name, reader, columns);
  if (kind == "twice") return request::DuplicateColumnError(name, reader);
  if (kind == "kept_missing") return request::KeptColumnMissingError(name, reader);
  return request::KeptInputColumnError(name, reader);
}

// The batch's input columns, in its order.
// [[Rcpp::export(.input_columns)]]
std::vector<std::string> InputColumnList() {
  const auto& columns = request::InputColumns();
  return {columns.begin(), columns.end()};
}
