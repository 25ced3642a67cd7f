#pragma once

#include <string>

#include "distrib/distrib.hpp"

namespace korvane {

// The message an EArgumentError carries, or "<none>" when nothing is thrown.
template <typename F>
std::string ArgumentMessage(F&& call) {
  try {
    call();
  } catch (const EArgumentError& e) {
    return e.what();
  }
  return "<none>";
}

}  // namespace korvane
