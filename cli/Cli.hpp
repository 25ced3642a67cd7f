// korvane-cli: the command line over the interval engine, the worksheet's
// checks and its report. Everything but process start-up, so that tests run
// a whole command in-process.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "analysis/TieModels.hpp"

#include "common/SafeFiles.hpp"

namespace korvane::cli {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitRefused = 2;          // a refused command or bad usage
inline constexpr int ExitBatchRowsRefused = 3; // a batch ran, some rows were refused

struct Streams {
  std::istream& In;   // a batch read from "-"
  std::ostream& Out;  // results; nothing is written here when the command is refused
  std::ostream& Err;  // messages, and the progress of a long batch
  bool ErrIsTerminal = false;
  // The descriptors behind In and Out, where there are some: a batch file
  // that is also where the results go is refused before it is read.
  int InFd = -1;
  int OutFd = -1;
  // The files the command writes (the pictures) go through these calls.
  FileCalls* Files = nullptr;

  FileCalls& FileSystem() const { return Files != nullptr ? *Files : SystemFileCalls(); }
};

int RunCli(int argc, const char* const* argv, Streams streams);

// The interval's tie model from --tie-model and --tie-theta as given:
// nullopt when neither was given; --tie-theta is read by, and required by,
// binomial. Throws TieModelRefusal with the message.
struct TieModelRefusal {
  std::string Message;
};
std::optional<analysis::IntervalTieModel> ChosenTieModel(bool modelGiven, const std::string& name,
                                                         bool thetaGiven, const std::string& thetaText);

}  // namespace korvane::cli
