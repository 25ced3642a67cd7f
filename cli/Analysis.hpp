// korvane-cli's coverage, plan and diff commands: the analysis library on
// the command line, with text, CSV and JSON output and the pictures.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace korvane::cli {

struct Streams;

class AnalysisCommands {
 public:
  AnalysisCommands();
  ~AnalysisCommands();
  AnalysisCommands(const AnalysisCommands&) = delete;
  AnalysisCommands& operator=(const AnalysisCommands&) = delete;

  // Adds the coverage, plan and diff subcommands to app.
  void Declare(CLI::App& app);
  // The chosen subcommand, or nullptr.
  CLI::App* Chosen() const;
  // Runs the chosen one: results go to out, messages and progress to
  // streams.Err. A refusal writes its message, leaves out empty and gives
  // the refusal status.
  int Run(std::ostream& out, const Streams& streams);

  // The help text's part on these commands.
  static std::string HelpText();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvane::cli
