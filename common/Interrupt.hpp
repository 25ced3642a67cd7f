// Stopping one long computation from outside: the engine's long loops call
// PollInterrupt() once per unit of work (a split's tail, a bisection step, a
// root finder's evaluation), and a way in that can be interrupted (the
// Python and R packages) installs a check for the duration of a call.
//
// The check runs only on the thread that installed it, at most once per
// kInterruptInterval of that thread's work, so a binding may take its
// interpreter's lock there or ask its interpreter whether the user pressed
// Ctrl-C. When the check answers yes, the call's stop flag is set and the
// poll throws Interrupted. The flag belongs to the call: the work pool hands
// it to the helpers of every job started on the call's thread, so that a
// helper's poll throws as well, and a second call on another thread is left
// alone. Without an installed check (korvane-cli, the windows) a poll costs
// a countdown of a thread-local counter and nothing else ever happens.
//
// Interrupted is deliberately not a std::exception: the places that turn a
// failure of the engine into a refusal message catch std::exception, and an
// interruption must pass through them to the way in.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace korvane {

// How often, at most, an installed check runs on its thread.
inline constexpr std::chrono::milliseconds kInterruptInterval{50};

// Thrown by PollInterrupt once the call's check asked to stop.
struct Interrupted {};

// The state one call shares with the helpers of its jobs.
struct InterruptToken {
  std::atomic<bool> Stop{false};
};

namespace interrupt_detail {
// Polls left before the next look at the clock and the flag, per thread.
extern thread_local std::uint32_t Countdown;
void Look();
}  // namespace interrupt_detail

// Called from the engine's long loops. Cheap: the clock and the flag are
// looked at once every few hundred calls.
inline void PollInterrupt() {
  if (--interrupt_detail::Countdown == 0) [[unlikely]]
    interrupt_detail::Look();
}

// Installs check (true: stop) on the calling thread for the scope's
// lifetime, with a fresh stop flag. A scope inside another on the same
// thread leaves the outer one in place.
class InterruptScope {
 public:
  using Check = bool (*)();
  explicit InterruptScope(Check check);
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Sets the stop flag: for a binding that learnt of the interruption
  // itself, between elements, so that helpers inside long ones stop too.
  void Stop();

 private:
  bool owner_ = false;
  InterruptToken token_;
};

// The calling thread's token, or null: what a job hands its helpers.
InterruptToken* CurrentInterruptToken();

// Runs with token as the thread's token (a pool worker runs a helper's
// share inside one), the check left uninstalled.
class InterruptTokenScope {
 public:
  explicit InterruptTokenScope(InterruptToken* token);
  ~InterruptTokenScope();
  InterruptTokenScope(const InterruptTokenScope&) = delete;
  InterruptTokenScope& operator=(const InterruptTokenScope&) = delete;

 private:
  InterruptToken* previous_;
};

}  // namespace korvane
