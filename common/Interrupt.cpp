#include "common/Interrupt.hpp"

namespace korvane {

namespace {

// Polls between looks: a split's tail costs from tens of nanoseconds to a
// few microseconds, so a look comes at least every millisecond or so.
constexpr std::uint32_t kPollsPerLook = 256;

struct ThreadState {
  InterruptToken* Token = nullptr;
  InterruptScope::Check Check = nullptr;  // only on the installing thread
  std::chrono::steady_clock::time_point LastCheck{};
};

thread_local ThreadState state;

}  // namespace

namespace interrupt_detail {

thread_local std::uint32_t Countdown = kPollsPerLook;

void Look() {
  Countdown = kPollsPerLook;
  InterruptToken* token = state.Token;
  if (token == nullptr) return;
  if (token->Stop.load(std::memory_order_relaxed)) throw Interrupted{};
  if (state.Check == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - state.LastCheck < kInterruptInterval) return;
  state.LastCheck = now;
  if (state.Check()) {
    token->Stop.store(true, std::memory_order_relaxed);
    throw Interrupted{};
  }
  // The check may take long (an interpreter's lock): the interval counts
  // from its end.
  state.LastCheck = std::chrono::steady_clock::now();
}

}  // namespace interrupt_detail

InterruptScope::InterruptScope(Check check) {
  if (state.Token != nullptr) return;
  owner_ = true;
  state.Token = &token_;
  state.Check = check;
  state.LastCheck = std::chrono::steady_clock::now();
}

InterruptScope::~InterruptScope() {
  if (!owner_) return;
  state.Token = nullptr;
  state.Check = nullptr;
}

void InterruptScope::Stop() {
  if (state.Token != nullptr) state.Token->Stop.store(true, std::memory_order_relaxed);
}

InterruptToken* CurrentInterruptToken() { return state.Token; }

InterruptTokenScope::InterruptTokenScope(InterruptToken* token) : previous_(state.Token) {
  state.Token = token;
}

InterruptTokenScope::~InterruptTokenScope() { state.Token = previous_; }

}  // namespace korvane
