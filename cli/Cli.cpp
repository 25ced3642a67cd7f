#include "cli/Cli.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Analysis.hpp"
#include "cli/Batch.hpp"
#include "request/Case.hpp"
#include "request/MethodLists.hpp"
#include "cli/Output.hpp"
#include "cli/PlotOptions.hpp"
#include "cli/SameFile.hpp"
#include "cli/TestCommand.hpp"
#include "plot/Plot.hpp"
#include "common/ProgramTexts.hpp"
#include "compute/Methods.hpp"

namespace korvane::cli {

namespace {

constexpr int DefaultDigits = 4;
constexpr int MaxDigits = 20;

const char* const Description =
    "korvane-cli: interval estimates for a binomial proportion in the presence of ties,\n"
    "with the numbers, checks and report of the Korvane worksheet.";

// A method name in the help's first column, sixteen characters wide.
std::string Padded(std::string_view name) {
  return std::string(name) + std::string(name.size() < 16 ? 16 - name.size() : 1, ' ');
}

// Greedy wrap of one paragraph at 75 characters, each line ended.
std::string Wrapped(std::string_view paragraph) {
  constexpr std::size_t width = 75;
  std::string text;
  std::size_t lineLength = 0;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
    const std::string_view word = paragraph.substr(at, end - at);
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      text += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      text += ' ';
      ++lineLength;
    }
    text += word;
    lineLength += word.size();
    at = end + 1;
  }
  return text + '\n';
}

// The method options' columns, in the table's order.
std::string OptionColumns() {
  std::string columns;
  for (const MethodParameter& parameter : MethodParameters)
    columns += (columns.empty() ? "" : ", ") + std::string(parameter.Field().Column);
  return columns;
}

std::string HelpFooter() {
  std::string text = R"(Forms:
  korvane-cli -s S -f F [-t T] [-l LEVEL] [-m METHOD] [method options] [--cc]
              [--tie-model uniform|binomial|bound|drop] [--tie-theta THETA|LO:HI]
              [--format text|csv|json] [--digits N] [--precision grid|full]
  korvane-cli --batch FILE [--keep COL[,COL...]] [--format csv|json]
              [-m METHOD[,METHOD...]|all] [-l LEVEL] [--sides SIDE] [--cc] [method options]
              [--tie-model uniform|binomial|bound|drop] [--tie-theta THETA|LO:HI]
              [--columns COLUMN=NAME[,...]] [--delimiter ','|';'|tab] [--decimal '.'|',']
  korvane-cli -s S -f F -t T -l LEVEL -m METHOD [method options] [--cc] --report
  korvane-cli -s S -f F [-t T] -l LEVEL [-m METHOD|all] --sides lower|upper
  korvane-cli -s S -f F [-t T] [-l LEVEL] -m METHOD,METHOD...|all [method options]
  korvane-cli -s S -f F [-t T] [-l LEVEL] -m all --plot FILE.svg|.png|.pdf
              [--title TEXT|--no-title] [--size WxH] [--dpi N] [--font-size PT]
)" + AnalysisCommands::HelpText() + TestCommand::HelpLine() + R"(Run korvane-cli coverage --help, korvane-cli plan --help, korvane-cli diff
--help or korvane-cli test --help for their details.

One-sided bounds: --sides lower gives a lower bound B at the level (the
interval [B, 1]), --sides upper an upper bound B ([0, B]); two (default) is
the two-sided interval. A one-sided bound at level L is the limit of the same
two passes run at the tail target 1 - L, so it equals the two-sided limit at
level 2L - 1 bit for bit when that level is the exact value 2L - 1. A level
typed as text is read as the worksheet reads it, digit by digit with a
rounding to a double after each (0.95 reads as 0.9500000000000001), which
need not be 2L - 1 computed from L, and a limit can then move: with -s 1 -f 0 -t 39
-m tailored-score --c2 0.0125, -l 0.975 --sides upper gives
0.999901294708252 and -l 0.95 two-sided 0.9999995231628418. One-sided levels
lie strictly between 0.5 and 1.
Agresti-Coull's z follows the tail target: its rule for a level of 0.95
(z = 2) applies to a one-sided 0.975, and the tailored exact form's C3 must
be at least 1 - L, as it must be at least (1 - L) / 2 for two sides. The
output names the side (text: a line above the table; csv and json: the field
sides), and the open end is exactly 0 or 1. A batch takes a sides column
(two, lower, upper; empty: two).
Example: korvane-cli -s 0 -f 20 -m clopper-pearson --sides upper
  (1 - 0.05^(1/20) = 0.1391)

Tie models: --tie-model uniform (default) averages the tails of the T + 1
splits of the ties (k of them successes, k = 0..T) with equal weights, as the
worksheet does. binomial weighs split k by C(T, k) theta^k (1 - theta)^(T - k)
for --tie-theta THETA in [0, 1], the probability that a tie lies above the
threshold (0: every tie a failure, 1: every tie a success); splits whose
binomial probabilities add up to less than 2^-64 are left out;
--tie-theta LO:HI (0 <= LO <= HI <= 1) gives the union of the binomial
intervals for every theta from LO to HI: the lower limit at LO and the
upper limit at HI (0:1 is bound). bound gives the union of the split
intervals: the lower limit of (S, F + T) and the upper limit of (S + T,
F), each without ties, which holds the method's own coverage whichever way
the ties fall. drop leaves the ties out: the method's interval of (S, F)
without ties, for the share of successes among the non-ties, pi_s / (pi_s +
pi_f), which is p only where ties split as the other answers do; it refuses
S + F = 0. The output names a model asked for (text: a line above the
table; csv and json: the fields tie_model and tie_theta, and for a range
tie_theta_high). Each model has its own point estimate: (S + T/2) / n
under uniform and bound, (S + theta T) / n under binomial, S / (S + F)
under drop; a range gives both ends' (point at LO, point_high at HI: the
text's column Point high, the csv column point_high after point). A batch
takes the columns tie_model (uniform, binomial, bound or drop; empty:
uniform) and tie_theta (for the binomial rows, a number or LO:HI; with a
tie_theta column the csv has tie_theta_high and point_high too), refused
per row as here; --tie-model and --tie-theta serve the rows whose cells
leave them empty, --tie-theta the binomial rows only. When the header has either
column or the batch is given either option, every row names its model
(csv: the columns tie_model and tie_theta after sides); otherwise the output
is as without tie models. See docs/methods.md.

Precision: --precision grid (default) finds each limit by twenty bisection
steps, as the worksheet does: an odd multiple of 2^-21, within 2^-21
(4.77e-7) of the crossing. --precision full solves the same tie average against the same
tail target to the precision of a double (within one unit in its last
place; see docs/methods.md), and gives exactly 0 or 1 where the tie average
at that end already meets the target; the text format then writes each
number in scientific form with --digits decimals. It matters for rare
events:
Example: korvane-cli -s 1 -f 99999 -m clopper-pearson --precision full
  (lower limit 2.5318e-07; on the grid 4.7684e-07)
A batch and --report are computed on the grid, and full applies to the
uniform tie model only.

--plot FILE draws each computed method's interval as a horizontal bar with
its point estimate (FILE ends in .svg, .png or .pdf; no display is needed),
each bar named by the method's name here with its constants, such as
user-beta (a = 0.5, b = 2). --title TEXT replaces the picture's title and
--no-title leaves it out; --size WxH sets the page in inches (6x4) or in
centimetres (15x10cm), by default 6.5 inches wide and as high as the bars
need; --dpi N the pixels per inch of a PNG (default 300, stored in the
file); --font-size PT the text's size in points (default 9). The legend
goes inside the plot area where it covers nothing, otherwise below it. The
same options shape the pictures of coverage.
Example: korvane-cli -s 12 -f 30 -t 6 -m all --c3 0.05 --plot intervals.pdf

Inputs are read as the worksheet reads its fields: digits, at most one point
and a leading minus sign; no exponent, no plus sign, no comma. Counts are
whole numbers, 0 or more, with S + F + T at least 1 and below 2147483647;
the level lies strictly between 0 and 1. A value with no digit in it is
missing and refused: empty or blank, ".", "-", NA (the worksheet reads "."
and "-" as 0; a script's missing value must not become a count of 0). In a
batch, a blank cell in a count column the header has (successes, failures,
ties) is missing as well and refuses its row; a ties column left out of the
header means no ties (0), and a blank level, method, cc, sides or method
option cell takes that column's default (a blank level cell: -l, else 0.95).

Methods, in the worksheet's order:
)";
  for (const MethodInfo& method : Methods)
    text += "  " + Padded(method.CliName) + std::string(method.Caption) + "\n";
  text += R"(  all             every method the options given can compute, one row each

Method options are required by, and only by, their method:
)";
  for (const MethodInfo& method : Methods) {
    std::string options;
    for (const MethodField& field : method.Fields)
      if (field.Used()) options += " " + std::string(field.CliOption) + " " + std::string(field.Metavar);
    if (!options.empty()) text += "  " + Padded(method.CliName) + options.substr(1) + "\n";
  }
  text += R"(A and B are 0 or more. A prior of 0 needs at least one observation on its
side (A: successes, B: failures). With no observations on its side, a
positive prior must be more than the total S + F + T times 5.43e-20: a
smaller one vanishes beside the total and is refused. Beta shapes
(prior + count) of 2147483647 or more are refused by the distribution
library, as an error of the computation.
)";
  text += "--cc applies to " + CorrectionMethodNames() + R"(, and is refused with any
other single method. -m takes a list of methods (-m wilson,jeffreys, each
named once) or all: one row per method, in the list's order or the
table's. all takes every method that needs no option, and a method that
needs some once one of its own options is given (--c3 brings in
tailored-exact); the others are left out. With several methods, --cc
applies where it applies and each method takes its own options (an option
of a method a list does not name is refused); a method whose options are
not all given, or that its own checks refuse for these inputs, shows the
reason in its row instead of numbers (csv and json: an error field), and
the other rows are computed; the exit status stays 0.

)";
  text += Wrapped(
      "Output: --format text (default) is a table of the method as the worksheet names it, "
      "lower limit, upper limit and point estimate with --digits decimals (default 4). csv has "
      "a header row, then one row per result; json is one object, or an array for -m all and "
      "--batch. Both carry every number as the shortest decimal that reads back to the same "
      "double, in the fields method, method_code, successes, failures, ties, level, sides, "
      "continuity_correction, the method options used (" + OptionColumns() + "), lower, upper, "
      "point, error for a refused row, and warning where the lower limit came out above the "
      "upper one. In csv the lines of a message are joined by blanks. --digits applies to the "
      "text format only.");
  text += "\n";
  text += Wrapped(
      "Crossed limits: a method can define a lower limit above the upper one (the tailored "
      "Wald form does when S + F + T + 2 (nominal successes - S) falls well short of the "
      "nominal sample size; see docs/tailored-wald.md). Such a result is written as computed, "
      "with a warning naming the cause on standard error and in the warning field; the exit "
      "status stays 0.");
  text += R"(
--report writes the worksheet's report of one computation: the same lines,
with the input lines built from the values as given.

)";
  text += Wrapped(
      "Batch: FILE (or - for standard input) is CSV with a header row naming its columns: "
      "successes, failures, ties, level, method, cc, sides, tie_model, tie_theta, " + OptionColumns() +
      ". Only successes "
      "and failures are required. A blank cell of successes, failures or ties, like a cell that "
      "holds text with no digit (\".\", \"-\", NA), is a missing value and refuses its row; "
      "ties left out of the header are 0. A blank cell of any other column, or a column left "
      "out, takes the default above (cc: 1, true or yes applies the correction). A method cell "
      "names one method, a list of them as -m takes it (quoted where commas separate the fields) "
      "or all.");
  text += "\n";
  text += Wrapped(
      "Options for a whole batch: -m, -l, --sides, --cc, --tie-model, --tie-theta and the method "
      "options serve the rows "
      "whose cells leave them empty, and a column's cell wins for its row; a method option reaches "
      "only the rows of its method, --cc only the methods it applies to. A list of methods or all "
      "(from -m for a row that names no method, or in the method cell) gives one output row per "
      "method, with the row number repeated: all takes, for each row, the methods its cells and "
      "the options can compute, as the single form does, each with its own options; a method "
      "whose options are not all given, or that refuses the row's inputs, gives a refused row.");
  text += "\n";
  text += Wrapped(
      "--keep COL[,COL...] carries other columns of the file (an identifier such as site or "
      "study) through to the output unread, in the order given, after row and before method. A "
      "column that is neither an input column nor kept refuses the batch, so that a misspelt "
      "input column cannot pass for an identifier.");
  text += "\n";
  text += Wrapped(
      "Rows: every row is computed and written, in order, in the csv or json format. The row "
      "field is the row's number counted in lines from the header: row 1 is the line right "
      "under it, row N the line N lines below it (line N + 1 of the file when the header is its "
      "first line). A blank line (nothing but blanks and commas) is counted and gives no output; "
      "a row whose quoted field holds a line break is numbered by its first line. A row is "
      "refused, with the reason in the error field and its input cells as given, when its "
      "number of fields differs from the header's (blank cells after the last named column do "
      "not count), when a quote stands inside a field that does not begin with one or text "
      "follows a closing quote, or when one of its values is refused; the rows after it are "
      "read as usual. In csv, text taken from the input that a spreadsheet would read as a "
      "formula (starting with =, +, -, @, a tab or a carriage return, other than a plain number "
      "such as -3) is written with a leading single quote. While a long batch runs, standard "
      "error shows its progress when it is a terminal.");
  text += "\n";
  text += Wrapped(
      "JSON rows of a batch share one schema: row (number); the kept columns (text); method "
      "(text, as given); method_code (number, absent for an unknown method or a list that cannot "
      "be read); successes, "
      "failures and ties (whole numbers) and level (number), each null when the row was refused "
      "before its inputs were read; then, once the inputs were read, sides (text), tie_model "
      "(text) and for binomial tie_theta (number) where the batch names tie models, "
      "continuity_correction (true or false) and the method options used (numbers). A computed "
      "row has lower, upper and point (numbers) and warning (text) where the limits crossed. A "
      "refused row has no limits; it has given, an object of its input cells as written (text "
      "by output field name, blank cells left out), and error (text). In csv a refused row "
      "read no further than its cells shows them as written in their own columns.");
  text += "\n";
  text += Wrapped(
      "--plot FILE with --batch draws a forest plot: one horizontal interval with its point per "
      "result row, in the file's order, labelled by the first kept column (or the row number) and, "
      "with -m all, the method; a refused row keeps its label and its row, with no interval. At "
      "most 2000 rows are drawn; the picture is written after the results.");
  text += "\n";
  text += Wrapped(
      "Spreadsheets: the header's names match whatever their case and the blanks around them "
      "(Successes reads as successes; --keep names likewise). --columns "
      "successes=above,failures=below,ties=at_threshold reads the input columns under the file's "
      "own names (any input column may be mapped: level=conf, method=how, ...). The separator is "
      "the one of comma, semicolon and tab that the header holds; a header with more than one of "
      "them is refused, and --delimiter ',', ';' or tab names it. --decimal ',' reads decimal "
      "commas (0,95) in the numeric cells of a file separated by semicolons or tabs; the cells "
      "given back in a refused row stay as written. A number holding the other mark than the "
      "file's refuses its row with a message naming the file's mark: in a file read with "
      "--decimal ',' a point is never a decimal point nor skipped as a thousands separator "
      "(1.000 is refused, not read as one), and in a file of decimal points a comma points to "
      "--decimal ','. Quoting is the same for every separator. A file saved in UTF-16 is "
      "refused with the advice to save it as UTF-8; a UTF-8 byte order mark is skipped.");
  text += "\n";
  text += Wrapped(
      "Limits: a record of the file (the header or a row) holds at most 1 MiB (1048576 bytes) "
      "and 4096 fields, so that a batch runs in bounded memory whatever its file holds. A longer "
      "row is refused with the opening of its text, and the rows after it are read as usual; a "
      "longer header refuses the batch. A batch file that is also the file standard output "
      "writes to (--batch f.csv >> f.csv) is refused before it is read, and the first failed "
      "write of the results ends the batch. No picture (--plot) may be the batch file, through a "
      "link or as standard input, or the file standard output writes to: such a command is "
      "refused before anything is computed, and the file keeps its bytes. Control characters in messages, and in the input "
      "cells a refused row gives back, are written as \\xHH (ESC as \\x1B).");
  text += R"(
Exit status: 0 success; 2 a refused command or bad usage (the message on
standard error, nothing on standard output), or results that could not be
written; 3 a batch in which some rows were refused.
)";
  return text;
}

struct Refused {
  std::string Message;
};

void WriteRows(std::ostream& out, const std::vector<ResultRow>& rows, Format format, int digits,
               bool array, bool batch, const std::vector<std::string>& kept = {}) {
  switch (format) {
    case Format::Text: WriteText(out, rows, digits); break;
    case Format::Csv: WriteCsv(out, rows, batch, kept); break;
    case Format::Json: WriteJson(out, rows, array); break;
  }
}

// One line on standard error for each computed row whose limits cross; the
// numbers themselves go out as computed.
void WriteWarnings(std::ostream& err, const std::vector<ResultRow>& rows) {
  for (const ResultRow& row : rows) {
    if (!row.Outcome || !row.Outcome->Ok() || row.Outcome->Warning.empty()) continue;
    err << "korvane-cli: warning: ";
    if (row.BatchRow > 0) err << "row " << row.BatchRow << ", ";
    err << MethodAt(row.Outcome->MethodIndex).CliName << ": " << row.Outcome->Warning << '\n';
  }
}

// Standard input is read ahead up to this many bytes: a batch that fits is
// counted for the progress's "of n"; a longer one streams, its total
// unknown.
constexpr std::size_t kReadAhead = std::size_t{64} << 20;

// Reads up to kReadAhead bytes; true when that was all of it.
bool ReadAhead(std::istream& in, std::string& head) {
  char chunk[1 << 16];
  while (head.size() < kReadAhead) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kReadAhead - head.size())));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) return true;
    head.append(chunk, got);
  }
  return false;
}

// The bytes read ahead, then the rest of the stream they came from.
class PrefixBuffer : public std::streambuf {
 public:
  PrefixBuffer(std::string& prefix, std::streambuf& rest) : rest_(rest) {
    setg(prefix.data(), prefix.data(), prefix.data() + prefix.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::streamsize got = rest_.sgetn(buffer_, sizeof buffer_);
    if (got <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::streambuf& rest_;
  char buffer_[1 << 16];
};

// Opens a batch file for reading as it comes; a file that cannot be opened
// or read (a folder opens, then fails on its first read) is refused with
// the system's reason in our words.
std::istream& OpenBatchFile(const std::string& name, std::ifstream& file) {
  errno = 0;
  file.open(name, std::ios::in | std::ios::binary);
  if (!file.is_open())
    throw Refused{"Cannot read the batch file \"" + name + "\": " +
                  (errno != 0 ? std::strerror(errno) : "it cannot be opened") + "."};
  errno = 0;
  try {
    (void)file.peek();
  } catch (const std::ios_base::failure&) {
    file.setstate(std::ios::badbit);
  }
  if (file.bad())
    throw Refused{"Cannot read the batch file \"" + name + "\": " +
                  (errno != 0 ? std::strerror(errno) : "a read failed") + "."};
  return file;
}

// A batch that would read its own results back is refused before anything
// is read.
void RefuseBatchIntoItself(const std::string& name, const Streams& streams) {
  if (std::string e = BatchIntoItselfError(name, streams.InFd, streams.OutFd); !e.empty()) throw Refused{e};
}

// Rewrites "row i of n" in place, at most ten times a second, and clears it
// at the end.
BatchProgress TerminalProgress(std::ostream& err) {
  using Clock = std::chrono::steady_clock;
  return [&err, last = Clock::time_point{}](std::size_t done, std::size_t total) mutable {
    if (done == total) {
      err << '\r' << std::string(48, ' ') << '\r' << std::flush;
      return;
    }
    const auto now = Clock::now();
    if (now - last < std::chrono::milliseconds(100)) return;
    last = now;
    err << "\rkorvane-cli: row " << done;
    if (total > 0) err << " of " << total;  // standard input: not known ahead
    err << std::flush;
  };
}

}  // namespace

std::optional<analysis::IntervalTieModel> ChosenTieModel(bool modelGiven, const std::string& name,
                                                         bool thetaGiven, const std::string& thetaText) {
  std::optional<analysis::IntervalTieModel> model;
  const std::string error =
      ReadTieModel(modelGiven ? std::optional<std::string>(name) : std::nullopt,
                   thetaGiven ? std::optional<std::string>(thetaText) : std::nullopt, TieModelFlags, model);
  if (!error.empty()) throw TieModelRefusal{error};
  return model;
}

namespace {

class Command {
 public:
  explicit Command(Streams streams) : streams_(streams) {}

  int Run(int argc, const char* const* argv) {
    CLI::App app{Description, "korvane-cli"};
    Declare(app);
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      for (const CLI::App* sub : app.get_subcommands())
        if (sub->parsed()) return Written(sub->help(), ExitSuccess);
      return Written(app.help(), ExitSuccess);
    } catch (const CLI::CallForVersion& e) {
      return Written(std::string(e.what()) + '\n', ExitSuccess);
    } catch (const CLI::ParseError& e) {
      // Inside coverage or plan, point to that command's own help.
      std::string command = "korvane-cli";
      for (const CLI::App* sub : app.get_subcommands())
        if (sub->parsed()) command += " " + sub->get_name();
      streams_.Err << e.what() << "\nRun " << command << " --help for the options.\n";
      return ExitRefused;
    }
    if (test_.Chosen()) {
      for (const CLI::Option* option : app.get_options())
        if (option->count() && option->get_name() != "--help") {
          streams_.Err << option->get_name()
                       << " belongs to the interval form: give the test command's options after its name.\n";
          return ExitRefused;
        }
      std::ostringstream out;
      const int status = test_.Run(out, streams_);
      if (status == ExitRefused) return status;
      return Written(out.str(), status);
    }
    if (const CLI::App* sub = analysis_.Chosen()) {
      for (const CLI::Option* option : app.get_options())
        if (option->count() && option->get_name() != "--help") {
          streams_.Err << option->get_name() << " belongs to the interval form: give the "
                       << sub->get_name() << " command's options after its name.\n";
          return ExitRefused;
        }
      std::ostringstream out;
      const int status = analysis_.Run(out, streams_);
      if (status == ExitRefused) return status;
      return Written(out.str(), status);
    }
    std::ostringstream out;
    try {
      const int status = batch_->count() ? RunBatchForm() : RunSingleForm(out);
      return Written(out.str(), status);
    } catch (const Refused& refused) {
      streams_.Err << MessageLines(refused.Message) << '\n';
      return ExitRefused;
    } catch (const TieModelRefusal& refused) {
      streams_.Err << refused.Message << '\n';
      return ExitRefused;
    }
  }

 private:
  // Writes the results; a full disk or a closed output is a failure, not a
  // success with nothing in the file.
  int Written(const std::string& text, int status) {
    streams_.Out << text << std::flush;
    if (streams_.Out) return status;
    streams_.Err << "The results could not be written to standard output.\n";
    return ExitRefused;
  }

  void Declare(CLI::App& app) {
    app.footer(HelpFooter());
    analysis_.Declare(app);
    test_.Declare(app);
    app.set_version_flag("--version", "korvane-cli " KORVANE_VERSION);
    // Values stay texts: the worksheet's reader judges them, in its words.
    successes_ = app.add_option("-s,--successes", texts_.Successes, "number of successes");
    failures_ = app.add_option("-f,--failures", texts_.Failures, "number of failures");
    ties_ = app.add_option("-t,--ties", texts_.Ties, "number of ties (default 0)");
    level_ = app.add_option("-l,--level", texts_.Level, "confidence level (default 0.95)");
    method_ = app.add_option("-m,--method", method_name_,
                             "method (default jeffreys), a comma-separated list of them, or all");
    sides_ = app.add_option("--sides", sides_name_, "two (default), lower or upper: a one-sided bound")
                 ->check(CLI::IsMember({"two", "lower", "upper"}));
    tie_model_ = app.add_option("--tie-model", tie_model_name_,
                                "how the ties' splits are weighed: uniform (default), binomial, bound or drop");
    tie_theta_ = app.add_option("--tie-theta", tie_theta_text_,
                                "binomial: probability that a tie lies above the threshold, or a range LO:HI");
    precision_ = app.add_option("--precision", precision_name_,
                                "grid (default): twenty bisection steps; full: to the precision of a double")
                     ->check(CLI::IsMember({"grid", "full"}));
    cc_ = app.add_flag("--cc", texts_.ContinuityCorrection,
                       "standard continuity correction (wald, agresti-coull, wilson)");
    for (int k = 0; k < MethodOptionCount; ++k) {
      const auto option = static_cast<MethodOption>(k);
      const MethodField& field = OptionInfo(option);
      const std::string description = std::string(field.Caption.substr(0, field.Caption.rfind(':'))) +
                                      "(" + std::string(MethodAt(OptionMethod(option)).CliName) + ")";
      options_[static_cast<std::size_t>(k)] =
          app.add_option(std::string(field.CliOption), option_texts_[static_cast<std::size_t>(k)], description);
    }
    format_ = app.add_option("--format", format_name_, "text (default), csv or json")
                  ->check(CLI::IsMember({"text", "csv", "json"}));
    digits_ = app.add_option("--digits", digits_value_, "decimals of the text format (default 4)")
                  ->check(CLI::Range(0, MaxDigits));
    batch_ = app.add_option("--batch", batch_name_, "CSV file of cases, - for standard input");
    keep_ = app.add_option("--keep", keep_names_,
                           "batch columns to carry through to the output, COL[,COL...]")
                ->delimiter(',')
                ->allow_extra_args(false);
    columns_ = app.add_option("--columns", columns_text_,
                              "the batch file's names of input columns, COLUMN=NAME[,COLUMN=NAME...]");
    delimiter_ = app.add_option("--delimiter", delimiter_text_,
                                "the batch file's separator: ',', ';' or tab (default: from its header)");
    decimal_ = app.add_option("--decimal", decimal_text_,
                              "the batch file's decimal mark in numbers: '.' (default) or ','");
    report_ = app.add_flag("--report", report_flag_, "write the worksheet's report");
    plot_ = app.add_option("--plot", plot_name_,
                           "draw the intervals as bars into FILE.svg, FILE.png or FILE.pdf (with -m all: every method)");
    plot_options_.Declare(app);
  }

  // --plot: one bar per computed method with its point estimate, drawn
  // before anything is written, so that a failed picture refuses the command.
  // A batch's forest plot: a bar per result row, in the file's order,
  // labelled by the first kept column (or the row number) and, with -m all,
  // the method; a refused row keeps its label and row with no bar.
  static constexpr std::size_t kMaxForestRows = 2000;
  void AddForestRows(const std::vector<ResultRow>& rows, plot::IntervalChart& forest) const {
    for (const ResultRow& row : rows) {
      if (forest.Bars.size() > kMaxForestRows) return;  // refused at the end
      std::string label = !row.Kept.empty() && !row.Kept.front().second.empty()
                              ? row.Kept.front().second
                              : "row " + std::to_string(row.BatchRow);
      if (several_methods_) label += ", " + row.Method;
      plot::IntervalBar bar{label, std::nan(""), std::nan(""), std::nan("")};
      if (row.Outcome && row.Outcome->Ok()) {
        const IntervalResult& r = row.Outcome->Result;
        bar.Lower = static_cast<double>(r.Lower);
        bar.Upper = static_cast<double>(r.Upper);
        bar.Point = static_cast<double>(r.PointEstimate);
      } else {
        bar.Name += " (refused)";
      }
      forest.Bars.push_back(std::move(bar));
    }
  }

  void DrawIntervals(const std::vector<ResultRow>& rows) const {
    if (!plot_->count()) return;
    plot::IntervalChart chart;
    const ResultRow* first = nullptr;
    for (const ResultRow& row : rows) {
      if (!row.Outcome || !row.Outcome->Ok()) continue;
      if (!first) first = &row;
      const IntervalResult& r = row.Outcome->Result;
      chart.Bars.push_back({PlotLabel(row.Outcome->Inputs, row.Outcome->MethodIndex), static_cast<double>(r.Lower),
                            static_cast<double>(r.Upper), static_cast<double>(r.PointEstimate)});
    }
    if (!first) throw Refused{"--plot: no method gave an interval to draw."};
    const IntervalInputs& in = first->Outcome->Inputs;
    const std::int64_t n = in.Successes + in.Failures + in.Ties;
    const std::string sides = texts_.Sides == analysis::Sides::Two
                                  ? ""
                                  : std::string(", one-sided ") + std::string(analysis::SidesName(texts_.Sides));
    chart.Title = "S = " + std::to_string(in.Successes) + ", F = " + std::to_string(in.Failures) +
                  ", T = " + std::to_string(in.Ties) + " (n = " + std::to_string(n) + "), level " +
                  texts_.Level + sides;
    if (texts_.TieModel) chart.Title += ", tie model " + analysis::DescribeTieModel(*texts_.TieModel);
    chart.XLabel = "proportion of successes";
    if (std::string e = plot::WriteChart(chart, plot_name_, figure_, streams_.FileSystem()); !e.empty())
      throw Refused{e};
  }

  Format ChosenFormat(Format byDefault) const {
    if (!format_->count()) return byDefault;
    if (format_name_ == "csv") return Format::Csv;
    if (format_name_ == "json") return Format::Json;
    return Format::Text;
  }

  // --delimiter, --decimal and --columns, read and checked.
  BatchDialect Dialect() const {
    BatchDialect dialect;
    if (delimiter_->count()) {
      const std::string& d = delimiter_text_;
      if (d == ",") dialect.Separator = ',';
      else if (d == ";") dialect.Separator = ';';
      else if (d == "tab" || d == "\t" || d == "\\t") dialect.Separator = '\t';
      else throw Refused{"--delimiter takes ',', ';' or tab."};
    }
    if (decimal_->count()) {
      if (decimal_text_ != "." && decimal_text_ != ",") throw Refused{"--decimal takes '.' or ','."};
      dialect.Decimal = decimal_text_[0];
      if (dialect.Decimal == ',' && dialect.Separator == ',')
        throw Refused{"--decimal ',' needs a separator other than the comma: give --delimiter ';' or tab."};
    }
    if (columns_->count())
      if (std::string e = ReadColumnMap(columns_text_, dialect.Columns); !e.empty()) throw Refused{e};
    // The method, level, sides, correction and method options given serve
    // the rows whose cells leave them empty.
    if (method_->count()) {
      std::vector<int> methods;
      bool all = false;
      if (std::string e = ReadMethodList(method_name_, methods, all); !e.empty()) throw Refused{e};
      dialect.Method = method_name_;
    }
    if (level_->count()) {
      long double level = 0;
      std::string error;
      if (!ReadLevel(texts_.Level, analysis::Sides::Two, level, error)) throw Refused{error};
      dialect.Level = texts_.Level;
    }
    if (sides_->count()) dialect.Sides = sides_name_;
    dialect.Cc = texts_.ContinuityCorrection;
    // A tie model and a theta for the whole batch, each checked as the
    // single form checks it: the theta serves the binomial rows, whatever
    // model the batch gives the others.
    if (tie_model_->count()) dialect.TieModel = tie_model_name_;
    if (tie_theta_->count()) dialect.TieTheta = tie_theta_text_;
    std::optional<analysis::IntervalTieModel> model;
    if (dialect.TieModel && !analysis::ParseTieModel(*dialect.TieModel))
      throw Refused{ReadTieModel(dialect.TieModel, std::nullopt, TieModelFlags, model)};
    if (dialect.TieTheta) {
      const std::string binomial(analysis::TieModelName(analysis::TieModelKind::Binomial));
      if (std::string e = ReadTieModel(binomial, dialect.TieTheta, TieModelFlags, model); !e.empty())
        throw Refused{e};
    }
    for (std::size_t k = 0; k < options_.size(); ++k)
      if (options_[k]->count()) dialect.Options[k] = option_texts_[k];
    return dialect;
  }

  int RunBatchForm() {
    for (CLI::Option* option : {successes_, failures_, ties_, report_, digits_})
      if (option->count())
        throw Refused{"--batch reads every input from its file: " + option->get_name() +
                      " cannot be given with it."};
    if (const CLI::Option* option = plot_options_.FirstGiven(); option && !plot_->count())
      throw Refused{option->get_name() + " shapes the picture of --plot FILE: it applies with --plot only."};
    if (plot_->count()) {
      if (!plot::KindOfFile(plot_name_))
        throw Refused{"The plot file \"" + plot_name_ + "\" must end in .svg, .png or .pdf."};
      std::string error;
      figure_ = plot_options_.Read(error);
      if (!error.empty()) throw Refused{error};
    }
    if (precision_->count())
      throw Refused{"--precision applies to one case and to -m all: a batch is computed on the grid."};
    const Format format = ChosenFormat(Format::Csv);
    if (format == Format::Text)
      throw Refused{"A batch is written as csv or json: use --format csv or --format json."};
    const BatchDialect dialect = Dialect();
    several_methods_ = method_name_.find(',') != std::string::npos || method_name_ == AllMethods;
    RefuseBatchIntoItself(batch_name_, streams_);
    if (plot_->count())
      if (std::string e = PictureOntoInputError("--plot", plot_name_, batch_name_, streams_.InFd, streams_.OutFd);
          !e.empty())
        throw Refused{e};

    // The batch streams: rows are read, computed on every core and written
    // in input order a block at a time, so that memory does not grow with
    // its length. A named file is read twice when the progress is shown,
    // once to count its rows; standard input is read once, counted when it
    // fits in the read-ahead, which is taken only for the progress line.
    std::ifstream file;
    std::string head;  // standard input's first bytes, read ahead
    bool whole = false;
    if (batch_name_ == "-" && streams_.ErrIsTerminal) whole = ReadAhead(streams_.In, head);
    PrefixBuffer prefixed(head, *streams_.In.rdbuf());
    std::istream piped(&prefixed);
    std::istream& in = batch_name_ == "-" ? piped : OpenBatchFile(batch_name_, file);
    BatchProgress progress;
    std::size_t total = 0;
    if (streams_.ErrIsTerminal) {
      progress = TerminalProgress(streams_.Err);
      if (batch_name_ != "-") {
        std::ifstream counting;
        total = CountBatchRows(OpenBatchFile(batch_name_, counting), dialect.Separator);
      } else if (whole) {
        std::istringstream counting(head);
        total = CountBatchRows(counting, dialect.Separator);
      }
    }
    std::vector<std::string> keep;
    for (const std::string& name : keep_names_) keep.push_back(name);

    std::ostream& results = streams_.Out;
    bool anyRow = false;
    std::vector<std::string> kept;
    BatchSink sink;
    bool tieColumns = false, rangeColumns = false;
    sink.Begin = [&](const std::vector<std::string>& columns, bool tie, bool range) {
      kept = columns;
      tieColumns = tie;
      rangeColumns = range;
      if (format == Format::Csv) WriteCsvHeader(results, true, kept, tieColumns, rangeColumns);
    };
    sink.Format = [&](const ResultRow& row, std::string& text) {
      if (format == Format::Csv) {
        AppendCsvLine(text, row, true, kept, tieColumns, rangeColumns);
      } else {
        AppendJsonObject(text, row);
      }
    };
    // A block's texts go out in one write.
    std::string chunk;
    plot::IntervalChart forest;
    sink.Rows = [&](const std::vector<ResultRow>& rows, const std::vector<std::string>& texts) {
      chunk.clear();
      for (const std::string& text : texts) {
        if (format == Format::Json) chunk += anyRow ? ",\n  " : "[\n  ";
        chunk += text;
        anyRow = true;
      }
      results.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      // The first failed write (a full disk, a closed pipe) ends the batch:
      // the rows after it would be computed for nothing.
      results.flush();
      if (!results) throw Refused{"The results could not be written to standard output."};
      WriteWarnings(streams_.Err, rows);
      if (plot_->count()) AddForestRows(rows, forest);
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    // No progress at all where none is shown: the rows need not be counted.
    BatchProgress shown;
    if (progress)
      shown = [&](std::size_t done, std::size_t all) {
        if (all == 0 || all > 20) progress(done, all);
      };
    const BatchRun run = StreamBatch(in, keep, sink, shown, total, threads, dialect);
    if (!run.Error.empty()) throw Refused{run.Error};
    if (batch_name_ != "-" && file.bad())
      throw Refused{"Cannot read the batch file \"" + batch_name_ + "\": a read failed."};
    if (format == Format::Json) results << (anyRow ? "\n]\n" : "[]\n");
    if (plot_->count()) {
      if (forest.Bars.size() > kMaxForestRows)
        throw Refused{"--plot draws at most " + std::to_string(kMaxForestRows) +
                      " rows of a batch; this one has " + std::to_string(forest.Bars.size()) + "."};
      forest.Title = "Batch " + (batch_name_ == "-" ? std::string("from standard input") : batch_name_);
      forest.XLabel = "proportion of successes";
      if (std::string e = plot::WriteChart(forest, plot_name_, figure_, streams_.FileSystem()); !e.empty())
        throw Refused{e};
    }
    return run.AnyRefused ? ExitBatchRowsRefused : ExitSuccess;
  }

  int RunSingleForm(std::ostream& out) {
    if (keep_->count())
      throw Refused{"--keep carries columns of a batch file through: it applies with --batch only."};
    for (CLI::Option* option : {columns_, delimiter_, decimal_})
      if (option->count())
        throw Refused{option->get_name() + " says how a batch file is written: it applies with --batch only."};
    if (!successes_->count() || !failures_->count())
      throw Refused{"Give the number of successes (-s) and of failures (-f), or a batch file "
                    "(--batch FILE). Run korvane-cli --help for the options."};
    for (int k = 0; k < MethodOptionCount; ++k)
      if (options_[static_cast<std::size_t>(k)]->count())
        texts_.Options[static_cast<std::size_t>(k)] = option_texts_[static_cast<std::size_t>(k)];

    // One method, or several: a list of them, or all.
    std::vector<int> listed;
    bool everyMethod = false;
    if (std::string e = ReadMethodList(method_name_, listed, everyMethod); !e.empty()) throw Refused{e};
    const bool all = everyMethod || listed.size() > 1;
    const int method = all ? -1 : listed.front();
    const Format format = ChosenFormat(Format::Text);
    if (digits_->count() && format != Format::Text)
      throw Refused{"--digits applies to the text format only; csv and json carry full precision."};
    if (report_->count()) {
      if (all) throw Refused{"--report writes the report of one method: choose it with -m."};
      if (format_->count() || digits_->count())
        throw Refused{"--report writes the worksheet's report: --format and --digits do not apply."};
      if (sides_name_ != "two")
        throw Refused{"--report writes the worksheet's two-sided report: --sides does not apply."};
      if (plot_->count()) throw Refused{"--report writes the worksheet's report: --plot does not apply."};
      if (tie_model_->count() || tie_theta_->count())
        throw Refused{"--report writes the worksheet's report of the uniform tie average: --tie-model does not apply."};
      if (precision_->count())
        throw Refused{"--report writes the worksheet's report, on its grid: --precision does not apply."};
    }
    texts_.Sides = *analysis::ParseSides(sides_name_);
    if (const CLI::Option* option = plot_options_.FirstGiven(); option && !plot_->count())
      throw Refused{option->get_name() + " shapes the picture of --plot FILE: it applies with --plot only."};
    if (plot_->count()) {
      std::string error;
      figure_ = plot_options_.Read(error);
      if (!error.empty()) throw Refused{error};
      if (std::string e = PictureOntoInputError("--plot", plot_name_, "", streams_.InFd, streams_.OutFd); !e.empty())
        throw Refused{e};
    }
    texts_.TieModel = ChosenTieModel(tie_model_->count() > 0, tie_model_name_, tie_theta_->count() > 0,
                                     tie_theta_text_);
    texts_.Precision = *analysis::ParsePrecision(precision_name_);
    if (texts_.Precision == analysis::Precision::Full && texts_.TieModel &&
        texts_.TieModel->Kind != analysis::TieModelKind::Uniform)
      throw Refused{FullPrecisionTieModelError};

    const int digits = digits_->count() ? digits_value_ : DefaultDigits;
    if (all) {
      // A list reads only its methods' options: another one would go unread.
      for (int k = 0; k < MethodOptionCount; ++k) {
        const int owner = OptionMethod(static_cast<MethodOption>(k));
        if (!everyMethod && texts_.Options[static_cast<std::size_t>(k)] &&
            std::find(listed.begin(), listed.end(), owner) == listed.end())
          throw Refused{std::string(OptionInfo(static_cast<MethodOption>(k)).CliOption) +
                        " is used only by the " + std::string(MethodAt(owner).CliName) +
                        " method, which -m does not name."};
      }
      std::string error;
      std::vector<CaseOutcome> outcomes =
          everyMethod ? ComputeAllMethods(texts_, error) : ComputeMethods(texts_, listed, error);
      if (!error.empty()) throw Refused{error};
      std::vector<ResultRow> rows;
      for (CaseOutcome& outcome : outcomes) {
        ResultRow row;
        row.Method = std::string(MethodAt(outcome.MethodIndex).CliName);
        row.Outcome = std::move(outcome);
        rows.push_back(std::move(row));
      }
      DrawIntervals(rows);
      WriteRows(out, rows, format, digits, true, false);
      WriteWarnings(streams_.Err, rows);
      return ExitSuccess;
    }

    CaseOutcome outcome = ComputeCase(texts_, method, Naming::Flags);
    if (!outcome.Ok()) throw Refused{outcome.Error};
    ResultRow row;
    row.Method = method_name_;
    row.Outcome = std::move(outcome);
    WriteWarnings(streams_.Err, {row});
    if (report_->count()) {
      for (const std::string& line : CaseReport(texts_, *row.Outcome)) out << line << '\n';
      return ExitSuccess;
    }
    DrawIntervals({row});
    WriteRows(out, {row}, format, digits, false, false);
    return ExitSuccess;
  }

  Streams streams_;
  AnalysisCommands analysis_;
  TestCommand test_;
  CaseTexts texts_;
  std::string method_name_ = "jeffreys";
  std::array<std::string, MethodOptionCount> option_texts_;
  std::string format_name_ = "text";
  int digits_value_ = DefaultDigits;
  std::string batch_name_;
  std::vector<std::string> keep_names_;
  std::string columns_text_, delimiter_text_, decimal_text_;
  bool report_flag_ = false;
  bool several_methods_ = false;  // -m names a list, or all

  CLI::Option* successes_ = nullptr;
  CLI::Option* failures_ = nullptr;
  CLI::Option* ties_ = nullptr;
  CLI::Option* level_ = nullptr;
  CLI::Option* method_ = nullptr;
  CLI::Option* cc_ = nullptr;
  CLI::Option* sides_ = nullptr;
  CLI::Option* plot_ = nullptr;
  std::string plot_name_;
  PlotOptions plot_options_;
  plot::Figure figure_;
  std::string sides_name_ = "two";
  CLI::Option* tie_model_ = nullptr;
  CLI::Option* tie_theta_ = nullptr;
  std::string tie_model_name_ = "uniform";
  std::string tie_theta_text_;
  CLI::Option* precision_ = nullptr;
  std::string precision_name_ = "grid";
  std::array<CLI::Option*, MethodOptionCount> options_{};
  CLI::Option* format_ = nullptr;
  CLI::Option* digits_ = nullptr;
  CLI::Option* batch_ = nullptr;
  CLI::Option* keep_ = nullptr;
  CLI::Option* columns_ = nullptr;
  CLI::Option* delimiter_ = nullptr;
  CLI::Option* decimal_ = nullptr;
  CLI::Option* report_ = nullptr;
};

}  // namespace

int RunCli(int argc, const char* const* argv, Streams streams) {
  try {
    return Command(streams).Run(argc, argv);
  } catch (const std::exception& e) {
    streams.Err << "korvane-cli failed: " << (*e.what() ? e.what() : "an unexpected error") << '\n';
    return ExitRefused;
  }
}

}  // namespace korvane::cli
