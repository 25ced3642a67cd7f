// The hourglass while a command works; the previous cursor comes back when
// the guard goes out of scope, on every path out of the command.
#pragma once

namespace korvane {

class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace korvane
