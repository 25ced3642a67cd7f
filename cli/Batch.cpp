#include "cli/Batch.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "common/WorkPool.hpp"
#include "compute/Methods.hpp"
#include "request/Columns.hpp"
#include "request/MethodLists.hpp"

namespace korvane::cli {

std::optional<bool> ReadCc(const std::string& cell) {
  const std::string value = Lower(cell);
  if (value.empty() || value == "0" || value == "false" || value == "no") return false;
  if (value == "1" || value == "true" || value == "yes") return true;
  return std::nullopt;
}

bool IsBlank(const CsvRow& row) {
  return std::all_of(row.Fields.begin(), row.Fields.end(),
                     [](const std::string& field) { return Trim(field).empty(); });
}

std::string CcCellError(const std::string& cell) {
  return "The cc column holds \"" + cell +
         "\": write 1, true or yes for the continuity correction, or 0, false, no or nothing for none.";
}

namespace {

enum Column {
  Successes, Failures, Ties, Level, MethodColumn, Cc, SidesColumn, TieModelColumn, TieThetaColumn,
  FirstOption
};
constexpr int ColumnCount = FirstOption + MethodOptionCount;

// The names are the shared table's (request/Columns.hpp), in its order.
std::string_view ColumnName(int column) {
  return request::InputColumns()[static_cast<std::size_t>(column)];
}

// Where a column's given cell shows in the output: its own name, but the
// correction under the output's name for it.
std::string_view OutputName(int column) {
  return column == Cc ? std::string_view("continuity_correction") : ColumnName(column);
}

// Fields of the output that no input column fills (given: a refused JSON
// row's cells): a kept column may not take one of these names.
constexpr std::array<std::string_view, 9> OutputOnlyNames{
    "row", "method_code", "continuity_correction", "lower", "upper", "point", "error", "warning", "given"};

// A read-only stream buffer over text that stays alive meanwhile.
class ViewBuffer : public std::streambuf {
 public:
  explicit ViewBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());  // never written through
    setg(begin, begin, begin + text.size());
  }
};

// The header as the rows are read against: where each input column and
// each kept column stands.
struct Layout {
  std::array<int, ColumnCount> At{};
  std::vector<std::pair<std::string, std::size_t>> Kept;  // name, index
  std::size_t Width = 0;                                  // named columns
  char Decimal = '.';  // a decimal comma is read as a point in numeric cells
  const BatchDialect* Defaults = nullptr;  // the options for empty cells
  // Every row names its tie model (uniform where nothing says otherwise):
  // the header has a tie column, or the whole batch was given a model.
  bool NamesTieModels = false;
};

std::string ReadLayout(const CsvRow& header, const std::vector<std::string>& keep,
                       const std::vector<std::pair<std::string, std::string>>& columns,
                       Layout& layout) {
  if (!header.Error.empty()) return "The batch file's header row: " + header.Error;
  // Unnamed columns after the last named one are trailing commas, not columns.
  CsvRecord names = header.Fields;
  while (names.size() > 1 && Trim(names.back()).empty()) names.pop_back();
  layout.Width = names.size();
  layout.At.fill(-1);

  std::vector<std::string_view> inputNames;
  for (int c = 0; c < ColumnCount; ++c) inputNames.push_back(ColumnName(c));
  if (std::string e = KeptColumnsError("--keep", keep, inputNames, {OutputOnlyNames.begin(), OutputOnlyNames.end()});
      !e.empty())
    return e;

  // Names match whatever their case and surrounding blanks; an input
  // column mapped by --columns is read under the file's name only.
  auto columnOf = [&](const std::string& name) {
    const std::string lower = Lower(name);
    for (const auto& [ours, theirs] : columns)
      if (Lower(std::string(Trim(theirs))) == lower)
        for (int c = 0; c < ColumnCount; ++c)
          if (ColumnName(c) == ours) return c;
    for (int c = 0; c < ColumnCount; ++c) {
      const bool mapped = std::any_of(columns.begin(), columns.end(),
                                      [&](const auto& pair) { return pair.first == ColumnName(c); });
      if (!mapped && ColumnName(c) == lower) return c;
    }
    return -1;
  };
  auto keptOf = [&](const std::string& name) {
    return std::find_if(keep.begin(), keep.end(),
                        [&](const std::string& k) { return Lower(k) == Lower(name); });
  };
  std::vector<bool> keptFound(keep.size(), false);
  std::string unknown;  // the first column neither read nor kept
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name{Trim(names[i])};
    const int column = columnOf(name);
    const auto kept = keptOf(name);
    if (column < 0 && kept == keep.end()) {
      if (unknown.empty()) {
        const auto& inputs = request::InputColumns();
        unknown = request::UnknownColumnError(name, request::TableReader::BatchFile,
                                              {inputs.begin(), inputs.end()});
      }
      continue;
    }
    const bool twice = column >= 0 ? layout.At[static_cast<std::size_t>(column)] >= 0
                                   : keptFound[static_cast<std::size_t>(kept - keep.begin())];
    if (twice) return request::DuplicateColumnError(name, request::TableReader::BatchFile);
    if (column >= 0) {
      layout.At[static_cast<std::size_t>(column)] = static_cast<int>(i);
    } else {
      keptFound[static_cast<std::size_t>(kept - keep.begin())] = true;
    }
  }
  for (std::size_t k = 0; k < keep.size(); ++k)
    if (!keptFound[k])
      return "--keep names the column \"" + keep[k] + "\", which the batch file's header does not have.";
  for (const auto& [ours, theirs] : columns) {
    const bool found = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return Lower(std::string(Trim(n))) == Lower(theirs);
    });
    if (!found)
      return "--columns reads " + ours + " from the column \"" + theirs +
             "\", which the batch file's header does not have.";
  }
  if (!unknown.empty()) return unknown;
  for (const std::string& name : keep) {
    const auto at = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
      return Lower(std::string(Trim(n))) == Lower(name);
    });
    layout.Kept.emplace_back(name, static_cast<std::size_t>(at - names.begin()));
  }
  for (int required : {Successes, Failures})
    if (layout.At[static_cast<std::size_t>(required)] < 0)
      return "The batch file's header has no column \"" + std::string(ColumnName(required)) +
             "\": the columns successes and failures are required.";
  return {};
}

// A number in a cell that holds the other decimal mark than the file's:
// the refusal, naming the mark the file uses, or empty. In a file of
// decimal commas a point is a thousands separator ("1.000" is a thousand
// there), and in a file of decimal points a comma is one, or a decimal
// comma written without --decimal ','.
std::string DecimalMarkError(std::string_view column, std::string_view cell, char decimal) {
  const char other = decimal == ',' ? '.' : ',';
  if (cell.find(other) == std::string_view::npos) return {};
  const std::string holds = "The " + std::string(column) + " column holds \"" + VisibleControls(cell) + "\": ";
  if (decimal == ',')
    return holds + "with --decimal ',' the file's numbers take a decimal comma, and a point is "
                   "not read as one or as a thousands separator. Write the number with no point, "
                   "such as 1000 or 0,5.";
  return holds + "the file's numbers take a decimal point, and a comma is not read as one or as "
                 "a thousands separator. For a file that writes decimal commas (0,95), give "
                 "--decimal ','.";
}

void ReadAndComputeRow(int number, const CsvRow& csv, const Layout& layout, int forced, ResultRow& row) {
  const CsvRecord& record = csv.Fields;
  auto cell = [&](std::size_t index) -> std::string_view {
    return index < record.size() ? Trim(record[index]) : std::string_view();
  };
  auto input = [&](int column) -> std::optional<std::string> {
    const int index = layout.At[static_cast<std::size_t>(column)];
    if (index < 0) return std::nullopt;
    const std::string_view text = cell(static_cast<std::size_t>(index));
    if (text.empty()) return std::nullopt;
    std::string value(text);
    // A decimal comma is a point to the reader, in the numbers only.
    if (layout.Decimal != '.' && column != MethodColumn && column != Cc && column != SidesColumn &&
        column != TieModelColumn)
      std::replace(value.begin(), value.end(), layout.Decimal, '.');
    return value;
  };

  row.BatchRow = number;
  for (const auto& [name, index] : layout.Kept) row.Kept.emplace_back(name, cell(index));
  const BatchDialect defaults;
  const BatchDialect& given = layout.Defaults != nullptr ? *layout.Defaults : defaults;
  row.Method = forced >= 0 ? std::string(MethodAt(forced).CliName) : input(MethodColumn).value_or(given.Method);
  const std::optional<int> methodIndex = FindMethod(row.Method);

  // A row refused before its inputs are read: the method, if it is known,
  // and the message.
  auto refuse = [&](std::string message, bool withMethod) {
    if (withMethod && methodIndex) {
      CaseOutcome outcome;
      outcome.MethodIndex = *methodIndex;
      outcome.Inputs.MethodCode = MethodAt(*methodIndex).Code;
      outcome.Error = message;
      row.Outcome = std::move(outcome);
    }
    row.RowError = std::move(message);
  };

  if (!csv.Error.empty()) return refuse(csv.Error, true);
  // Blank cells past the header's last column (trailing commas, as
  // spreadsheets write them) hold nothing to lose.
  std::size_t used = record.size();
  while (used > layout.Width && Trim(record[used - 1]).empty()) --used;
  if (used != layout.Width)
    return refuse("This row has " + std::to_string(used) + (used == 1 ? " field" : " fields") +
                      "; the header has " + std::to_string(layout.Width) + ".",
                  true);
  if (!methodIndex) {
    // A list that could not be read says why; a single unknown name's
    // error names the methods.
    std::vector<int> methods;
    bool all = false;
    if (row.Method.find(',') != std::string::npos || row.Method == AllMethods)
      if (std::string e = ReadMethodList(row.Method, methods, all); !e.empty()) refuse(std::move(e), false);
    return;
  }

  // The numbers this row reads are written with the file's decimal mark.
  for (int c = 0; c < ColumnCount; ++c) {
    const bool numeric = c != MethodColumn && c != Cc && c != SidesColumn && c != TieModelColumn;
    const bool foreign = c >= FirstOption && forced >= 0 &&
                         OptionMethod(static_cast<MethodOption>(c - FirstOption)) != *methodIndex;
    const int index = layout.At[static_cast<std::size_t>(c)];
    if (!numeric || foreign || index < 0) continue;
    if (std::string e = DecimalMarkError(ColumnName(c), cell(static_cast<std::size_t>(index)), layout.Decimal);
        !e.empty())
      return refuse(std::move(e), true);
  }

  CaseTexts texts;
  texts.Successes = input(Successes).value_or("");
  texts.Failures = input(Failures).value_or("");
  // A blank cell in a count column the header has is a missing count, as
  // NA is; only a ties column left out of the header means no ties.
  if (layout.At[static_cast<std::size_t>(Ties)] >= 0) texts.Ties = input(Ties).value_or("");
  if (auto level = input(Level)) {
    texts.Level = *level;
  } else if (given.Level) {
    texts.Level = *given.Level;
  }
  const std::string ccText =
      input(Cc).value_or(given.Cc && MethodAt(*methodIndex).CorrectionApplies ? "1" : "");
  const std::optional<bool> cc = ReadCc(ccText);
  if (!cc)
    return refuse(CcCellError(ccText), true);
  texts.ContinuityCorrection = *cc;
  const std::string sidesText = Lower(input(SidesColumn).value_or(given.Sides.value_or("")));
  const std::optional<analysis::Sides> sides =
      sidesText.empty() ? analysis::Sides::Two : analysis::ParseSides(sidesText);
  if (!sides)
    return refuse("The sides column holds \"" + input(SidesColumn).value_or("") +
                      "\": write two, lower or upper, or nothing for two.",
                  true);
  texts.Sides = *sides;
  // The tie model: the row's cells, else the whole batch's; a theta given
  // for the whole batch reaches the binomial rows only.
  std::optional<std::string> tieModel = input(TieModelColumn);
  if (!tieModel) tieModel = given.TieModel;
  std::optional<std::string> tieTheta = input(TieThetaColumn);
  if (!tieTheta && tieModel == analysis::TieModelName(analysis::TieModelKind::Binomial))
    tieTheta = given.TieTheta;
  if (!tieModel && !tieTheta && layout.NamesTieModels)
    tieModel = std::string(analysis::TieModelName(analysis::TieModelKind::Uniform));
  if (std::string e = ReadTieModel(tieModel, tieTheta, TieModelColumns, texts.TieModel); !e.empty())
    return refuse(std::move(e), true);
  for (int k = 0; k < MethodOptionCount; ++k) {
    const bool own = OptionMethod(static_cast<MethodOption>(k)) == *methodIndex;
    // A row made for each of several methods takes the options that are
    // its method's own; a row of one method is refused a foreign one.
    if (forced >= 0 && !own) continue;
    std::optional<std::string> option = input(FirstOption + k);
    if (!option && own) option = given.Options[static_cast<std::size_t>(k)];
    texts.Options[static_cast<std::size_t>(k)] = std::move(option);
  }

  row.Outcome = ComputeCase(texts, *methodIndex, Naming::Columns);
}

// A row as the output shows it: a row whose inputs were not read (refused
// before or while reading them) shows its input cells as given instead.
// A refused row keeps them in every case, for JSON's given.
// Written into row, a ResultRow as it is made.
void ComputeRow(int number, const CsvRow& csv, const Layout& layout, int forced, ResultRow& row) {
  ReadAndComputeRow(number, csv, layout, forced, row);
  if (row.Outcome && row.Outcome->InputsRead && row.Outcome->Error.empty()) return;
  for (int c = 0; c < ColumnCount; ++c) {
    const int index = layout.At[static_cast<std::size_t>(c)];
    if (c == MethodColumn || index < 0 || static_cast<std::size_t>(index) >= csv.Fields.size())
      continue;
    const std::string_view text = Trim(csv.Fields[static_cast<std::size_t>(index)]);
    if (!text.empty()) row.Given.emplace_back(std::string(OutputName(c)), std::string(text));
  }
}

}  // namespace

CsvReader::CsvReader(std::istream& in, char separator)
    : in_(in), separator_(separator), buffer_(std::make_unique<char[]>(kBufferSize)), ended_(!in.good()) {}

// The separator of the first record as far as the first chunk holds it:
// the one of comma, semicolon and tab that stands outside quotes.
void CsvReader::Detect() {
  bool quoted = false;
  bool comma = false, semicolon = false, tab = false;
  for (std::size_t i = at_; i < end_; ++i) {
    const char c = buffer_[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    comma = comma || c == ',';
    semicolon = semicolon || c == ';';
    tab = tab || c == '\t';
  }
  ambiguous_ = int{comma} + int{semicolon} + int{tab} > 1;
  separator_ = semicolon && !comma ? ';' : tab && !comma ? '\t' : ',';
}

// The text is read from the stream's buffer a chunk at a time: the stream's
// own get() checks its state and builds a sentry for every character. As
// it would, a read that fails (an exception from the buffer) marks the
// stream bad and ends the text, and nothing is read past the end once it is
// met.
bool CsvReader::Fill() {
  if (ended_) return false;
  std::streamsize got = 0;
  try {
    if (in_.rdbuf() != nullptr)
      got = in_.rdbuf()->sgetn(buffer_.get(), static_cast<std::streamsize>(kBufferSize));
  } catch (...) {
    in_.setstate(std::ios::badbit);
    got = 0;
  }
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  at_ = 0;
  end_ = static_cast<std::size_t>(got);
  return true;
}

int CsvReader::Peek() {
  if (at_ == end_ && !Fill()) return std::char_traits<char>::eof();
  return static_cast<unsigned char>(buffer_[at_]);
}

int CsvReader::Bump() {
  const int c = Peek();
  if (c != std::char_traits<char>::eof()) {
    ++at_;
    ++taken_;
  }
  return c;
}

int CsvReader::Get(bool quoted) {
  const int c = Bump();
  if (c == '\n' || (c == '\r' && !quoted && Peek() != '\n')) ++line_;
  return c;
}

// Appends the characters up to the next one that ends or quotes a field, or
// breaks a line, from what the buffer holds; a comma ends a field only
// outside quotes.
void CsvReader::TakeRun(std::string& field, bool quoted) {
  const char* from = buffer_.get() + at_;
  const char* const end = buffer_.get() + end_;
  const char* to = from;
  if (quoted) {
    while (to < end && *to != '"' && *to != '\n' && *to != '\r') ++to;
  } else {
    while (to < end && *to != separator_ && *to != '"' && *to != '\n' && *to != '\r') ++to;
  }
  if (!dropping_) field.append(from, to);
  at_ += static_cast<std::size_t>(to - from);
  taken_ += static_cast<std::size_t>(to - from);
}

namespace {

// At most the first few dozen bytes of a text, cut at a character's start,
// with its control characters made visible: for quoting in a message.
std::string Opening(std::string_view text) {
  constexpr std::size_t shown = 40;
  std::string opening;
  std::size_t end = 0;
  while (end < text.size() && opening.size() < shown) {
    std::size_t next = end + 1;  // a whole character at a time
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    opening += VisibleControls(text.substr(end, next - end));
    end = next;
  }
  if (end < text.size()) opening += "...";
  return opening;
}

}  // namespace

bool CsvReader::Next(CsvRow& row, bool stopWhenTooLong) {
  using Traits = std::char_traits<char>;
  row = CsvRow{};
  taken_ = 0;
  dropping_ = false;
  if (!started_) {
    started_ = true;
    // A byte order mark is skipped only whole; the first chunk holds all of
    // the text's first three bytes, a text that merely starts like one keeps
    // its bytes.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (Peek() != std::char_traits<char>::eof() && end_ - at_ >= bom.size() &&
        std::string_view(buffer_.get() + at_, bom.size()) == bom)
      at_ += bom.size();
    // UTF-16 begins with its byte order mark, or (without one) with ASCII
    // characters each beside a zero byte: never a CSV text of UTF-8.
    if (at_ < end_) {
      const auto byte = [&](std::size_t i) {
        return at_ + i < end_ ? static_cast<unsigned char>(buffer_[at_ + i]) : 0x100u;
      };
      const bool mark = (byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF);
      const bool little = byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0;
      const bool big = byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0;
      utf16_ = mark || ((little || big) && byte(3) != 0x100u);
    }
    if (separator_ == 0) Detect();
  }
  if (Peek() == Traits::eof()) return false;
  row.Line = line_;

  std::string field;
  enum class State { Start, Unquoted, Quoted, AfterQuote } state = State::Start;
  // The row's first fault is the one reported, naming the field it is in.
  auto fault = [&](std::string_view what) {
    if (row.Error.empty())
      row.Error = "Field " + std::to_string(row.Fields.size() + 1) + " " + std::string(what);
  };
  row.Fields.reserve(width_);
  std::size_t fields = 0;
  // Past the limits the record's text goes: what it held so far is quoted
  // in the message, and the rest is read without being kept.
  auto tooLong = [&]() {
    if (dropping_ || (taken_ <= MaxRecordBytes && fields < MaxRecordFields)) return false;
    std::string begins;
    for (const std::string& f : row.Fields) {
      begins += f;
      begins += ',';
      if (begins.size() > 64) break;
    }
    if (begins.size() <= 64) begins += field.substr(0, 64);
    row.Error = "This row " + (taken_ > MaxRecordBytes
                     ? std::string("is longer than 1 MiB (1048576 bytes)")
                     : "has more than " + std::to_string(MaxRecordFields) + " fields") +
                std::string(", the most a record of a batch may hold; it begins \"") + Opening(begins) +
                "\".";
    row.TooLong = true;
    row.Fields = CsvRecord{};
    field = std::string{};
    dropping_ = true;
    return true;
  };
  auto endField = [&]() {
    ++fields;
    if (!dropping_) row.Fields.push_back(std::move(field));
    field.clear();
  };
  for (;;) {
    if (state == State::Unquoted || state == State::Quoted) TakeRun(field, state == State::Quoted);
    if (tooLong() && stopWhenTooLong) return true;
    const int c = Get(state == State::Quoted);
    if (c == Traits::eof()) {
      if (state == State::Quoted) {
        row.Unclosed = true;
        fault("opens a quote (\") that is never closed: the rest of the file was read into it.");
      }
      endField();
      width_ = row.Fields.size();
      return true;
    }
    const char ch = static_cast<char>(c);
    if (state == State::Quoted) {
      if (ch != '"') {
        if (!dropping_) field += ch;
      } else if (Peek() == '"') {
        Bump();
        if (!dropping_) field += '"';
      } else {
        state = State::AfterQuote;
      }
      continue;
    }
    if (ch == separator_) {
      endField();
      state = State::Start;
      continue;
    }
    if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && Peek() == '\n') Get();
      endField();
      width_ = row.Fields.size();
      return true;
    }
    if (dropping_) {
      // Only the quoting matters now, to find where the record ends.
      if (state == State::Start && ch == '"') state = State::Quoted;
      else if (state == State::Start && ch != ' ' && ch != '\t') state = State::Unquoted;
      continue;
    }
    switch (state) {
      case State::Start:
        if (ch == '"') {
          field.clear();  // blanks before the opening quote
          state = State::Quoted;
        } else {
          field += ch;
          if (ch != ' ' && ch != '\t') state = State::Unquoted;
        }
        break;
      case State::Unquoted:
        if (ch == '"')
          fault("holds a quote (\") inside text that does not begin with one: quote the whole "
                "field and double the quotes in it (\"a \"\"b\"\" c\").");
        field += ch;
        break;
      case State::AfterQuote:
        if (ch != ' ' && ch != '\t') {
          fault("has text after its closing quote (\"): quote the whole field and double the "
                "quotes in it.");
          field += ch;
        }
        break;
      case State::Quoted:
        break;
    }
  }
}

bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error) {
  records.clear();
  ViewBuffer buffer(text);
  std::istream in(&buffer);
  CsvReader reader(in);
  CsvRow row;
  while (reader.Next(row)) {
    if (row.Unclosed) {
      error = "The batch file ends inside a quoted field: a closing quote (\") is missing.";
      return false;
    }
    records.push_back(std::move(row.Fields));
  }
  return true;
}

std::string ReadColumnMap(const std::string& text,
                          std::vector<std::pair<std::string, std::string>>& columns) {
  columns.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string pair = text.substr(start, comma - start);
    const std::size_t equals = pair.find('=');
    const std::string ours = equals == std::string::npos ? "" : Lower(std::string(Trim(pair.substr(0, equals))));
    const std::string theirs = equals == std::string::npos ? "" : std::string(Trim(pair.substr(equals + 1)));
    if (ours.empty() || theirs.empty())
      return "--columns takes COLUMN=NAME pairs separated by commas, such as "
             "successes=above,failures=below,ties=at_threshold; \"" + pair + "\" is none.";
    bool known = false;
    for (int c = 0; c < ColumnCount; ++c) known = known || ColumnName(c) == ours;
    if (!known)
      return "--columns names \"" + ours + "\", which is not an input column. The input columns are: " +
             InputColumnNames() + ".";
    for (const auto& [o, t] : columns) {
      if (o == ours) return "--columns names " + ours + " twice.";
      if (Lower(t) == Lower(theirs)) return "--columns reads two columns from \"" + theirs + "\".";
    }
    columns.emplace_back(ours, theirs);
    start = comma + 1;
  }
  return {};
}

std::string InputColumnNames() { return request::InputColumnNames(); }

namespace {

// Rows per block: enough to keep every thread busy, few enough that the
// memory of a batch does not grow with its length.
constexpr std::size_t kBlockRows = 2048;
// And few enough bytes: a block of wide rows ends before its rows hold
// this much, so that its memory stays bounded however wide the rows.
constexpr std::size_t kBlockBytes = std::size_t{8} << 20;
// Room for a row's text at first: a CSV line without long texts fits.
constexpr std::size_t kTextRoom = 256;

struct Pending {
  int Number;
  CsvRow Csv;
  int Method = -1;  // the method of a row made for each method, or -1
  // The progress counts the file's rows: of the rows made for each method
  // of one, only the last.
  bool Counts = true;
};

// A block of rows: read on the calling thread, computed and formatted on
// every thread, each taking the next row not yet taken, and handed to the
// sink in input order.
struct Block {
  std::vector<Pending> Inputs;
  std::vector<ResultRow> Rows;
  std::vector<std::string> Texts;
  std::atomic<std::size_t> Next{0};
};

// The threads that compute a block besides the calling one, from the shared
// pool. The calling thread starts a block, goes on reading the next one
// (and writing the one before) while the helpers compute, then computes
// with them until no row is left.
class Crew {
 public:
  Crew(const Layout& layout, const BatchSink& sink, const BatchProgress& progress,
       std::size_t total, unsigned threads)
      : layout_(layout), sink_(sink), progress_(progress), total_(total), threads_(threads) {}
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  void Start(Block& block) {
    // Each row is made anew by the thread that computes it.
    block.Rows.resize(block.Inputs.size());
    block.Texts.resize(sink_.Format ? block.Inputs.size() : 0);
    for (std::string& text : block.Texts) text.clear();
    block.Next = 0;
    // The helpers are counted at the first block: none for a short batch.
    if (!counted_) {
      counted_ = true;
      helpers_ = static_cast<unsigned>(
          std::min<std::size_t>(threads_ > 0 ? threads_ - 1 : 0, block.Inputs.size() / 16));
    }
    job_ = WorkPool::Shared().Start(helpers_, [this, &block] { Work(block); });
  }

  // Computes the block's rows left, waits for the helpers' last rows, and
  // rethrows what a row's computation threw.
  void Finish(Block& block) {
    Work(block);
    job_.Wait();
    std::exception_ptr failed;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      failed = failed_;
    }
    if (failed) std::rethrow_exception(failed);
  }

  std::size_t Done() const { return done_; }

 private:
  void Work(Block& block) {
    const std::size_t size = block.Inputs.size();
    try {
      for (std::size_t i = block.Next++; i < size; i = block.Next++) {
        ResultRow& row = block.Rows[i];
        std::destroy_at(&row);
        std::construct_at(&row);
        ComputeRow(block.Inputs[i].Number, block.Inputs[i].Csv, layout_, block.Inputs[i].Method, row);
        if (sink_.Format) {
          std::string& text = block.Texts[i];
          text.reserve(kTextRoom);
          sink_.Format(row, text);
        }
        if (progress_ && block.Inputs[i].Counts) {
          // The progress counts rows as the threads finish them, one at a time.
          const std::lock_guard<std::mutex> lock(reporting_);
          ++done_;
          if (done_ != total_) progress_(done_, total_);
        }
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failed_) failed_ = std::current_exception();
      block.Next = size;
    }
  }

  const Layout& layout_;
  const BatchSink& sink_;
  const BatchProgress& progress_;
  const std::size_t total_;
  const unsigned threads_;
  bool counted_ = false;
  unsigned helpers_ = 0;

  std::mutex mutex_;  // guards failed_
  std::exception_ptr failed_;

  std::mutex reporting_;
  std::size_t done_ = 0;

  // Last, so that the helpers have stopped before what they use goes.
  WorkPool::Job job_;
};

// Reads up to the accepted header; the layout, or the batch's refusal.
std::string ReadHeader(CsvReader& reader, const std::vector<std::string>& keep,
                       const BatchDialect& dialect, CsvRow& header, Layout& layout) {
  while (reader.Next(header, true) && IsBlank(header) && header.Error.empty()) {
  }
  if (reader.Utf16()) return Utf16FileError;
  if (header.TooLong)
    return "The batch file's header row" + header.Error.substr(std::string_view("This row").size()) +
           " The batch is refused.";
  if (header.Fields.empty() || (IsBlank(header) && header.Error.empty())) {
    return "The batch file is empty: it needs a header row naming its columns (at least "
           "successes and failures).";
  }
  if (reader.Ambiguous())
    return "The batch file's header holds more than one of comma, semicolon and tab: name the "
           "separator with --delimiter (',', ';' or tab).";
  layout.Decimal = dialect.Decimal;
  if (dialect.Decimal == ',' && reader.Separator() == ',')
    return "--decimal ',' needs a separator other than the comma: the file's fields are separated "
           "by commas. Give --delimiter ';' or tab.";
  return ReadLayout(header, keep, dialect.Columns, layout);
}

}  // namespace

BatchRun StreamBatch(std::istream& in, const std::vector<std::string>& keep,
                     const BatchSink& sink, const BatchProgress& progress, std::size_t total,
                     unsigned threads, const BatchDialect& dialect) {
  BatchRun run;
  run.Kept = keep;
  CsvReader reader(in, dialect.Separator);
  CsvRow header;
  Layout layout;
  run.Error = ReadHeader(reader, keep, dialect, header, layout);
  if (!run.Error.empty()) return run;
  layout.Defaults = &dialect;
  layout.NamesTieModels = dialect.TieModel || dialect.TieTheta ||
                          layout.At[TieModelColumn] >= 0 || layout.At[TieThetaColumn] >= 0;
  // The methods a row stands for when it names several (a list or all, in
  // its cell or, for an empty cell, the whole batch's): all takes the
  // methods the row's options and the batch's can compute. Empty for a row
  // of one method, or one refused as it stands.
  std::vector<int> batchMethods;
  bool batchAll = false;
  if (!ReadMethodList(dialect.Method, batchMethods, batchAll).empty()) batchMethods.clear();
  auto methodsOf = [&](const CsvRow& csv) {
    std::vector<int> methods;
    if (!csv.Error.empty()) return methods;
    auto cellOf = [&](int column) {
      const int at = layout.At[static_cast<std::size_t>(column)];
      return at >= 0 && static_cast<std::size_t>(at) < csv.Fields.size()
                 ? Trim(csv.Fields[static_cast<std::size_t>(at)])
                 : std::string_view();
    };
    const std::string_view cell = cellOf(MethodColumn);
    bool all = batchAll;
    if (cell.empty()) {
      methods = batchMethods;
    } else if (!ReadMethodList(cell, methods, all).empty()) {
      return std::vector<int>{};
    }
    if (all) {
      GivenOptions given{};
      for (int k = 0; k < MethodOptionCount; ++k)
        given[static_cast<std::size_t>(k)] =
            !cellOf(FirstOption + k).empty() || dialect.Options[static_cast<std::size_t>(k)].has_value();
      return MethodsOfAll(given);
    }
    if (methods.size() < 2) methods.clear();
    return methods;
  };
  run.TieColumns = layout.NamesTieModels;
  run.RangeColumns = (dialect.TieTheta && dialect.TieTheta->find(':') != std::string::npos) ||
                     layout.At[TieThetaColumn] >= 0;
  if (sink.Begin) sink.Begin(run.Kept, run.TieColumns, run.RangeColumns);

  // Two blocks in turn: while one is computed, the other's rows (the block
  // before) are written and the next block is read into it. The crew is
  // declared after them, so that its threads have stopped before the
  // blocks go.
  std::array<Block, 2> blocks;
  Crew crew(layout, sink, progress, total, threads);
  CsvRow row;
  auto read = [&](Block& block) {
    block.Inputs.clear();
    std::size_t bytes = 0;
    while (block.Inputs.size() < kBlockRows && bytes < kBlockBytes && reader.Next(row)) {
      if (IsBlank(row) && row.Error.empty()) continue;  // counted in the numbering, no row
      // A wide row costs its text and, kept, its texts again in the output.
      std::size_t size = 0;
      for (const std::string& field : row.Fields) size += 2 * (field.size() + sizeof field);
      const int number = static_cast<int>(row.Line - header.Line);
      // A row of several methods gives one row per method, its number
      // repeated.
      const std::vector<int> methods = methodsOf(row);
      if (!methods.empty()) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
          const bool last = m + 1 == methods.size();
          block.Inputs.push_back({number, last ? std::move(row) : row, methods[m], last});
          bytes += size;
        }
      } else {
        block.Inputs.push_back({number, std::move(row)});
        bytes += size;
      }
      row = CsvRow{};
    }
    return !block.Inputs.empty();
  };
  auto write = [&](const Block& block) {
    for (const ResultRow& result : block.Rows)
      if (!result.Error().empty()) run.AnyRefused = true;
    if (sink.Rows) sink.Rows(block.Rows, block.Texts);
  };
  Block* computing = &blocks[0];
  Block* other = &blocks[1];
  bool more = read(*computing);
  bool unwritten = false;  // other holds computed rows
  while (more) {
    crew.Start(*computing);
    if (unwritten) write(*other);
    more = read(*other);
    crew.Finish(*computing);
    std::swap(computing, other);
    unwritten = true;
  }
  if (unwritten) write(*other);
  // The last report has done equal to total: the progress ends there.
  if (progress) progress(crew.Done(), crew.Done());
  return run;
}

std::size_t CountBatchRows(std::istream& in, char separator) {
  CsvReader reader(in, separator);
  CsvRow header;
  while (reader.Next(header, true) && IsBlank(header) && header.Error.empty()) {
  }
  if (header.TooLong) return 0;  // the batch is refused: nothing to count
  std::size_t total = 0;
  CsvRow row;
  while (reader.Next(row))
    if (!(IsBlank(row) && row.Error.empty())) ++total;
  return total;
}

BatchRun RunBatch(std::string_view csvText, const std::vector<std::string>& keep,
                  const BatchProgress& progress) {
  // The total is known only by reading ahead; a second reader counts the
  // rows that come, so that the progress can say "of n".
  std::size_t total = 0;
  if (progress) {
    ViewBuffer countBuffer(csvText);
    std::istream countIn(&countBuffer);
    total = CountBatchRows(countIn);
  }
  ViewBuffer buffer(csvText);
  std::istream in(&buffer);
  std::vector<ResultRow> collected;
  BatchSink sink;
  sink.Rows = [&](const std::vector<ResultRow>& rows, const std::vector<std::string>&) {
    collected.insert(collected.end(), rows.begin(), rows.end());
  };
  BatchRun run = StreamBatch(in, keep, sink, progress, total, 1);
  run.Rows = std::move(collected);
  return run;
}

}  // namespace korvane::cli
