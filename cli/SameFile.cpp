#include "cli/SameFile.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace korvane::cli {

namespace {

bool SameNode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  const bool firstExists = stat(a.c_str(), &first) == 0;
  const bool secondExists = stat(b.c_str(), &second) == 0;
  if (firstExists || secondExists) return firstExists && secondExists && SameNode(first, second);
  std::error_code error;
  const std::filesystem::path one = std::filesystem::weakly_canonical(std::filesystem::absolute(a, error), error);
  if (error) return a == b;
  const std::filesystem::path other = std::filesystem::weakly_canonical(std::filesystem::absolute(b, error), error);
  if (error) return a == b;
  return one == other;
}

bool IsFileOf(const std::string& name, int fd) {
  struct stat open {};
  struct stat named {};
  if (fd < 0 || fstat(fd, &open) != 0 || !S_ISREG(open.st_mode)) return false;
  return stat(name.c_str(), &named) == 0 && SameNode(open, named);
}

std::string BatchIntoItselfError(const std::string& name, int inFd, int outFd) {
  struct stat out {};
  if (outFd < 0 || fstat(outFd, &out) != 0 || !S_ISREG(out.st_mode)) return {};
  struct stat in {};
  const bool piped = name == "-";
  if (piped ? (inFd < 0 || fstat(inFd, &in) != 0) : stat(name.c_str(), &in) != 0) return {};
  if (!SameNode(in, out)) return {};
  return std::string(piped ? "Standard input" : "The batch file \"" + name + "\"") +
         " is the file that standard output writes to: the results would be read back as rows. "
         "Write the results to another file.";
}

std::string PictureOntoInputError(const std::string& option, const std::string& picture,
                                  const std::string& batchName, int inFd, int outFd) {
  const std::string head = option + " would write its picture over ";
  const std::string tail = ": give the picture another name.";
  if (batchName == "-" && IsFileOf(picture, inFd)) return head + "the file standard input reads" + tail;
  if (!batchName.empty() && batchName != "-" && SameFile(picture, batchName))
    return head + "the batch file \"" + batchName + "\", which this command reads" + tail;
  if (IsFileOf(picture, outFd)) return head + "the file that standard output writes to" + tail;
  return {};
}

}  // namespace korvane::cli
