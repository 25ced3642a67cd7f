// A batch: a CSV table of cases, one computation per row. A refused row
// keeps its message and its inputs, and the others still come out.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Output.hpp"
#include "request/Columns.hpp"

namespace korvane::cli {

using CsvRecord = std::vector<std::string>;

// Cells and column names compare as the column table's names do.
using request::Lower;
using request::Trim;
// A cc cell: 1, true, yes, or 0, false, no, nothing (any case); nullopt
// for anything else, refused with CcCellError.
std::optional<bool> ReadCc(const std::string& cell);
std::string CcCellError(const std::string& cell);

// The most a record (the header or a row) may hold: the memory of a batch
// stays bounded whatever its file holds. A longer record is refused as it
// is read, without being kept.
inline constexpr std::size_t MaxRecordBytes = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t MaxRecordFields = 4096;

// One record of a CSV text, as the reader meets it.
struct CsvRow {
  CsvRecord Fields;
  std::size_t Line = 0;  // the line it begins on, the first line being 1
  std::string Error;     // a fault of this record alone; the next record is read as usual
  bool Unclosed = false; // a quoted field runs to the end of the text
  // Past MaxRecordBytes or MaxRecordFields: Fields is empty, Error says so
  // and quotes how the record begins.
  bool TooLong = false;
};

// A row that holds nothing but blanks and commas.
bool IsBlank(const CsvRow& row);

// Reads CSV one record at a time (RFC 4180: quoted fields with "" for a
// quote, line breaks CRLF, LF or CR, a line break allowed inside quotes). A
// leading UTF-8 byte order mark is skipped. A field opens a quote only at
// its start (blanks before the quote are dropped); a quote inside an
// unquoted field, or text after a closing quote, is a fault of that record,
// which still ends at its line break as if the quote were a plain character.
// Lines are counted by their breaks, except a lone carriage return inside
// quotes, which is text that few editors show as a break.
class CsvReader {
 public:
  // separator 0: the one the first record holds (a comma, a semicolon or a
  // tab), a comma when it holds none; Ambiguous() when it holds more than
  // one kind.
  explicit CsvReader(std::istream& in, char separator = ',');
  bool Ambiguous() const { return ambiguous_; }
  // The text begins as UTF-16 does: a byte order mark of UTF-16, or
  // characters whose every other byte is zero. Known once the first record
  // was read.
  bool Utf16() const { return utf16_; }
  char Separator() const { return separator_; }
  // False at the end of the text. A record too long to keep is read to its
  // end and dropped, unless stopWhenTooLong: then the reading stops there
  // and the reader is not to be used again.
  bool Next(CsvRow& row, bool stopWhenTooLong = false);

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  bool Fill();
  int Peek();
  int Bump();
  int Get(bool quoted = false);
  void TakeRun(std::string& field, bool quoted);

  void Detect();

  std::istream& in_;
  char separator_;
  bool ambiguous_ = false;
  bool utf16_ = false;
  std::unique_ptr<char[]> buffer_;  // what was read and not yet taken: [at_, end_)
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::size_t line_ = 1;
  std::size_t width_ = 0;  // the fields of the last record, room for the next
  bool started_ = false;
  std::size_t taken_ = 0;  // bytes of the current record
  bool dropping_ = false;  // the current record is too long: its text is not kept
  bool ended_;  // the end of the text (or a failed read) was met
};

// The refusal of a batch file written in UTF-16.
inline constexpr const char* Utf16FileError =
    "The batch file is written in UTF-16, which korvane-cli does not read: save it as UTF-8 "
    "text (CSV in UTF-8) and give it again.";

// The whole text as records. False, with the reason, for a quote left open
// at the end of the text.
bool ParseCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);

struct BatchRun {
  std::string Error;  // the whole batch refused (unreadable table, bad header, bad --keep)
  std::vector<std::string> Kept;  // the columns carried through, in --keep's order
  std::vector<ResultRow> Rows;
  bool AnyRefused = false;
  // Every row names its tie model: the output has the columns tie_model and
  // tie_theta.
  bool TieColumns = false;
  // The file has a tie_theta column, or the whole batch a range of theta:
  // the output has the columns of a range too (tie_theta_high, point_high).
  bool RangeColumns = false;
};

// How a batch file is written: its separator (0: detected from the
// header), the character of its decimal numbers, and its own names for
// the input columns (Korvane's name, the file's).
struct BatchDialect {
  char Separator = 0;
  char Decimal = '.';
  std::vector<std::pair<std::string, std::string>> Columns;
  // Options given for the whole batch, for the cells a row leaves empty (a
  // column's cell wins): the method, a list of them or all (one row per
  // method, all taking the methods the options given can compute, in the
  // table's order), the level, the sides, the correction where it applies,
  // and each method option for the rows of its method.
  std::string Method = "jeffreys";
  std::optional<std::string> Level;
  std::optional<std::string> Sides;
  bool Cc = false;
  std::array<std::optional<std::string>, MethodOptionCount> Options;
  // The tie model and its theta (for the binomial rows) as given.
  std::optional<std::string> TieModel;
  std::optional<std::string> TieTheta;
};

// Reads --columns's text (successes=above,failures=below): the pairs, or
// the refusal.
std::string ReadColumnMap(const std::string& text,
                          std::vector<std::pair<std::string, std::string>>& columns);

// Reports rows done out of the total while the batch runs (total 0: not
// known, the input being read as it comes).
using BatchProgress = std::function<void(std::size_t done, std::size_t total)>;

// The header names the columns: successes and failures are required;
// ties, level, method, cc, sides, tie_model, tie_theta and the method
// options (nominal_successes, ...) may be left out or left empty for their
// defaults. Columns named in keep
// are carried through to each row's output as they stand; any other column
// refuses the batch. Row N is the line N lines below the header; blank
// lines (nothing but blanks and commas) are counted and give no row.
BatchRun RunBatch(std::string_view csvText, const std::vector<std::string>& keep,
                  const BatchProgress& progress);

// Where a streamed batch goes, in input order: Begin once the header is
// accepted (with the kept columns, whether the rows name their tie
// models, and whether a row's theta may be a range), then each block of rows with the text
// that Format made of each row on the computing threads (appended to an
// empty string whose room is used again for a later row).
struct BatchSink {
  std::function<void(const std::vector<std::string>& kept, bool tieColumns, bool rangeColumns)>
      Begin;
  std::function<void(const ResultRow& row, std::string& text)> Format;  // may be empty
  std::function<void(const std::vector<ResultRow>& rows, const std::vector<std::string>& texts)>
      Rows;
};

// RunBatch over a stream, in bounded memory: rows are read a block at a
// time, computed on `threads` threads and handed to the sink in input order
// before the next block is read. The result holds the error and AnyRefused,
// not the rows. total is the row count for the progress, 0 when unknown.
BatchRun StreamBatch(std::istream& in, const std::vector<std::string>& keep,
                     const BatchSink& sink, const BatchProgress& progress, std::size_t total,
                     unsigned threads, const BatchDialect& dialect = {});

// The rows below the header that a batch would compute (blank lines left
// out), read through once.
std::size_t CountBatchRows(std::istream& in, char separator = ',');

// The names of the input columns, "successes, failures, ...".
std::string InputColumnNames();

}  // namespace korvane::cli
