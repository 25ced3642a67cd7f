#include "cli/TestCommand.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/HypothesisTest.hpp"
#include "request/Case.hpp"
#include "request/Rules.hpp"
#include "cli/Cli.hpp"
#include "cli/Output.hpp"
#include "cli/Records.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"

namespace korvane::cli {

namespace {

const char* const kTestHelp = R"(The test of p = p0 that matches the interval: p0 lies inside the two-sided
interval at level L exactly when the two-sided p-value is at least 1 - L,
and above a one-sided lower bound (below an upper bound) exactly when that
side's p-value is at least 1 - L. Each limit is found by bisection on a grid
of step 2^-21, so the agreement holds for every p0 at least 2^-20 from a
limit; nearer than that the grid decides.

The one-sided p-values are the tail averages that the interval's bisection
inverts, taken at p0 under the tie model: p_upper is the successes' tail
average at p0 (small when p0 lies above the data; the test of p >= p0
against p < p0), p_lower the failures' tail average at 1 - p0 (small when p0
lies below the data). The two-sided p-value is twice the smaller, at most 1;
--sides lower gives p_lower, --sides upper p_upper. The level matters where
the method reads the tail target: Agresti-Coull's z and the tailored exact
form's C3 check.

For the Bayesian methods (jeffreys, beta00, beta11, user-beta) the p-values
are posterior probabilities averaged over the splits: p_upper that the
proportion exceeds p0, p_lower that it falls below p0. For Wald and score
forms they are the normal tails of the standardized distances.

Every p0 strictly between 0 and 1 gives numbers, never NaN: a tail too
small for a double is 0. Below p0 = 2^-65, where 1 - p0 rounds to 1,
p_lower is taken through the mirror of each probability at p0 itself (the
binomial tie model: each split's tail at 1, its limit from inside).

Under --tie-model drop the test is the method's test of (S, F) without the
ties: with clopper-pearson at p0 = 0.5, the sign test with the zeros
removed. Under a range of theta (--tie-theta LO:HI) each one-sided p-value
is the largest over the range (p_lower at LO, p_upper at HI), the test
whose inversion is the range's interval.

Output: text, or csv or json with the fields method, method_code, successes,
failures, ties, level, sides, tie_model (and tie_theta for binomial,
tie_theta_high for a range), continuity_correction, the method options used,
p0, p_value, p_lower, p_upper, and the interval lower, upper and point at the
level (and point_high for a range).

Example: korvane-cli test -s 12 -f 30 -t 6 --p0 0.5 -m clopper-pearson)";

struct Refusal {
  std::string Message;
};


// A number with the text format's significant digits, without the locale.
std::string Significant(long double value, int digits) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                 std::chars_format::general, digits > 0 ? digits : 1)
                       .ptr;
  return std::string(buffer, end);
}

}  // namespace

struct TestCommand::State {
  CLI::App* app = nullptr;
  CaseTexts texts;
  std::string method, p0Text, sides = "two", tieModelName = "uniform", tieThetaText, format = "text";
  int digits = 4;
  std::array<std::string, MethodOptionCount> optionTexts;
  std::array<CLI::Option*, MethodOptionCount> options{};
  CLI::Option* tieModel = nullptr;
  CLI::Option* tieTheta = nullptr;
  CLI::Option* digitsOption = nullptr;

  int Run(std::ostream& out);
};

TestCommand::TestCommand() : state_(std::make_unique<State>()) {}
TestCommand::~TestCommand() = default;

const char* TestCommand::HelpLine() {
  return "  korvane-cli test -s S -f F [-t T] --p0 P0 -m METHOD [-l LEVEL] [--sides two|lower|upper]\n"
         "              [--tie-model uniform|binomial|bound|drop] [--tie-theta THETA|LO:HI] [method options]\n";
}

void TestCommand::Declare(CLI::App& app) {
  State& s = *state_;
  s.app = app.add_subcommand("test", "the p-value of p = p0 whose inversion is the interval");
  s.app->add_option("-s,--successes", s.texts.Successes, "number of successes")->required();
  s.app->add_option("-f,--failures", s.texts.Failures, "number of failures")->required();
  s.app->add_option("-t,--ties", s.texts.Ties, "number of ties (default 0)");
  s.app->add_option("--p0", s.p0Text, "the proportion tested, strictly between 0 and 1")->required();
  s.app->add_option("-m,--method", s.method, "method")->required();
  s.app->add_option("-l,--level", s.texts.Level, "confidence level of the interval (default 0.95)");
  s.app->add_option("--sides", s.sides, "two (default), lower or upper")
      ->check(CLI::IsMember({"two", "lower", "upper"}));
  s.tieModel = s.app->add_option("--tie-model", s.tieModelName, "uniform (default), binomial, bound or drop");
  s.tieTheta = s.app->add_option("--tie-theta", s.tieThetaText, "binomial: probability that a tie lies above the threshold, or a range LO:HI");
  s.app->add_flag("--cc", s.texts.ContinuityCorrection, "standard continuity correction (wald, agresti-coull, wilson)");
  for (int k = 0; k < MethodOptionCount; ++k) {
    const MethodField& field = OptionInfo(static_cast<MethodOption>(k));
    s.options[static_cast<std::size_t>(k)] =
        s.app->add_option(std::string(field.CliOption), s.optionTexts[static_cast<std::size_t>(k)],
                          std::string(MethodAt(OptionMethod(static_cast<MethodOption>(k))).CliName));
  }
  s.app->add_option("--format", s.format, "text (default), csv or json")->check(CLI::IsMember({"text", "csv", "json"}));
  s.digitsOption = s.app->add_option("--digits", s.digits, "significant digits of the text format (default 4)")
                       ->check(CLI::Range(1, 17));
  s.app->footer(kTestHelp);
}

bool TestCommand::Chosen() const { return state_->app->parsed(); }
CLI::App* TestCommand::App() const { return state_->app; }

int TestCommand::Run(std::ostream& out, const Streams& streams) {
  try {
    return state_->Run(out);
  } catch (const Refusal& refusal) {
    streams.Err << refusal.Message << '\n';
    return ExitRefused;
  } catch (const TieModelRefusal& refusal) {
    streams.Err << refusal.Message << '\n';
    return ExitRefused;
  }
}

int TestCommand::State::Run(std::ostream& out) {
  const std::optional<int> methodIndex = FindMethod(method);
  if (!methodIndex)
    throw Refusal{"Unknown method \"" + method + "\". The methods are: " + MethodNameList() + "."};
  if (format != "text" && digitsOption->count())
    throw Refusal{"--digits applies to the text format only; csv and json carry full precision."};
  for (int k = 0; k < MethodOptionCount; ++k)
    if (options[static_cast<std::size_t>(k)]->count())
      texts.Options[static_cast<std::size_t>(k)] = optionTexts[static_cast<std::size_t>(k)];
  texts.Sides = *analysis::ParseSides(sides);
  const std::optional<analysis::IntervalTieModel> given =
      ChosenTieModel(tieModel->count() > 0, tieModelName, tieTheta->count() > 0, tieThetaText);
  const analysis::IntervalTieModel model = given.value_or(analysis::IntervalTieModel{});
  texts.TieModel = given;

  double p0 = 0;
  const char* first = p0Text.data();
  const char* last = first + p0Text.size();
  const auto [end, error] = std::from_chars(first, last, p0);
  if (p0Text.empty() || error != std::errc{} || end != last)
    throw Refusal{"--p0 takes a number strictly between 0 and 1, not \"" + p0Text + "\"."};
  if (std::string e = analysis::NullProportionError(p0); !e.empty())
    throw Refusal{"--p0 must lie strictly between 0 and 1, not " + p0Text + "."};

  // The case is read and checked as the interval form reads it; the interval
  // itself comes along.
  const CaseOutcome outcome = ComputeCase(texts, *methodIndex, Naming::Flags);
  if (!outcome.Ok()) throw Refusal{MessageLines(outcome.Error)};
  analysis::TestResult test;
  try {
    test = analysis::TestProportion(outcome.Inputs, texts.Sides, model, p0);
  } catch (const std::exception& e) {
    throw Refusal{NotComputedMessage(*methodIndex, e)};
  }

  const IntervalInputs& in = outcome.Inputs;
  std::vector<Field> fields{TextField("method", MethodAt(*methodIndex).CliName),
                            NumberField("method_code", in.MethodCode),
                            IntField("successes", in.Successes),
                            IntField("failures", in.Failures),
                            IntField("ties", in.Ties),
                            NumberField("level", in.ConfidenceLevel),
                            TextField("sides", analysis::SidesName(texts.Sides)),
                            TextField("tie_model", analysis::TieModelName(model.Kind))};
  if (model.Kind == analysis::TieModelKind::Binomial) fields.push_back(NumberField("tie_theta", model.Theta));
  if (model.IsRange()) fields.push_back(NumberField("tie_theta_high", *model.ThetaHigh));
  fields.push_back(FlagField("continuity_correction", in.ContinuityCorrection));
  for (MethodOption option : outcome.UsedOptions) {
    const MethodField& field = OptionInfo(option);
    fields.push_back(NumberField(std::string(field.Column), in.*field.Member));
  }
  for (Field& f : std::vector<Field>{NumberField("p0", p0), NumberField("p_value", test.PValue),
                                     NumberField("p_lower", test.PLower),
                                     NumberField("p_upper", test.PUpper),
                                     NumberField("lower", outcome.Result.Lower),
                                     NumberField("upper", outcome.Result.Upper),
                                     NumberField("point", outcome.Result.PointEstimate)})
    fields.push_back(std::move(f));
  if (model.IsRange()) fields.push_back(NumberField("point_high", analysis::TieModelPointHigh(in, model)));

  if (format != "text") {
    WriteRecords(out, {fields}, format == "json" ? Format::Json : Format::Csv, false);
    return ExitSuccess;
  }
  const char* alternative = texts.Sides == analysis::Sides::Two     ? "two-sided"
                            : texts.Sides == analysis::Sides::Lower ? "p > p0"
                                                                    : "p < p0";
  out << "Test of p = " << p0Text << " (alternative " << alternative << "), "
      << MethodAt(*methodIndex).Caption << ", tie model " << analysis::DescribeTieModel(model) << '\n';
  out << "p-value                     " << Significant(test.PValue, digits) << '\n';
  out << "p_lower (against p > p0)    " << Significant(test.PLower, digits) << '\n';
  out << "p_upper (against p < p0)    " << Significant(test.PUpper, digits) << '\n';
  out << "Interval at level " << texts.Level << ": " << Significant(outcome.Result.Lower, digits) << " to "
      << Significant(outcome.Result.Upper, digits) << '\n';
  return ExitSuccess;
}

}  // namespace korvane::cli
