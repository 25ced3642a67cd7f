// korvane-cli run in-process on its words, with standard input given as a
// text: the exit status and what it wrote to standard output and error.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.hpp"

namespace korvane::testing {

struct CliRun {
  int Status = 0;
  std::string Out, Err;
};

// terminal: whether standard error is taken for a terminal (the progress
// line is shown only there).
inline CliRun RunCliOn(const std::vector<std::string>& args, const std::string& input = "",
                       bool terminal = false) {
  std::vector<std::string> words{"korvane-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  CliRun run;
  run.Status = cli::RunCli(static_cast<int>(argv.size()), argv.data(), {in, out, err, terminal});
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

}  // namespace korvane::testing
