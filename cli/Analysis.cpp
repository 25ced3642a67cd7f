#include "cli/Analysis.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "analysis/Coverage.hpp"
#include "analysis/Plan.hpp"
#include "analysis/Sides.hpp"
#include "analysis/TwoGroups.hpp"
#include "request/AnalysisMessages.hpp"
#include "request/Case.hpp"
#include "request/TwoGroupsCase.hpp"
#include "cli/Cli.hpp"
#include "cli/DiffBatch.hpp"
#include "cli/SameFile.hpp"
#include "cli/Output.hpp"
#include "cli/Records.hpp"
#include "common/NumberFormat.hpp"
#include "compute/Methods.hpp"
#include "cli/PlotOptions.hpp"
#include "plot/Plot.hpp"

#include <nlohmann/json.hpp>

namespace korvane::cli {

namespace {

using analysis::Sides;

struct Refusal {
  std::string Message;
};

// A decimal as the worksheet's fields take it: an optional leading minus,
// digits with at most one point, nothing else.
bool IsDecimal(std::string_view text) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

long double Number(const std::string& option, const std::string& text) {
  long double value = 0;
  if (IsDecimal(text)) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && std::isfinite(value)) return value;
  }
  throw Refusal{option + ": \"" + text + "\" is not a number (digits with at most one point)."};
}

std::int64_t WholeNumber(const std::string& option, const std::string& text, std::int64_t lo,
                         std::int64_t hi, const std::string& why) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lo ||
      value > hi)
    throw Refusal{option + ": \"" + text + "\" must be a whole number from " + std::to_string(lo) +
                  " to " + std::to_string(hi) + why + "."};
  return value;
}

// A decimal text as an integer over a power of ten, for grids whose points
// come out as the nearest values to their decimals.
struct Decimal {
  long double Digits = 0;  // the text without its point, as a whole number
  int Places = 0;
};

Decimal DecimalOf(const std::string& option, const std::string& text) {
  (void)Number(option, text);
  Decimal d;
  const std::size_t point = text.find('.');
  std::string digits = text;
  if (point != std::string::npos) {
    d.Places = static_cast<int>(text.size() - point - 1);
    digits.erase(point, 1);
  }
  if (d.Places > 18) throw Refusal{option + ": \"" + text + "\" has more than 18 decimals."};
  d.Digits = Number(option, digits == "-" || digits.empty() ? "0" : digits);
  return d;
}

long double PowerOfTen(int places) {
  long double p = 1;
  for (int i = 0; i < places; ++i) p *= 10;
  return p;
}

constexpr std::int64_t kMaxGridPoints = 10001;

struct Grid {
  std::vector<long double> Points;
  bool IsRange = false;
};

// FROM:TO:STEP or P1,P2,...
Grid ParseGrid(const std::string& text) {
  Grid grid;
  const std::string option = "--p";
  if (std::count(text.begin(), text.end(), ':') == 2) {
    grid.IsRange = true;
    const std::size_t a = text.find(':'), b = text.find(':', a + 1);
    const Decimal from = DecimalOf(option, text.substr(0, a));
    const Decimal to = DecimalOf(option, text.substr(a + 1, b - a - 1));
    const Decimal step = DecimalOf(option, text.substr(b + 1));
    const int places = std::max({from.Places, to.Places, step.Places});
    const long double scale = PowerOfTen(places);
    const long double f = from.Digits * PowerOfTen(places - from.Places);
    const long double t = to.Digits * PowerOfTen(places - to.Places);
    const long double s = step.Digits * PowerOfTen(places - step.Places);
    if (!(s > 0)) throw Refusal{"--p: the step of FROM:TO:STEP must be positive."};
    if (t < f) throw Refusal{"--p: FROM must not exceed TO in FROM:TO:STEP."};
    const long double count = std::floor((t - f) / s) + 1;
    if (count > kMaxGridPoints)
      throw Refusal{"--p: at most " + std::to_string(kMaxGridPoints) + " proportions."};
    for (long double k = 0; k < count; ++k) grid.Points.push_back((f + k * s) / scale);
  } else if (text.find(':') == std::string::npos) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = text.find(',', start);
      const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const Decimal d = DecimalOf(option, item);
      grid.Points.push_back(d.Digits / PowerOfTen(d.Places));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (static_cast<std::int64_t>(grid.Points.size()) > kMaxGridPoints)
      throw Refusal{"--p: at most " + std::to_string(kMaxGridPoints) + " proportions."};
  } else {
    throw Refusal{"--p takes FROM:TO:STEP or a list P1,P2,..."};
  }
  for (const long double p : grid.Points)
    if (!(p >= 0 && p <= 1))
      throw Refusal{"--p: the proportions must lie between 0 and 1 (" +
                    ShortestNumber(static_cast<double>(p)) + " does not)."};
  return grid;
}

std::string Num(long double value) { return ShortestNumber(static_cast<double>(value)); }

std::string Pad(const std::string& text, std::size_t width, bool right) {
  const std::string blanks(width > text.size() ? width - text.size() : 0, ' ');
  return right ? blanks + text : text + blanks;
}

std::string Fixed(long double value, int digits) {
  return std::isnan(value) ? "-" : FormatFixed(value, digits);
}

constexpr int kDefaultDigits = 4;

}  // namespace

namespace {

const char* const kCoverageHelp = R"(The model: each of the n observations is independently a success, a failure
or a tie, with probabilities pi_s, pi_f and pi_t (--tie-rate, default 0). A
tie's underlying value lies above the threshold with probability theta
(--theta, default 0.5), so the true proportion is p = pi_s + theta pi_t. For
each p of the grid, pi_s = p - theta pi_t and pi_f = 1 - pi_t - pi_s; the
proportions from theta pi_t to 1 - pi_t + theta pi_t can be reached.

Coverage is the exact sum over all outcomes (S, F, T) of the multinomial
probability times [L <= p <= U]; expected width is the same sum of U - L
(with --sides lower or upper: of the distance from the point estimate
(S + T/2) / n to the bound). Each outcome's interval is computed once and
serves every p; the outcomes are shared among all cores.

Cost: with ties there are (n + 1)(n + 2) / 2 outcomes, and one interval costs
about as much as its T + 1 splits, so the time grows as n^3 (without ties:
n + 1 outcomes, about n^2). All twelve methods at n = 100 with a tie rate of
0.2 take a few seconds on two cores. n goes up to 2000.

--p FROM:TO:STEP or --p P1,P2,... (default: 0, 0.01, ..., 1). Points of a
FROM:TO:STEP grid that the tie model cannot reach are skipped and named on
standard error; a listed point it cannot reach refuses the command.

-m takes one method, several separated by commas, or all. The tailored
methods need their constants: tailored-wald --added-successes U
--added-sample-size V --c1 C (its nominal successes are S + U and its
nominal sample size n + V for every outcome; U = 2, V = 4 and C1 = 0 give
Agresti-Coull at 0.95), tailored-score --c2, tailored-exact --c3, user-beta
--prior-a and --prior-b. With -m all a method whose constants are missing is
left out and named on standard error. The beta(0,0) prior gives no interval
when S = 0 or F = 0, a user-defined prior none where a single computation
refuses it (a parameter of 0, or one too small to count beside n, with no
observation on its side): the probability of those outcomes is the field
no_interval, and coverage and width are then taken over the other outcomes;
where none of those can occur they have no value ("-" in text, empty in csv,
null in json). At an end of the reach one kind of observation cannot occur,
and its probability is exactly 0.

The interval's own tie model is apart from the data's: --tie-model uniform
(default), binomial with --tie-theta THETA or a range LO:HI, bound, or drop
(see korvane-cli --help). --theta says how the ties fall in the data, --tie-theta what the
binomial interval assumes; a study of the interval that knows theta gives
both the same value.

Output: text (a table), csv or json with the fields method, n, level, sides,
tie_rate, theta, p, coverage, expected_width, no_interval, and tie_model and
tie_theta when --tie-model is given. --plot FILE draws
coverage against p with the nominal level; --width-plot FILE draws expected
width against p (FILE ends in .svg, .png or .pdf; no display is needed). Each
line is named by its method's name here with the constants given, such as
tailored-exact (C3 = 0.05). --title TEXT (for each picture), --no-title,
--size WxH (inches, or cm after it; default 6.5x4), --dpi N (a PNG's pixels
per inch, default 300) and --font-size PT (default 9) shape the pictures.
The two pictures need files of their own, neither the file standard output
writes to. While it runs, standard error shows the progress when it is a
terminal.

--precision full solves every outcome's limits to the precision of a
double instead of on the grid of 2^-21 (see korvane-cli --help); it costs
about a hundred times as much.

Example: korvane-cli coverage -m wald,wilson,jeffreys -n 30 --tie-rate 0.2 \
           --p 0.1:0.9:0.1 --plot coverage.png)";

const char* const kPlanHelp = R"(The width is computed at the expected counts: T = round(n pi_t) and
S = round(n pi_s), halves rounded up, F = n - S - T (S lowered should the sum
pass n), with pi_t the tie rate and pi_s = P - theta pi_t for --proportion P.
An n whose counts leave out successes or failures although their probability
is positive does not qualify, nor an n whose interval has collapsed onto
its estimate (no width, as Wald's with no success or no failure; with
--mean-width, every outcome's). The width is upper minus lower limit; with
--sides lower it is the point estimate minus the lower bound, with --sides
upper the upper bound minus the point estimate (one-sided levels lie strictly
between 0.5 and 1).

Every n from 1 up is tried in turn, so no smaller n is missed where the
width rises again with n (exact methods and rounded counts make it saw-tooth).
The search stops at n = 1000000, or with ties at n = 20000 (each n then
costs about as much as its T + 1 splits: some seconds up to 20000), or at
--max-n (up to 1000000), and refuses: n too large. On a terminal a progress
line shows how far it has come.

Ties set a floor under the width. As n grows each split's tail becomes a
step at the split's proportion, and the T + 1 splits spread these steps
evenly from pi_s to pi_s + pi_t, so the limits tend to pi_s + pi_t t and
pi_s + pi_t (1 - t), with t the tail target: (1 - L) / 2 for two sides,
1 - L for one, at level L. The width therefore tends to pi_t (1 - 2t), which
is pi_t L for two sides, not to 0; a one-sided width to pi_t (1/2 - t); the bound
after zero failures to pi_t (1 - t); the expected width of --mean-width to
the same as the width. The tailored Wald and score forms move each limit
out by their C1 or C2 at every n, which adds to the floor (the limits stay
within 0 and 1). A width below the floor is refused with a message naming
the floor. Only small n can reach below it: rounded counts and the
observations a method adds take the width at most (3 + 2 (A + B)) / n below
the floor, where the method adds A successes (or failures) among B
observations: Agresti-Coull z^2 / 2 among z^2, a prior max(a, b) among
a + b, the tailored Wald form U among V. The n up to where that is still
possible are tried, no more. A width above the floor is reached at some n,
though perhaps beyond the search's limit. Example: at tie rate 0.2 and
level 0.95 the width tends to 0.19, so --width 0.1 is refused at once.

Compared with the normal-approximation formula n = z^2 P (1 - P) / (W/2)^2,
the Wald plan can differ by a few: its estimate is the whole count
round(n P) / n, not P, which moves n by up to |1 - 2P| / (2 P (1 - P)) + 1.

--mean-width uses the expected width under the tie model (see coverage)
instead, for n up to 300.

--precision grid|full: each interval's limits on the grid of twenty
bisection steps (2^-21, the default) or solved in full (see korvane-cli
--help). Give full with --zero-failures and a small W: its bound is a
rare-event bound, and on the grid the n found for a bound of 1e-4 can be a
hundred too many or too few. In full, an n whose grid width lies more than
2^-18 from W is decided by the grid, so a search costs little more.
--zero-failures gives the n after which zero failures (F = 0, T = round(n
pi_t), S = n - T) bound the failure proportion by at most W, one-sided at the
level: the rule of three, n near 3 / W at 0.95, for Clopper-Pearson.

Output: text, csv or json with the fields method, level, sides, mode,
target_width, proportion, tie_rate, theta, n, width (the width reached at n),
and with the expected counts successes, failures, ties, lower, upper.

Examples: korvane-cli plan -m wilson --width 0.1 --proportion 0.3
          korvane-cli plan -m clopper-pearson --width 0.01 --zero-failures)";

const char* const kDiffHelp = R"(The difference p1 - p2 of two groups' proportions, or with --ratio their
ratio p1 / p2, each group counted as for one interval (-s, -f, -t for the
first, --s2, --f2, --t2 for the second; ties default to 0). Each group's
estimate and limits are those the interval form computes for it with the
method, at the level (with ties, the tie average's: estimate (S + T/2) / n),
and the two intervals are combined by recovering each side's variance from
them (MOVER):
  lower = p1 - p2 - sqrt((p1 - l1)^2 + (u2 - p2)^2)
  upper = p1 - p2 + sqrt((u1 - p1)^2 + (p2 - l2)^2)
With wilson this is Newcombe's hybrid score interval (his method 10). The
ratio takes the roots of the same recovery for p1 - R p2 (MOVER-R); its upper
limit is unbounded (inf) where the second group's lower limit is 0, unless
the first group's upper limit is 0 too (then 0). Method options and --cc
apply to both groups. The two groups must be independent samples: two
shares of one panel, or a group against a subgroup of itself, give a
falsely narrow interval (the recovery has no term for their covariance).

--tie-model uniform (default), binomial with --tie-theta THETA, or bound
gives each group's limits under that tie model (see korvane-cli --help),
the same model for both; the estimates are the model's own ((S + T/2) / n
but under binomial (S + theta T) / n and under drop S / (S + F)), a range of
theta is refused, and the output names the model (text: in the first line;
csv and json: the fields tie_model and tie_theta after level).

--precision full solves each group's limits in full instead of on the grid
of 2^-21 (see korvane-cli --help; uniform tie model only). A ratio whose
second group has a small lower limit needs it: the grid's 2^-21 in a lower
limit of 0.005 moves the upper limit of the ratio in its fourth digit
(7 of 34 against 1 of 34, Wilson: 41.9729 on the grid, 41.9763 in full, the
published figure). Text output says "limits in full precision" and writes
each number in scientific form with --digits decimals.

Refused: a group the interval form refuses, or for which the method gives
no interval (the interval form's message after the group's name), and a
ratio whose second group has the proportion 0 with the upper limit 0 (every
ratio fits). On the grid the engine's limits stop a bisection step (2^-21)
short of 0 and 1, and the construction takes such a limit as 0 or 1; where
a group's interval then lies at an end beyond its own estimate (3 of 10^8),
both groups are recovered from their limits solved in full. With
--precision full each limit is taken as it is.

Output: text, csv or json with the fields contrast (difference or ratio),
method, level, successes1, failures1, ties1, estimate1, lower1, upper1, the
same for group 2, estimate, lower, upper. An estimate p1 / 0 is inf, 0 / 0
has no value; json writes both, and an unbounded upper limit, as null.

Batch: --batch FILE (- for standard input) computes one pair per row of a
CSV file whose header names its columns: successes1, failures1, ties1,
successes2, failures2, ties2, method, level, ratio (1, true, yes or ratio
for the ratio; 0, false, no, difference or empty for the difference), cc,
tie_model, tie_theta and the method options (c1, prior_a, ...). successes1,
failures1, successes2 and failures2 are required; a blank count cell is a
missing count and refuses its row, and a ties column left out means no
ties. -m, -l, --ratio, --cc, --tie-model, --tie-theta (binomial rows only)
and the method options serve the cells a row leaves empty; a column's cell
wins. --keep COL[,COL...] carries other columns (an identifier) through,
after row; any other column refuses the batch. A kept column may not be
named twice, nor take an input column's or an output field's name (row,
contrast, estimate, lower, upper and the groups' estimate1 ... upper2,
error, given), as in a batch of intervals. The separator is the one of
comma, semicolon and tab that the header holds; a file in UTF-16 is
refused (save it as UTF-8). The rows are written as they are computed, so
that memory stays bounded; the first failed write ends the batch, and a
batch file that is also the file standard output writes to (>> FILE) is
refused before it is read. Output: csv (default) or
json, one row per row of the file with its number (row N is N lines below
the header) and the fields above, error for a refused row; with a tie_model
or tie_theta column, or either option, the fields tie_model and tie_theta.
A refused row (a group refused, an undefined ratio, a bad cell) has its
message in error and its cells as written (csv: in their own columns; json:
an object given), and the other rows are computed; the exit status is then 3.

Examples: korvane-cli diff -s 56 -f 14 --s2 48 --f2 32 -m wilson
          korvane-cli diff -s 20 -f 8 -t 6 --s2 9 --f2 17 --t2 6 -m jeffreys --ratio
          korvane-cli diff -s 20 -f 8 -t 6 --s2 9 --f2 17 --t2 6 -m wilson --tie-model bound
          korvane-cli diff -s 7 -f 27 --s2 1 --f2 33 -m wilson --ratio --precision full
          korvane-cli diff --batch pairs.csv -m wilson --keep study --format json)";

}  // namespace

struct AnalysisCommands::State {
  CLI::App* coverage = nullptr;
  CLI::App* plan = nullptr;
  CLI::App* diff = nullptr;
  // The two groups of diff, as texts for the interval form's reader.
  std::string s1, f1, t1 = "0", s2, f2, t2 = "0", diffMethod;
  std::array<std::string, MethodOptionCount> diffOptionTexts;
  std::array<CLI::Option*, MethodOptionCount> diffOptions{};
  bool ratio = false;
  // diff --batch: the file, the columns carried through.
  std::string diffBatch;
  std::vector<std::string> diffKeep;

  // Shared option texts (each subcommand has its own options bound here).
  std::string methods, level = "0.95", n, gridText, tieRate = "0", theta = "0.5", sides = "two";
  std::string tieModelName = "uniform", tieThetaText;
  std::string width, proportion, format = "text", plot, widthPlot, maxN;
  // The method constants, one per extra field of the method table.
  std::array<std::string, MethodParameterCount> parameterTexts;
  int digits = kDefaultDigits;
  bool cc = false, meanWidth = false, zeroFailures = false;

  struct Bound {
    std::array<CLI::Option*, MethodParameterCount> parameters{};
    CLI::Option* digits = nullptr;
    CLI::Option* format = nullptr;
    CLI::Option* precision = nullptr;
  };
  std::string precision;
  Bound coverageOptions, planOptions;
  PlotOptions plotOptions;  // coverage's pictures
  Bound diffBound;  // its format and digits only

  // The table's option for a method constant, except that the tailored Wald
  // form's nominal quantities are given as what they add to every outcome.
  static std::string OptionName(const MethodParameter& p) {
    const MethodField& f = p.Field();
    if (f.Member == &IntervalInputs::NominalSuccesses) return "--added-successes";
    if (f.Member == &IntervalInputs::NominalSampleSize) return "--added-sample-size";
    return std::string(f.CliOption);
  }
  static std::string OptionHelp(const MethodParameter& p) {
    const MethodField& f = p.Field();
    const std::string method{MethodAt(p.Method).CliName};
    if (f.Member == &IntervalInputs::NominalSuccesses) return method + ": nominal successes are S + U";
    if (f.Member == &IntervalInputs::NominalSampleSize) return method + ": nominal sample size is n + V";
    std::string caption{f.Caption.substr(0, f.Caption.rfind(':'))};
    while (!caption.empty() && caption.back() == ' ') caption.pop_back();
    return method + ": " + caption;
  }

  // The level, the tie model and the sides, alike in both subcommands.
  void DeclareModelOptions(CLI::App* app) {
    app->add_option("-l,--level", level, "confidence level (default 0.95)");
    app->add_option("--tie-rate", tieRate, "probability of a tie (default 0)");
    app->add_option("--theta", theta, "probability that a tie lies above the threshold (default 0.5)");
    app->add_option("--sides", sides, "two (default), lower or upper");
    app->add_option("--tie-model", tieModelName,
                    "the interval's weighing of the ties' splits: uniform (default), binomial, bound or drop");
    app->add_option("--tie-theta", tieThetaText,
                    "binomial tie model: its theta or a range LO:HI, apart from the data's --theta");
  }

  // The interval's tie model; nullopt when not asked for.
  std::optional<analysis::IntervalTieModel> IntervalModel(const CLI::App* app) const {
    try {
      return ChosenTieModel(app->get_option("--tie-model")->count() > 0, tieModelName,
                            app->get_option("--tie-theta")->count() > 0, tieThetaText);
    } catch (const TieModelRefusal& refusal) {
      throw Refusal{refusal.Message};
    }
  }

  void DeclareMethodOptions(CLI::App* app, Bound& bound) {
    for (int k = 0; k < MethodParameterCount; ++k) {
      const MethodParameter& p = MethodParameters[static_cast<std::size_t>(k)];
      bound.parameters[static_cast<std::size_t>(k)] =
          app->add_option(OptionName(p), parameterTexts[static_cast<std::size_t>(k)], OptionHelp(p));
    }
    app->add_flag("--cc", cc, "standard continuity correction (wald, agresti-coull, wilson)");
    bound.format = app->add_option("--format", format, "text (default), csv or json")
                       ->check(CLI::IsMember({"text", "csv", "json"}));
    bound.digits = app->add_option("--digits", digits, "decimals of the text format (default 4)")
                       ->check(CLI::Range(0, 20));
    bound.precision = app->add_option("--precision", precision, "each outcome's limits: grid or full")
                          ->check(CLI::IsMember({"grid", "full"}));
  }

  // --precision as given, or the default.
  static void RefuseFullWithTieModel(analysis::Precision precision,
                                     const std::optional<analysis::IntervalTieModel>& model) {
    if (precision == analysis::Precision::Full && model && model->Kind != analysis::TieModelKind::Uniform)
      throw Refusal{FullPrecisionTieModelError};
  }

  analysis::Precision ChosenPrecision(const Bound& b, analysis::Precision byDefault) const {
    return b.precision->count() ? *analysis::ParsePrecision(precision) : byDefault;
  }

  // The chosen format; --digits is refused outside the text format.
  Format ChosenFormat(const Bound& b) const {
    if (format == "csv" || format == "json") {
      if (b.digits->count())
        throw Refusal{"--digits applies to the text format only; csv and json carry full precision."};
      return format == "csv" ? Format::Csv : Format::Json;
    }
    return Format::Text;
  }

  // The option names a method needs that were not given; empty when all were.
  std::vector<std::string> MissingFor(int method, const Bound& b) const {
    std::vector<std::string> missing;
    for (int k = 0; k < MethodParameterCount; ++k) {
      const MethodParameter& p = MethodParameters[static_cast<std::size_t>(k)];
      if (p.Method == method && !b.parameters[static_cast<std::size_t>(k)]->count())
        missing.push_back(OptionName(p));
    }
    return missing;
  }

  analysis::MethodSetting SettingFor(int method, const Bound& b, bool correction) const {
    analysis::MethodSetting m;
    m.MethodIndex = method;
    m.ContinuityCorrection = correction && MethodAt(method).CorrectionApplies;
    for (int k = 0; k < MethodParameterCount; ++k) {
      const MethodParameter& p = MethodParameters[static_cast<std::size_t>(k)];
      const CLI::Option* option = b.parameters[static_cast<std::size_t>(k)];
      if (p.Method != method || !option->count()) continue;
      const long double value = Number(OptionName(p), parameterTexts[static_cast<std::size_t>(k)]);
      analysis::SetConstant(m, p.Field().Member, value);
    }
    return m;
  }

  // Options a method does not read, refused when that one method is chosen.
  void RefuseForeignOptions(int method, const Bound& b) const {
    for (int k = 0; k < MethodParameterCount; ++k) {
      const MethodParameter& p = MethodParameters[static_cast<std::size_t>(k)];
      if (b.parameters[static_cast<std::size_t>(k)]->count() && p.Method != method)
        throw Refusal{OptionName(p) + " applies to " + std::string(MethodAt(p.Method).CliName) + " only."};
    }
    if (cc && !MethodAt(method).CorrectionApplies)
      throw Refusal{"--cc applies to wald, agresti-coull and wilson only."};
  }

  analysis::TieModel Model() const {
    analysis::TieModel model{Number("--tie-rate", tieRate), Number("--theta", theta)};
    if (std::string e = analysis::TieModelError(model); !e.empty()) throw Refusal{e};
    return model;
  }

  // The level as a computation reads and checks it, with its refusals; the
  // value computed with stays the one read in full below, so that what was
  // accepted before gives the same numbers.
  void CheckLevel(Sides side) const {
    if (std::string e = request::AnalysisLevelError(level, side); !e.empty()) throw Refusal{e};
  }

  Sides ChosenSides() const {
    const std::optional<Sides> s = analysis::ParseSides(sides);
    if (!s) throw Refusal{"--sides takes two, lower or upper."};
    return *s;
  }

  int RunCoverage(std::ostream& out, const Streams& streams);
  int RunPlan(std::ostream& out, const Streams& streams);
  int RunDiff(std::ostream& out, const Streams& streams);
  int RunDiffBatch(const Streams& streams, Format fmt);
};

AnalysisCommands::AnalysisCommands() : state_(std::make_unique<State>()) {}
AnalysisCommands::~AnalysisCommands() = default;

void AnalysisCommands::Declare(CLI::App& app) {
  State& s = *state_;
  s.coverage = app.add_subcommand("coverage", "coverage and expected width of methods under the tie model");
  s.coverage->add_option("-m,--method", s.methods, "methods, comma-separated, or all")->required();
  s.coverage->add_option("-n", s.n, "number of observations")->required();
  s.coverage->add_option("--p", s.gridText, "true proportions: FROM:TO:STEP or P1,P2,...");
  s.DeclareModelOptions(s.coverage);
  s.coverage->add_option("--plot", s.plot, "draw coverage against p into FILE.svg, FILE.png or FILE.pdf");
  s.coverage->add_option("--width-plot", s.widthPlot,
                         "draw expected width against p into FILE.svg, FILE.png or FILE.pdf");
  s.plotOptions.Declare(*s.coverage);
  s.DeclareMethodOptions(s.coverage, s.coverageOptions);
  s.coverage->footer(kCoverageHelp);

  s.plan = app.add_subcommand("plan", "the smallest n whose interval is narrow enough");
  s.plan->add_option("-m,--method", s.methods, "method")->required();
  s.plan->add_option("--width", s.width, "the width wanted")->required();
  s.plan->add_option("--proportion", s.proportion, "the expected true proportion");
  s.DeclareModelOptions(s.plan);
  s.plan->add_option("--max-n", s.maxN, "stop the search at this n (default 1000000, with ties 20000; "
                     "up to 1000000; with --mean-width 300 at most)");
  auto* mean = s.plan->add_flag("--mean-width", s.meanWidth, "use the expected width under the tie model");
  auto* zero = s.plan->add_flag("--zero-failures", s.zeroFailures,
                                "the n after which zero failures bound the failure proportion by W");
  mean->excludes(zero);
  zero->excludes(mean);
  s.DeclareMethodOptions(s.plan, s.planOptions);
  s.plan->footer(kPlanHelp);

  s.diff = app.add_subcommand("diff", "difference or ratio of two groups' proportions");
  // The counts and the method are required without --batch (checked when
  // it runs: a batch reads them from its file).
  s.diff->add_option("-s,--successes", s.s1, "successes of the first group");
  s.diff->add_option("-f,--failures", s.f1, "failures of the first group");
  s.diff->add_option("-t,--ties", s.t1, "ties of the first group (default 0)");
  s.diff->add_option("--s2", s.s2, "successes of the second group");
  s.diff->add_option("--f2", s.f2, "failures of the second group");
  s.diff->add_option("--t2", s.t2, "ties of the second group (default 0)");
  s.diff->add_option("-m,--method", s.diffMethod, "method of each group's interval");
  s.diff->add_option("-l,--level", s.level, "confidence level (default 0.95)");
  s.diff->add_option("--tie-model", s.tieModelName,
                     "each group's weighing of the ties' splits: uniform (default), binomial or bound");
  s.diff->add_option("--tie-theta", s.tieThetaText, "binomial tie model: probability that a tie lies above the threshold");
  s.diff->add_option("--batch", s.diffBatch, "CSV file of pairs of groups, one a row; - for standard input");
  s.diff->add_option("--keep", s.diffKeep, "batch columns to carry through to the output, COL[,COL...]")
      ->delimiter(',')
      ->allow_extra_args(false);
  s.diff->add_flag("--ratio", s.ratio, "the ratio p1 / p2 instead of the difference");
  s.diffBound.precision = s.diff->add_option("--precision", s.precision, "each group's limits: grid or full")
                              ->check(CLI::IsMember({"grid", "full"}));
  s.diff->add_flag("--cc", s.cc, "standard continuity correction (wald, agresti-coull, wilson)");
  for (int k = 0; k < MethodOptionCount; ++k) {
    const MethodField& field = OptionInfo(static_cast<MethodOption>(k));
    const std::string description = std::string(field.Caption.substr(0, field.Caption.rfind(':'))) + "(" +
                                    std::string(MethodAt(OptionMethod(static_cast<MethodOption>(k))).CliName) +
                                    ", both groups)";
    s.diffOptions[static_cast<std::size_t>(k)] =
        s.diff->add_option(std::string(field.CliOption), s.diffOptionTexts[static_cast<std::size_t>(k)], description);
  }
  s.diffBound.format = s.diff->add_option("--format", s.format, "text (default), csv or json")
                           ->check(CLI::IsMember({"text", "csv", "json"}));
  s.diffBound.digits = s.diff->add_option("--digits", s.digits, "decimals of the text format (default 4)")
                           ->check(CLI::Range(0, 20));
  s.diff->footer(kDiffHelp);
}

CLI::App* AnalysisCommands::Chosen() const {
  if (state_->coverage->parsed()) return state_->coverage;
  if (state_->plan->parsed()) return state_->plan;
  if (state_->diff->parsed()) return state_->diff;
  return nullptr;
}

int AnalysisCommands::Run(std::ostream& out, const Streams& streams) {
  std::ostringstream results;
  try {
    const CLI::App* chosen = Chosen();
    const int status = chosen == state_->coverage ? state_->RunCoverage(results, streams)
                       : chosen == state_->diff   ? state_->RunDiff(results, streams)
                                                  : state_->RunPlan(results, streams);
    out << results.str();
    return status;
  } catch (const Refusal& refusal) {
    streams.Err << refusal.Message << '\n';
    return ExitRefused;
  }
}

int AnalysisCommands::State::RunCoverage(std::ostream& out, const Streams& streams) {
  const Bound& b = coverageOptions;
  const Format fmt = ChosenFormat(b);

  // Methods: a list of names, or all.
  std::vector<int> chosen;
  const bool all = methods == AllMethods;
  if (all) {
    for (int m = 0; m < MethodCount; ++m) chosen.push_back(m);
  } else {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = methods.find(',', start);
      const std::string name = methods.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const std::optional<int> m = FindMethod(name);
      if (!m) throw Refusal{"Unknown method \"" + name + "\". The methods are: " + MethodNameList() + ", or all."};
      if (std::find(chosen.begin(), chosen.end(), *m) != chosen.end())
        throw Refusal{request::NamedTwiceError(name)};
      chosen.push_back(*m);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }

  const Sides side = ChosenSides();
  CheckLevel(side);
  const long double lvl = Number("--level", level);
  if (std::string e = analysis::SidesLevelError(side, lvl); !e.empty()) throw Refusal{e};
  plot::Figure figure;
  if (const CLI::Option* option = plotOptions.FirstGiven(); option && plot.empty() && widthPlot.empty())
    throw Refusal{option->get_name() + " shapes the pictures of --plot and --width-plot: it applies with them only."};
  if (!plot.empty() || !widthPlot.empty()) {
    std::string error;
    figure = plotOptions.Read(error);
    if (!error.empty()) throw Refusal{error};
    // Each picture its own file, and none of them the results'.
    if (!plot.empty() && !widthPlot.empty() && SameFile(plot, widthPlot))
      throw Refusal{"--plot and --width-plot name the same file \"" + widthPlot +
                    "\": give each picture its own name."};
    for (const auto& [option, name] : {std::pair{"--plot", &plot}, {"--width-plot", &widthPlot}})
      if (!name->empty())
        if (std::string e = PictureOntoInputError(option, *name, "", streams.InFd, streams.OutFd); !e.empty())
          throw Refusal{e};
  }
  const std::int64_t count = WholeNumber("-n", n, 1, analysis::CoverageMaxN,
                                         " (the work grows as n^3 with ties)");
  const analysis::TieModel model = Model();
  const std::optional<analysis::IntervalTieModel> intervalModel = IntervalModel(coverage);

  // Methods whose constants are missing: refused when named, left out of all.
  std::vector<int> methodsRun;
  std::vector<std::string> leftOut;
  for (const int m : chosen) {
    if (!all && chosen.size() == 1) RefuseForeignOptions(m, b);
    const std::vector<std::string> missing = MissingFor(m, b);
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
      if (!all)
        throw Refusal{std::string(Methods[static_cast<std::size_t>(m)].CliName) + " needs " + names + "."};
      leftOut.push_back(std::string(Methods[static_cast<std::size_t>(m)].CliName) + " (needs " + names + ")");
      continue;
    }
    const analysis::MethodSetting setting = SettingFor(m, b, cc);
    if (std::string e = analysis::SettingError(setting, analysis::TailTargetFor(side, lvl)); !e.empty())
      throw Refusal{std::string(Methods[static_cast<std::size_t>(m)].CliName) + ": " + e};
    methodsRun.push_back(m);
  }
  if (methodsRun.empty()) throw Refusal{"No method left to compute."};

  // The grid: by default every 0.01 the tie model reaches.
  Grid grid;
  if (!gridText.empty()) {
    grid = ParseGrid(gridText);
  } else {
    grid.IsRange = true;
    for (int k = 0; k <= 100; ++k) grid.Points.push_back(static_cast<long double>(k) / 100);
  }
  std::vector<long double> reachable;
  std::vector<long double> skipped;
  for (const long double p : grid.Points) (analysis::CellsFor(model, p) ? reachable : skipped).push_back(p);
  const std::string reach = request::ReachableText(model);
  if (!skipped.empty() && (!grid.IsRange || reachable.empty())) {
    throw Refusal{request::UnreachableProportionError(model, skipped.front())};
  }

  for (const std::string& m : leftOut) streams.Err << "korvane-cli: left out " << m << ".\n";
  if (!skipped.empty() && !gridText.empty()) {
    streams.Err << "korvane-cli: skipped " << skipped.size() << " proportion"
                << (skipped.size() > 1 ? "s" : "") << " (";
    for (std::size_t i = 0; i < skipped.size() && i < 5; ++i) streams.Err << (i ? ", " : "") << Num(skipped[i]);
    streams.Err << (skipped.size() > 5 ? ", ...): " : "): ") << reach << ".\n";
  }

  struct Row {
    int method;
    analysis::CoveragePoint point;
  };
  std::vector<Row> rows;
  ProgressLine progress(streams.Err, streams.ErrIsTerminal);
  for (std::size_t k = 0; k < methodsRun.size(); ++k) {
    const int m = methodsRun[k];
    const std::string head = "korvane-cli: coverage of " + std::string(Methods[static_cast<std::size_t>(m)].CliName) +
                             " (" + std::to_string(k + 1) + " of " + std::to_string(methodsRun.size()) + "): outcome ";
    analysis::RunOptions options;
    options.LimitPrecision = ChosenPrecision(b, analysis::Precision::Grid);
    RefuseFullWithTieModel(options.LimitPrecision, intervalModel);
    options.OnProgress = [&](std::int64_t done, std::int64_t total) {
      progress.Show(head + std::to_string(done) + " of " + std::to_string(total));
    };
    const analysis::OutcomeIntervals intervals(SettingFor(m, b, cc), lvl, side, count, model.TieRate > 0, options,
                                               intervalModel.value_or(analysis::IntervalTieModel{}));
    for (const analysis::CoveragePoint& point : analysis::CoverageOver(intervals, model, reachable))
      rows.push_back({m, point});
  }
  progress.Clear();

  const std::string title = "n = " + std::to_string(count) + ", level " + Num(lvl) +
                            (side == Sides::Two ? "" : " (" + std::string(analysis::SidesName(side)) + " bound)") +
                            ", tie rate " + Num(model.TieRate) + ", theta " + Num(model.Theta) +
                            (intervalModel ? ", tie model " + analysis::DescribeTieModel(*intervalModel) : "");
  auto chart = [&](bool ofCoverage) {
    plot::LineChart c;
    c.Title = (ofCoverage ? "Coverage, " : "Expected width, ") + title;
    c.XLabel = "true proportion p";
    c.YLabel = ofCoverage ? "coverage probability" : (side == Sides::Two ? "expected width" : "expected distance from estimate to bound");
    for (const int m : methodsRun) {
      plot::Series s;
      s.Name = PlotLabel(SettingFor(m, b, cc));
      for (const Row& r : rows) {
        if (r.method != m) continue;
        s.X.push_back(static_cast<double>(r.point.P));
        s.Y.push_back(static_cast<double>(ofCoverage ? r.point.Coverage : r.point.ExpectedWidth));
      }
      c.Lines.push_back(std::move(s));
    }
    if (ofCoverage) {
      c.Reference = static_cast<double>(lvl);
      c.ReferenceName = "nominal level " + Num(lvl);
    }
    return c;
  };
  if (!plot.empty())
    if (std::string e = plot::WriteChart(chart(true), plot, figure, streams.FileSystem()); !e.empty())
      throw Refusal{e};
  if (!widthPlot.empty())
    if (std::string e = plot::WriteChart(chart(false), widthPlot, figure, streams.FileSystem()); !e.empty())
      throw Refusal{e};

  const bool anyNoInterval = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.point.NoInterval > 0; });
  if (fmt == Format::Text) {
    std::size_t nameWidth = std::string_view("Method").size();
    for (const int m : methodsRun) nameWidth = std::max(nameWidth, Methods[static_cast<std::size_t>(m)].Caption.size());
    out << "Coverage, " << title << '\n';
    std::vector<std::string> headings{"p", "Coverage", "Width"};
    if (anyNoInterval) headings.push_back("No interval");
    std::size_t numberWidth = std::max<std::size_t>(static_cast<std::size_t>(digits) + 2, 11);
    out << Pad("Method", nameWidth, false);
    for (const std::string& h : headings) out << "  " << Pad(h, numberWidth, true);
    out << '\n';
    for (const Row& r : rows) {
      out << Pad(std::string(Methods[static_cast<std::size_t>(r.method)].Caption), nameWidth, false) << "  "
          << Pad(Num(r.point.P), numberWidth, true) << "  " << Pad(Fixed(r.point.Coverage, digits), numberWidth, true)
          << "  " << Pad(Fixed(r.point.ExpectedWidth, digits), numberWidth, true);
      if (anyNoInterval) out << "  " << Pad(Fixed(r.point.NoInterval, digits), numberWidth, true);
      out << '\n';
    }
    return ExitSuccess;
  }
  std::vector<std::vector<Field>> records;
  for (const Row& r : rows) {
    records.push_back({TextField("method", Methods[static_cast<std::size_t>(r.method)].CliName),
                       IntField("n", count), NumberField("level", lvl),
                       TextField("sides", analysis::SidesName(side)), NumberField("tie_rate", model.TieRate),
                       NumberField("theta", model.Theta), NumberField("p", r.point.P),
                       NumberField("coverage", r.point.Coverage),
                       NumberField("expected_width", r.point.ExpectedWidth),
                       NumberField("no_interval", r.point.NoInterval)});
    if (intervalModel) {
      records.back().push_back(TextField("tie_model", analysis::TieModelName(intervalModel->Kind)));
      if (intervalModel->Kind == analysis::TieModelKind::Binomial)
        records.back().push_back(NumberField("tie_theta", intervalModel->Theta));
      if (intervalModel->IsRange())
        records.back().push_back(NumberField("tie_theta_high", *intervalModel->ThetaHigh));
    }
  }
  WriteRecords(out, records, fmt, true);
  return ExitSuccess;
}

int AnalysisCommands::State::RunPlan(std::ostream& out, const Streams& streams) {
  const Bound& b = planOptions;
  const Format fmt = ChosenFormat(b);
  const std::optional<int> method = FindMethod(methods);
  if (!method)
    throw Refusal{"Unknown method \"" + methods + "\". The methods are: " + MethodNameList() +
                  " (plan takes one method)."};
  RefuseForeignOptions(*method, b);
  const std::vector<std::string> missing = MissingFor(*method, b);
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw Refusal{std::string(Methods[static_cast<std::size_t>(*method)].CliName) + " needs " + names + "."};
  }

  analysis::PlanRequest request;
  request.Method = SettingFor(*method, b, cc);
  request.Side = ChosenSides();
  // Zero failures bound the failure proportion from one side.
  CheckLevel(zeroFailures ? Sides::Upper : request.Side);
  request.Level = Number("--level", level);
  request.Width = Number("--width", width);
  request.Model = Model();
  const std::optional<analysis::IntervalTieModel> intervalModel = IntervalModel(plan);
  request.Ties = intervalModel.value_or(analysis::IntervalTieModel{});
  request.Mode = zeroFailures ? analysis::PlanMode::ZeroFailures
                           : meanWidth ? analysis::PlanMode::MeanWidth : analysis::PlanMode::ExpectedCounts;
  // The grid unless full is asked for, as every default: a plan's answer
  // stays what it was. --help advises full for small zero-failures bounds.
  request.LimitPrecision = ChosenPrecision(b, analysis::Precision::Grid);
  RefuseFullWithTieModel(request.LimitPrecision, intervalModel);
  const bool sidesGiven = plan->get_option("--sides")->count() > 0;
  if (zeroFailures) {
    if (sidesGiven) throw Refusal{"--zero-failures gives a one-sided upper bound on the failure proportion: --sides does not apply."};
    if (!proportion.empty()) throw Refusal{"--zero-failures needs no --proportion: the outcome is zero failures."};
  } else {
    if (proportion.empty()) throw Refusal{"Give the expected proportion with --proportion."};
    request.Proportion = Number("--proportion", proportion);
  }
  if (!maxN.empty()) {
    const std::int64_t most = meanWidth ? analysis::PlanMeanWidthMaxN : analysis::PlanMaxN;
    request.MaxN = WholeNumber("--max-n", maxN, 1, most, meanWidth ? " with --mean-width" : "");
  }
  if (std::string e = analysis::PlanError(request); !e.empty()) {
    if (!zeroFailures && analysis::CellsFor(request.Model, request.Proportion) == std::nullopt &&
        request.Proportion >= 0 && request.Proportion <= 1)
      e = request::UnreachableProportionError(request.Model, request.Proportion);
    throw Refusal{e};
  }

  ProgressLine progress(streams.Err, streams.ErrIsTerminal);
  analysis::RunOptions options;
  options.OnProgress = [&](std::int64_t done, std::int64_t total) {
    progress.Show("korvane-cli: plan: n up to " + std::to_string(done) + " of at most " + std::to_string(total));
  };
  const analysis::PlanResult result = analysis::FindPlan(request, options);
  progress.Clear();
  if (!result.Found) throw Refusal{request::PlanNotFoundError(request, result, width, "--max-n")};

  const char* mode = zeroFailures ? "zero-failures" : meanWidth ? "mean-width" : "expected-counts";
  const bool counts = !meanWidth;
  if (fmt == Format::Text) {
    if (intervalModel) out << "Tie model: " << analysis::DescribeTieModel(*intervalModel) << '\n';
    out << "n = " << result.N << '\n';
    out << (zeroFailures ? "bound = " : meanWidth ? "expected width = " : "width = ")
        << FormatFixed(result.Width, digits) << " (at most " << width << ")\n";
    if (counts)
      out << "at S = " << result.Successes << ", F = " << result.Failures << ", T = " << result.Ties << ": "
          << FormatFixed(result.Lower, digits) << " to " << FormatFixed(result.Upper, digits) << '\n';
    return ExitSuccess;
  }
  std::vector<Field> record{TextField("method", Methods[static_cast<std::size_t>(*method)].CliName),
                            NumberField("level", request.Level),
                            TextField("sides", zeroFailures ? "lower" : analysis::SidesName(request.Side)),
                            TextField("mode", mode),
                            NumberField("target_width", request.Width)};
  if (!zeroFailures) record.push_back(NumberField("proportion", request.Proportion));
  record.push_back(NumberField("tie_rate", request.Model.TieRate));
  record.push_back(NumberField("theta", request.Model.Theta));
  record.push_back(IntField("n", result.N));
  record.push_back(NumberField("width", result.Width));
  if (counts) {
    record.push_back(IntField("successes", result.Successes));
    record.push_back(IntField("failures", result.Failures));
    record.push_back(IntField("ties", result.Ties));
    record.push_back(NumberField("lower", result.Lower));
    record.push_back(NumberField("upper", result.Upper));
  }
  if (intervalModel) {
    record.push_back(TextField("tie_model", analysis::TieModelName(intervalModel->Kind)));
    if (intervalModel->Kind == analysis::TieModelKind::Binomial)
      record.push_back(NumberField("tie_theta", intervalModel->Theta));
    if (intervalModel->IsRange())
      record.push_back(NumberField("tie_theta_high", *intervalModel->ThetaHigh));
  }
  WriteRecords(out, {record}, fmt, false);
  return ExitSuccess;
}

namespace {

// A limit or estimate in text: "inf" where unbounded, "-" with no value.
std::string FixedOrInfinite(long double value, int digits) {
  return std::isinf(value) ? (value > 0 ? "inf" : "-inf") : Fixed(value, digits);
}

Field LimitField(std::string name, long double value) {
  if (std::isinf(value)) return {std::move(name), "null", value > 0 ? "inf" : "-inf"};
  return NumberField(std::move(name), value);
}

}  // namespace

namespace {

// A JSON string of text that may come from a file: control characters
// escaped, bytes that are not UTF-8 replaced.
std::string JsonText(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The fields of a computed pair after the method: the level, the tie model
// when one is named (tie_theta: a binomial model's theta; in CSV an empty
// cell otherwise), both groups and the contrast.
void AddDiffFields(std::vector<Field>& record, const request::TwoGroupsOutcome& both, Format fmt) {
  const CaseOutcome& first = both.First;
  record.push_back(NumberField("level", first.Inputs.ConfidenceLevel));
  if (first.TieModel) {
    record.push_back(TextField("tie_model", analysis::TieModelName(first.TieModel->Kind)));
    if (first.TieModel->Kind == analysis::TieModelKind::Binomial) {
      record.push_back(NumberField("tie_theta", first.TieModel->Theta));
    } else if (fmt == Format::Csv) {
      record.push_back({"tie_theta", "null", ""});
    }
  }
  for (const auto& [k, g] : {std::pair{"1", &both.First}, {"2", &both.Second}}) {
    record.push_back(IntField(std::string("successes") + k, g->Inputs.Successes));
    record.push_back(IntField(std::string("failures") + k, g->Inputs.Failures));
    record.push_back(IntField(std::string("ties") + k, g->Inputs.Ties));
    record.push_back(NumberField(std::string("estimate") + k, g->Result.PointEstimate));
    record.push_back(NumberField(std::string("lower") + k, g->Result.Lower));
    record.push_back(NumberField(std::string("upper") + k, g->Result.Upper));
  }
  record.push_back(LimitField("estimate", both.Contrast.Estimate));
  record.push_back(LimitField("lower", both.Contrast.Lower));
  record.push_back(LimitField("upper", both.Contrast.Upper));
}

const char* ContrastName(bool ratio) { return ratio ? "ratio" : "difference"; }

}  // namespace

int AnalysisCommands::State::RunDiff(std::ostream& out, const Streams& streams) {
  const Format fmt = ChosenFormat(diffBound);
  if (!diffBatch.empty() || diff->get_option("--batch")->count()) return RunDiffBatch(streams, fmt);
  if (diff->get_option("--keep")->count())
    throw Refusal{"--keep carries columns of a batch file through: it applies with --batch only."};
  for (const char* name : {"-s", "-f", "--s2", "--f2", "-m"})
    if (!diff->get_option(name)->count())
      throw Refusal{"diff needs -s, -f, --s2, --f2 and -m, or a batch file (--batch FILE). Run "
                    "korvane-cli diff --help for the options."};
  const std::optional<int> method = FindMethod(diffMethod);
  if (!method)
    throw Refusal{"Unknown method \"" + diffMethod + "\". The methods are: " + MethodNameList() + "."};

  // Each group is one computation of the interval form, with its checks and
  // messages.
  CaseTexts first;
  first.Level = level;
  first.ContinuityCorrection = cc;
  first.TieModel = IntervalModel(diff);
  first.Precision = ChosenPrecision(diffBound, analysis::Precision::Grid);
  RefuseFullWithTieModel(first.Precision, first.TieModel);
  for (int k = 0; k < MethodOptionCount; ++k)
    if (diffOptions[static_cast<std::size_t>(k)]->count())
      first.Option(static_cast<MethodOption>(k)) = diffOptionTexts[static_cast<std::size_t>(k)];
  CaseTexts second = first;
  first.Successes = s1;
  first.Failures = f1;
  first.Ties = t1;
  second.Successes = s2;
  second.Failures = f2;
  second.Ties = t2;
  const request::TwoGroupsOutcome both = request::ComputeTwoGroups(first, second, *method, ratio, Naming::Flags);
  if (!both.Ok()) throw Refusal{both.Error};

  if (fmt == Format::Text) {
    out << (ratio ? "Ratio p1 / p2" : "Difference p1 - p2") << " by MOVER, "
        << MethodAt(*method).Caption << ", level " << level;
    if (both.First.TieModel) out << ", tie model " << analysis::DescribeTieModel(*both.First.TieModel);
    if (both.First.Precision == analysis::Precision::Full) out << ", limits in full precision";
    out << '\n';
    // In full precision every number in scientific form, as the interval
    // form writes its limits, so that a difference of -4e-8 keeps its digits.
    const bool full = both.First.Precision == analysis::Precision::Full;
    auto number = [&](long double value) {
      if (!full || std::isinf(value) || std::isnan(value)) return FixedOrInfinite(value, digits);
      return FormatScientific(value, digits);
    };
    for (const auto& [name, g] : {std::pair{"group 1", &both.First}, {"group 2", &both.Second}}) {
      out << name << ": S = " << g->Inputs.Successes << ", F = " << g->Inputs.Failures << ", T = " << g->Inputs.Ties
          << ": estimate " << number(g->Result.PointEstimate) << ", " << number(g->Result.Lower) << " to "
          << number(g->Result.Upper) << '\n';
    }
    out << ContrastName(ratio) << ": estimate " << number(both.Contrast.Estimate) << ", "
        << number(both.Contrast.Lower) << " to " << number(both.Contrast.Upper) << '\n';
    return ExitSuccess;
  }
  std::vector<Field> record{TextField("contrast", ContrastName(ratio)), TextField("method", MethodAt(*method).CliName)};
  AddDiffFields(record, both, fmt);
  WriteRecords(out, {record}, fmt, false);
  return ExitSuccess;
}

// diff --batch: each row a pair, computed as diff computes one, written as
// it comes in csv (a header line, then a line a row) or json (an array of
// objects). A refused row has its message in error and its cells as given
// (csv: in their own columns; json: an object given), and the others are
// computed.
int AnalysisCommands::State::RunDiffBatch(const Streams& streams, Format fmt) {
  if (diffBound.format->count() == 0) fmt = Format::Csv;
  if (fmt == Format::Text)
    throw Refusal{"A batch is written as csv or json: use --format csv or --format json."};
  for (const char* name : {"-s", "-f", "-t", "--s2", "--f2", "--t2", "--digits"})
    if (diff->get_option(name)->count())
      throw Refusal{std::string("--batch reads every input from its file: ") + name +
                    " cannot be given with it."};
  DiffBatchOptions options;
  if (diff->get_option("-m")->count()) {
    if (!FindMethod(diffMethod))
      throw Refusal{"Unknown method \"" + diffMethod + "\". The methods are: " + MethodNameList() + "."};
    options.Method = diffMethod;
  }
  if (diff->get_option("-l")->count()) {
    CheckLevel(Sides::Two);
    options.Level = level;
  }
  options.Ratio = ratio;
  options.Cc = cc;
  options.Precision = ChosenPrecision(diffBound, analysis::Precision::Grid);
  if (diff->get_option("--tie-model")->count()) {
    options.TieModel = tieModelName;
    std::optional<analysis::IntervalTieModel> model;
    if (!analysis::ParseTieModel(tieModelName))
      throw Refusal{ReadTieModel(options.TieModel, std::nullopt, TieModelFlags, model)};
  }
  if (diff->get_option("--tie-theta")->count()) {
    options.TieTheta = tieThetaText;
    std::optional<analysis::IntervalTieModel> model;
    const std::string binomial(analysis::TieModelName(analysis::TieModelKind::Binomial));
    if (std::string e = ReadTieModel(binomial, options.TieTheta, TieModelFlags, model); !e.empty())
      throw Refusal{e};
  }
  for (int k = 0; k < MethodOptionCount; ++k)
    if (diffOptions[static_cast<std::size_t>(k)]->count())
      options.Options[static_cast<std::size_t>(k)] = diffOptionTexts[static_cast<std::size_t>(k)];

  if (std::string e = BatchIntoItselfError(diffBatch, streams.InFd, streams.OutFd); !e.empty()) throw Refusal{e};
  std::ifstream file;
  if (diffBatch != "-") {
    errno = 0;
    file.open(diffBatch, std::ios::in | std::ios::binary);
    if (!file.is_open())
      throw Refusal{"Cannot read the batch file \"" + diffBatch + "\": " +
                    (errno != 0 ? std::strerror(errno) : "it cannot be opened") + "."};
  }
  std::istream& in = diffBatch == "-" ? streams.In : file;

  // The rows go straight to standard output as they are computed, a block
  // at a time, so that memory does not grow with the batch; the first
  // failed write (a full disk, a closed pipe) ends the batch.
  std::ostringstream block;
  std::size_t blockRows = 0;
  auto emit = [&]() {
    const std::string text = block.str();
    streams.Out.write(text.data(), static_cast<std::streamsize>(text.size()));
    streams.Out.flush();
    if (!streams.Out) throw Refusal{"The results could not be written to standard output."};
    block.str(std::string());
    blockRows = 0;
  };
  std::ostream& out = block;

  // The columns of csv, fixed by the header: the fields of a computed row
  // and error.
  std::vector<std::string> columns;
  std::size_t rows = 0;
  DiffBatchSink sink;
  sink.Begin = [&](const std::vector<std::string>& kept, bool tieColumns) {
    columns = {"row"};
    columns.insert(columns.end(), kept.begin(), kept.end());
    for (const char* name : {"contrast", "method", "level"}) columns.emplace_back(name);
    if (tieColumns) columns.insert(columns.end(), {"tie_model", "tie_theta"});
    for (const char* k : {"1", "2"})
      for (const char* name : {"successes", "failures", "ties", "estimate", "lower", "upper"})
        columns.push_back(std::string(name) + k);
    columns.insert(columns.end(), {"estimate", "lower", "upper", "error"});
    if (fmt == Format::Csv) {
      for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << CsvText(columns[i]);
      out << '\n';
    }
  };
  sink.Row = [&](const DiffBatchRow& row) {
    std::vector<Field> record{IntField("row", row.Row)};
    for (const auto& [name, cell] : row.Kept) record.push_back({name, JsonText(cell), CsvText(cell)});
    const bool computed = row.Error.empty() && row.Outcome;
    if (row.Outcome) record.push_back(TextField("contrast", ContrastName(row.Outcome->Ratio)));
    if (computed) {
      record.push_back(TextField("method", MethodAt(row.Outcome->First.MethodIndex).CliName));
      AddDiffFields(record, *row.Outcome, fmt);
    } else {
      record.push_back({"method", JsonText(row.Method), CsvText(VisibleControls(row.Method))});
    }
    if (fmt == Format::Json) {
      std::string object = rows == 0 ? "[\n  {" : ",\n  {";
      for (std::size_t i = 0; i < record.size(); ++i)
        object += (i ? ", " : "") + JsonText(record[i].Name) + ": " + record[i].Json;
      if (!computed) {
        object += ", \"given\": {";
        for (std::size_t k = 0; k < row.Given.size(); ++k)
          object += (k ? ", " : "") + JsonText(row.Given[k].first) + ": " + JsonText(row.Given[k].second);
        object += "}, \"error\": " + JsonText(MessageLines(row.Error));
      }
      out << object << '}';
    } else {
      // Each column's cell: the field of that name, else for a refused row
      // the cell as given, and the error last.
      std::vector<std::string> cells(columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto field = std::find_if(record.begin(), record.end(),
                                        [&](const Field& f) { return f.Name == columns[c]; });
        if (field != record.end()) {
          cells[c] = field->Csv;
        } else if (!computed) {
          const auto given = std::find_if(row.Given.begin(), row.Given.end(),
                                          [&](const auto& g) { return g.first == columns[c]; });
          if (given != row.Given.end()) cells[c] = CsvText(VisibleControls(given->second));
        }
      }
      cells.back() = computed ? "" : CsvText(MessageOneLine(row.Error));
      for (std::size_t c = 0; c < cells.size(); ++c) out << (c ? "," : "") << cells[c];
      out << '\n';
    }
    ++rows;
    if (++blockRows == 256) emit();
  };
  bool anyRefused = false;
  if (std::string e = cli::RunDiffBatch(in, diffKeep, options, sink, anyRefused); !e.empty())
    throw Refusal{e};
  if (diffBatch != "-" && file.bad())
    throw Refusal{"Cannot read the batch file \"" + diffBatch + "\": a read failed."};
  if (fmt == Format::Json) out << (rows ? "\n]\n" : "[]\n");
  emit();
  return anyRefused ? ExitBatchRowsRefused : ExitSuccess;
}

std::string AnalysisCommands::HelpText() {
  return R"(  korvane-cli coverage -m METHOD[,METHOD...|all] -n N [-l LEVEL] [--p GRID]
              [--tie-rate R] [--theta THETA] [--sides two|lower|upper]
              [--tie-model uniform|binomial|bound] [--tie-theta THETA]
              [--format text|csv|json] [--plot FILE] [--width-plot FILE]
              [--title TEXT|--no-title] [--size WxH] [--dpi N] [--font-size PT]
  korvane-cli plan -m METHOD --width W --proportion P [-l LEVEL] [--tie-rate R]
              [--theta THETA] [--sides two|lower|upper] [--mean-width]
  korvane-cli plan -m METHOD --width W --zero-failures [-l LEVEL] [--tie-rate R]
  korvane-cli diff -s S1 -f F1 [-t T1] --s2 S2 --f2 F2 [--t2 T2] -m METHOD
              [-l LEVEL] [--ratio] [method options] [--format text|csv|json]
              [--tie-model uniform|binomial|bound] [--tie-theta THETA]
  korvane-cli diff --batch FILE [--keep COL[,COL...]] [-m METHOD] [-l LEVEL]
              [--ratio] [--tie-model ...] [--tie-theta THETA] [--format csv|json]
)";
}

}  // namespace korvane::cli
