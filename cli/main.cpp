#include <unistd.h>

#include <iostream>

#include "cli/Cli.hpp"
#include "common/Metrics_Papers.hpp"

int main(int argc, char** argv) {
  korvane::SetProgramTexts();
  return korvane::cli::RunCli(argc, argv,
                              {std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                               STDIN_FILENO, STDOUT_FILENO});
}
