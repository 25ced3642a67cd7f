// korvane-cli test: the p-value of p = p0 whose inversion is the interval,
// for one method and one case, under the interval's tie model.
#pragma once

#include <memory>
#include <ostream>

#include <CLI/CLI.hpp>

namespace korvane::cli {

struct Streams;

class TestCommand {
 public:
  TestCommand();
  ~TestCommand();
  TestCommand(const TestCommand&) = delete;
  TestCommand& operator=(const TestCommand&) = delete;

  // Adds the test subcommand to app.
  void Declare(CLI::App& app);
  bool Chosen() const;
  CLI::App* App() const;
  // Results go to out; a refusal writes its message to streams.Err, leaves
  // out empty and gives the refusal status.
  int Run(std::ostream& out, const Streams& streams);

  static const char* HelpLine();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvane::cli
