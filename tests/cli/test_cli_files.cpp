// What korvane-cli writes and reads, when things go wrong: pictures that
// cannot be written leave the old file (or the pipe, or the device) as it
// was; a batch does not read its own output, stays in bounded memory
// whatever its rows hold, and stops at the first failed write; texts from
// the input are shown, not obeyed. Run in-process, the file calls through a
// seam where the failure is a full disk or a failed close.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/Cli.hpp"
#include "tests/common/FailingFileCalls.hpp"
#include "tests/common/TempDirectory.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct CliRun {
  int Status = 0;
  std::string Out, Err;
};

struct Run {
  std::istream* In = nullptr;
  std::ostream* Out = nullptr;
  int InFd = -1;
  int OutFd = -1;
  FileCalls* Files = nullptr;
};

CliRun Cli(const std::vector<std::string>& args, Run with = {}) {
  std::vector<std::string> words{"korvane-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::istringstream noInput;
  std::ostringstream out, err;
  cli::Streams streams{with.In ? *with.In : noInput, with.Out ? *with.Out : out, err, false,
                       with.InFd, with.OutFd, with.Files};
  CliRun run;
  run.Status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), streams);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

// Every entry of a folder but the ones named: a temporary file left behind.
std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
  }
  return left;
}

// The three doors that write a picture, each aimed at a file name.
std::vector<std::vector<std::string>> PlotCommands(const std::string& file) {
  return {
      {"-s", "12", "-f", "30", "-t", "6", "--plot", file},
      {"coverage", "-m", "wald", "-n", "8", "--p", "0.2,0.5", "--plot", file},
      {"coverage", "-m", "wald", "-n", "8", "--p", "0.2,0.5", "--width-plot", file},
  };
}

// A full disk at the first write, or a close that fails: the command is
// refused with the system's reason, and the old picture stays byte for
// byte with no temporary file beside it.
TEST(PlotFiles, AFailedWriteOrCloseLeavesTheOldFileAsItWas) {
  const struct {
    testing::Call call;
    int error;
    const char* reason;
  } failures[] = {
      {testing::Call::Write, ENOSPC, "No space left on device"},
      {testing::Call::Fsync, EIO, "Input/output error"},
      {testing::Call::Close, EDQUOT, "Disk quota exceeded"},
  };
  testing::TempDirectory dir;
  const std::string old = "my figure, drawn by hand\n";
  for (const auto& failure : failures) {
    for (const char* name : {"fig.svg", "fig.png"}) {
      const fs::path file = dir.Path() / name;
      std::ofstream(file, std::ios::binary) << old;
      for (const std::vector<std::string>& command : PlotCommands(file.string())) {
        SCOPED_TRACE(command[0] + " " + command.back() + " " + failure.reason);
        testing::FailingCalls calls(failure.call, failure.error);
        const CliRun run = Cli(command, {.Files = &calls});
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "Cannot write the plot file \"" + file.string() + "\": " + failure.reason + ".\n");
        EXPECT_EQ(testing::ReadWholeFile(file), old);
        EXPECT_EQ(Leftovers(dir.Path(), {"fig.svg", "fig.png"}), std::vector<std::string>{});
      }
    }
  }
}

// A named pipe, or a link to one, where the picture would go is not
// replaced: the message is the one Save Output gives, and the pipe stays.
TEST(PlotFiles, APipeOrALinkToOneIsRefusedAndStays) {
  testing::TempDirectory dir;
  const fs::path pipe = dir.Path() / "pipe.svg";
  const fs::path link = dir.Path() / "link.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, link);
  for (const fs::path& target : {pipe, link}) {
    for (const std::vector<std::string>& command : PlotCommands(target.string())) {
      SCOPED_TRACE(command[0] + " " + target.string());
      const CliRun run = Cli(command);
      EXPECT_EQ(run.Status, 2);
      EXPECT_EQ(run.Out, "");
      EXPECT_EQ(run.Err, "Cannot write the plot file \"" + target.string() +
                             "\": Is a named pipe, not a regular file.\n");
      EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
      EXPECT_EQ(Leftovers(dir.Path(), {"pipe.svg", "link.png"}), std::vector<std::string>{});
    }
  }
  // The same commands write a regular file there once the pipe is gone.
  fs::remove(pipe);
  EXPECT_EQ(Cli(PlotCommands(pipe.string())[0]).Status, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pipe)));
}

// `--batch f.csv >> f.csv`, and `--batch - < f.csv >> f.csv`: the input is
// the file the results go to. Refused before anything is read or written;
// another file as the output runs.
TEST(BatchFiles, AnInputThatIsTheOutputFileIsRefused) {
  testing::TempDirectory dir;
  const fs::path table = dir.Path() / "f.csv";
  const fs::path other = dir.Path() / "g.csv";
  const std::string text = "successes,failures\n1,2\n3,4\n";
  std::ofstream(table, std::ios::binary) << text;
  std::ofstream(other, std::ios::binary) << "";
  const int appended = open(table.c_str(), O_WRONLY | O_APPEND);
  const int elsewhere = open(other.c_str(), O_WRONLY | O_APPEND);
  const int reading = open(table.c_str(), O_RDONLY);
  ASSERT_GE(appended, 0);
  ASSERT_GE(elsewhere, 0);
  ASSERT_GE(reading, 0);

  const CliRun named = Cli({"--batch", table.string()}, {.OutFd = appended});
  EXPECT_EQ(named.Status, 2);
  EXPECT_EQ(named.Out, "");
  EXPECT_EQ(named.Err, "The batch file \"" + table.string() +
                           "\" is the file that standard output writes to: the results would be "
                           "read back as rows. Write the results to another file.\n");
  std::istringstream piped(text);
  const CliRun fromInput = Cli({"--batch", "-"}, {.In = &piped, .InFd = reading, .OutFd = appended});
  EXPECT_EQ(fromInput.Status, 2);
  EXPECT_EQ(fromInput.Err.rfind("Standard input is the file that standard output writes to", 0), 0u)
      << fromInput.Err;
  EXPECT_EQ(piped.tellg(), 0);  // not read
  EXPECT_EQ(testing::ReadWholeFile(table), text);

  const CliRun apart = Cli({"--batch", table.string()}, {.OutFd = elsewhere});
  EXPECT_EQ(apart.Status, 0) << apart.Err;
  EXPECT_EQ(std::count(apart.Out.begin(), apart.Out.end(), '\n'), 3);
  for (const int fd : {appended, elsewhere, reading}) close(fd);
}

// A stream of one byte without end, as /dev/zero is.
class EndlessBuffer : public std::streambuf {
 public:
  explicit EndlessBuffer(char byte) : chunk_(1 << 16, byte) {}

 protected:
  int_type underflow() override {
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string chunk_;
};

// A header without end (/dev/zero, a file without line ends) ends the batch
// with a message that quotes only its opening, control characters made
// visible; a header past the limit of fields likewise.
TEST(BatchLimits, AHeaderTooLongRefusesTheBatchWithItsOpening) {
  EndlessBuffer zeros('\0');
  std::istream endless(&zeros);
  const CliRun zero = Cli({"--batch", "-"}, {.In = &endless});
  EXPECT_EQ(zero.Status, 2);
  EXPECT_EQ(zero.Out, "");
  std::string opening;
  for (int i = 0; i < 10; ++i) opening += "\\x00";
  EXPECT_EQ(zero.Err, "The batch file's header row is longer than 1 MiB (1048576 bytes), the most a "
                      "record of a batch may hold; it begins \"" + opening +
                      "...\". The batch is refused.\n");

  std::string wide = "successes,failures";
  for (int i = 0; i < 5000; ++i) wide += ",c" + std::to_string(i);
  std::istringstream many(wide + "\n1,2\n");
  const CliRun fields = Cli({"--batch", "-"}, {.In = &many});
  EXPECT_EQ(fields.Status, 2);
  EXPECT_EQ(fields.Err, "The batch file's header row has more than 4096 fields, the most a record of "
                        "a batch may hold; it begins \"" + wide.substr(0, 40) + "...\". "
                        "The batch is refused.\n");
}

// A row past the limits, quoted or not, is refused alone: the rows after it
// are computed and keep their numbers.
TEST(BatchLimits, ARowTooLongIsRefusedAndTheNextOnesComputed) {
  const std::string cell(std::size_t{2} << 20, 'x');
  const std::string longer = "This row is longer than 1 MiB (1048576 bytes), the most a record of a "
                             "batch may hold; it begins \"1,2," + std::string(36, 'x') + "...\".";
  const struct {
    std::string row;
    std::string message;
  } cases[] = {
      {"1,2," + cell, longer},
      {"1,2,\"" + cell + "\n" + cell + "\"", longer},
      {"1,2,a" + std::string(5000, ','), "This row has more than 4096 fields, the most a record of a "
                                          "batch may hold; it begins \"1,2,a" + std::string(35, ',') +
                                              "...\"."},
  };
  // A message as a CSV cell: it holds commas and quotes.
  const auto quoted = [](const std::string& text) {
    std::string cell = "\"";
    for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
  };
  for (const auto& c : cases) {
    std::istringstream table("successes,failures,note\n3,4,x\n" + c.row + "\n5,6,y\n");
    const CliRun run = Cli({"--batch", "-", "--keep", "note"}, {.In = &table});
    EXPECT_EQ(run.Status, 3);
    std::istringstream lines(run.Out);
    std::string header, first, refused, last, more;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, refused);
    std::getline(lines, last);
    EXPECT_FALSE(std::getline(lines, more)) << more;
    EXPECT_EQ(first.rfind("1,x,jeffreys,3,3,4,0,", 0), 0u) << first;
    // Row 2 shows no cells of its own: the method by default, then the message.
    EXPECT_EQ(refused, "2,,jeffreys,3" + std::string(17, ',') + quoted(c.message) + ",");
    // Two physical lines for the quoted break: the next row is 4 then.
    const std::string next = c.row.find('\n') != std::string::npos ? "4" : "3";
    EXPECT_EQ(last.rfind(next + ",y,jeffreys,3,5,6,0,", 0), 0u) << last;
  }
}

// Counts what was taken from a text.
class CountingBuffer : public std::streambuf {
 public:
  explicit CountingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  std::size_t Taken() const { return static_cast<std::size_t>(gptr() - eback()); }

 private:
  std::string text_;
};

// Takes limit bytes, then fails every write, as /dev/full does.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(std::size_t limit) : limit_(limit) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    if (written_ + static_cast<std::size_t>(n) > limit_) return 0;
    written_ += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return xsputn(nullptr, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t limit_;
  std::size_t written_ = 0;
};

// The first failed write of the results ends the batch: status 2, a
// message, and the rest of the input is not read.
TEST(BatchLimits, TheFirstFailedWriteEndsTheBatch) {
  std::string text = "successes,failures\n";
  for (int i = 0; i < 60000; ++i) text += std::to_string(i % 50) + ",7\n";
  CountingBuffer counting(text);
  std::istream in(&counting);
  FullBuffer full(4096);
  std::ostream out(&full);
  const CliRun run = Cli({"--batch", "-"}, {.In = &in, .Out = &out});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err, "The results could not be written to standard output.\n");
  EXPECT_LT(counting.Taken(), text.size() / 2);
}

// diff --batch as the interval batch: its rows go out as they are
// computed, the first failed write ends it with the rest of the input
// unread, and its own output file as its input is refused before anything
// is read.
TEST(BatchLimits, DiffStreamsStopsAtTheFirstFailedWriteAndRefusesItsOwnOutput) {
  std::string text = "successes1,failures1,successes2,failures2\n";
  for (int i = 0; i < 60000; ++i) text += std::to_string(i % 50) + ",7,3,9\n";
  CountingBuffer counting(text);
  std::istream in(&counting);
  FullBuffer full(4096);
  std::ostream out(&full);
  const CliRun run = Cli({"diff", "--batch", "-", "-m", "wilson"}, {.In = &in, .Out = &out});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Err, "The results could not be written to standard output.\n");
  EXPECT_LT(counting.Taken(), text.size() / 2);

  testing::TempDirectory dir;
  const fs::path table = dir.Path() / "pairs.csv";
  const std::string pairs = "successes1,failures1,successes2,failures2\n5,3,4,4\n";
  std::ofstream(table, std::ios::binary) << pairs;
  const int appended = open(table.c_str(), O_WRONLY | O_APPEND);
  const int reading = open(table.c_str(), O_RDONLY);
  ASSERT_GE(appended, 0);
  ASSERT_GE(reading, 0);
  const CliRun named = Cli({"diff", "--batch", table.string(), "-m", "wilson"}, {.OutFd = appended});
  EXPECT_EQ(named.Status, 2);
  EXPECT_EQ(named.Out, "");
  EXPECT_EQ(named.Err, "The batch file \"" + table.string() +
                           "\" is the file that standard output writes to: the results would be "
                           "read back as rows. Write the results to another file.\n");
  std::istringstream piped(pairs);
  const CliRun fromInput = Cli({"diff", "--batch", "-", "-m", "wilson"},
                               {.In = &piped, .InFd = reading, .OutFd = appended});
  EXPECT_EQ(fromInput.Status, 2);
  EXPECT_EQ(fromInput.Err.rfind("Standard input is the file that standard output writes to", 0), 0u)
      << fromInput.Err;
  EXPECT_EQ(testing::ReadWholeFile(table), pairs);
  // Written elsewhere, the rows come out.
  const CliRun apart = Cli({"diff", "--batch", table.string(), "-m", "wilson"});
  EXPECT_EQ(apart.Status, 0) << apart.Err;
  EXPECT_EQ(std::count(apart.Out.begin(), apart.Out.end(), '\n'), 2);
  for (const int fd : {appended, reading}) close(fd);
}

// No picture replaces an input of its command or another of its outputs:
// the batch file (named, through a link, or as standard input), the other
// picture of coverage (under another spelling too), or the file standard
// output writes to. Refused before anything is computed; the file keeps
// its bytes.
TEST(PlotFiles, APictureOntoAnInputOrAnotherOutputIsRefusedAndTheFileStays) {
  testing::TempDirectory dir;
  const fs::path data = dir.Path() / "data.svg";
  const fs::path link = dir.Path() / "link.svg";
  const fs::path same = dir.Path() / "same.svg";
  const std::string table = "successes,failures\n5,3\n12,30\n";
  std::ofstream(data, std::ios::binary) << table;
  std::ofstream(same, std::ios::binary) << "old";
  fs::create_symlink(data, link);
  const std::string over = "--plot would write its picture over ";
  const std::string rename = ": give the picture another name.\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--batch", data.string(), "--plot", data.string()},
       over + "the batch file \"" + data.string() + "\", which this command reads" + rename},
      {{"--batch", link.string(), "--plot", data.string()},
       over + "the batch file \"" + link.string() + "\", which this command reads" + rename},
      {{"--batch", data.string(), "--plot", link.string()},
       over + "the batch file \"" + data.string() + "\", which this command reads" + rename},
      {{"coverage", "-m", "wald", "-n", "8", "--p", "0.2,0.5", "--plot", same.string(), "--width-plot",
        same.string()},
       "--plot and --width-plot name the same file \"" + same.string() + "\": give each picture its own name.\n"},
      {{"coverage", "-m", "wald", "-n", "8", "--p", "0.2,0.5", "--plot", same.string(), "--width-plot",
        (dir.Path() / "." / "same.svg").string()},
       "--plot and --width-plot name the same file \"" + (dir.Path() / "." / "same.svg").string() +
           "\": give each picture its own name.\n"},
      {{"coverage", "-m", "wald", "-n", "8", "--p", "0.2,0.5", "--plot", (dir.Path() / "new.svg").string(),
        "--width-plot", (dir.Path() / "." / "new.svg").string()},
       "--plot and --width-plot name the same file \"" + (dir.Path() / "." / "new.svg").string() +
           "\": give each picture its own name.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, c.message);
    EXPECT_EQ(testing::ReadWholeFile(data), table);
    EXPECT_EQ(testing::ReadWholeFile(same), "old");
    EXPECT_FALSE(fs::exists(dir.Path() / "new.svg"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }

  // Standard input read from the picture's file, and standard output
  // writing to it.
  const int reading = open(data.c_str(), O_RDONLY);
  const int appended = open(same.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(reading, 0);
  ASSERT_GE(appended, 0);
  std::istringstream piped(table);
  const CliRun input = Cli({"--batch", "-", "--plot", data.string()}, {.In = &piped, .InFd = reading});
  EXPECT_EQ(input.Status, 2);
  EXPECT_EQ(input.Err, over + "the file standard input reads" + rename);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-s", "12", "-f", "30", "--plot", same.string()},
        std::vector<std::string>{"--batch", data.string(), "--plot", same.string()},
        std::vector<std::string>{"coverage", "-m", "wald", "-n", "8", "--p", "0.5", "--width-plot", same.string()}}) {
    const CliRun output = Cli(args, {.OutFd = appended});
    EXPECT_EQ(output.Status, 2) << args.back();
    const std::string option = args[0] == "coverage" ? "--width-plot" : "--plot";
    EXPECT_EQ(output.Err, option + " would write its picture over the file that standard output writes to" + rename);
  }
  EXPECT_EQ(testing::ReadWholeFile(data), table);
  EXPECT_EQ(testing::ReadWholeFile(same), "old");
  for (const int fd : {reading, appended}) close(fd);

  // Pictures of their own are written.
  const CliRun apart = Cli({"--batch", data.string(), "--plot", (dir.Path() / "forest.svg").string()});
  EXPECT_EQ(apart.Status, 0) << apart.Err;
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "forest.svg"));
}

// coverage and plan read and refuse a level as the interval form does, in
// its words: a level that reads as 1, and one that reads as 0.5 for a
// one-sided bound.
TEST(Levels, CoverageAndPlanRefuseWhatTheIntervalFormRefuses) {
  const struct {
    std::string level;
    std::string sides;
  } cases[] = {
      {"0.999999999999999999", "two"},
      {"0.500000000000000001", "lower"},
      {"1.5", "two"},
      {"abc", "two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + " " + c.sides);
    const CliRun interval = Cli({"-s", "3", "-f", "4", "-l", c.level, "--sides", c.sides});
    ASSERT_EQ(interval.Status, 2);
    ASSERT_FALSE(interval.Err.empty());
    const CliRun coverage =
        Cli({"coverage", "-m", "wald", "-n", "10", "--p", "0.5", "-l", c.level, "--sides", c.sides});
    EXPECT_EQ(coverage.Status, 2);
    EXPECT_EQ(coverage.Out, "");
    EXPECT_EQ(coverage.Err, interval.Err);
    const CliRun plan = Cli({"plan", "-m", "wald", "--width", "0.2", "--proportion", "0.5", "-l",
                             c.level, "--sides", c.sides});
    EXPECT_EQ(plan.Status, 2);
    EXPECT_EQ(plan.Err, interval.Err);
  }
  // What the interval form accepts, coverage takes with the same label as before.
  const CliRun near = Cli({"coverage", "-m", "wald", "-n", "10", "--p", "0.5", "-l", "0.9999999999999999"});
  EXPECT_EQ(near.Status, 0) << near.Err;
  EXPECT_EQ(near.Out.rfind("Coverage, n = 10, level 0.9999999999999999,", 0), 0u) << near.Out;
}

// Control characters from the input are shown as \xHH in messages and in
// the cells given back, never passed through raw; a count too large for a
// double's whole numbers is echoed as typed; a lone carriage return inside
// quotes does not move the row numbers.
TEST(InputTexts, AreShownNotObeyed) {
  const CliRun escape = Cli({"-s", "3\x1b[2J", "-f", "4"});
  EXPECT_EQ(escape.Status, 2);
  EXPECT_EQ(escape.Err, "INPUT ERROR\n(  Number of successes :  3\\x1B[2J  )\n\nEnter numeric data only.\n");

  std::istringstream table("successes,failures,note\n1,\"2\x07\n\",a\n3,4,\"b\rc\"\n5,6,d\n");
  const CliRun batch = Cli({"--batch", "-", "--keep", "note"}, {.In = &table});
  EXPECT_EQ(batch.Status, 3);
  EXPECT_EQ(batch.Out.find('\x07'), std::string::npos);
  EXPECT_EQ(batch.Out.find('\x1b'), std::string::npos);
  EXPECT_NE(batch.Out.find("\n1,a,jeffreys,3,1,2\\x07\\x0A,"), std::string::npos) << batch.Out;
  EXPECT_NE(batch.Out.find(":  2\\x07\\x0A  ) Enter numeric data only."), std::string::npos) << batch.Out;
  // The first row spans two lines; the lone carriage return is text.
  EXPECT_NE(batch.Out.find("\n3,\"b\rc\",jeffreys,3,3,4,"), std::string::npos) << batch.Out;
  EXPECT_NE(batch.Out.find("\n4,d,jeffreys,3,5,6,"), std::string::npos) << batch.Out;

  for (const char* typed : {"9223372036854775807", "18446744073709551616"}) {
    const CliRun big = Cli({"-s", typed, "-f", "2"});
    EXPECT_EQ(big.Status, 2);
    EXPECT_EQ(big.Err, "INPUT ERROR\n(  Number of successes :  " + std::string(typed) +
                           "  )\nValue must be a positive integer or zero.\n");
  }
  // Below 2^53 the worksheet's echo of the value read stands.
  EXPECT_EQ(Cli({"-s", "-3", "-f", "2"}).Err,
            "INPUT ERROR\n(  Number of successes :  -3.000  )\nValue must be a positive integer or zero.\n");
}

}  // namespace
}  // namespace korvane
