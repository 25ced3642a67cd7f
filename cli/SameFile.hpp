// Whether an output of a command would land on one of its inputs, or on
// another of its outputs: files compared by device and inode, so that a
// link or another spelling of the path is the same file.
#pragma once

#include <string>

namespace korvane::cli {

// Two names are one file: both exist and are the same device and inode
// (links followed), or neither exists and they name the same path once
// the folders that do exist are resolved.
bool SameFile(const std::string& a, const std::string& b);

// The name is the regular file behind the descriptor (-1: none).
bool IsFileOf(const std::string& name, int fd);

// A batch whose input is the very file its results are written to (a
// redirection such as >> f.csv) would read its own output back as rows and
// grow without end. The refusal, or empty; only a regular file can be
// that, a terminal serving as both is fine. name "-" is standard input.
std::string BatchIntoItselfError(const std::string& name, int inFd, int outFd);

// A picture (its option, such as --plot, and file name) that would replace
// the batch file the command reads (batchName, "-" for standard input;
// empty: no batch) or the file standard output writes to: the refusal, or
// empty.
std::string PictureOntoInputError(const std::string& option, const std::string& picture,
                                  const std::string& batchName, int inFd, int outFd);

}  // namespace korvane::cli
