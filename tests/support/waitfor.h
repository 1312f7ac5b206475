// Waiting in tests for what another thread does: a condition polled until
// it holds or a deadline passes, never a fixed sleep. The deadline is far
// beyond any correct run (sanitizer builds on a busy machine included); it
// only turns a fault that would hang the run into a failure.
#pragma once

#include <chrono>
#include <thread>

inline constexpr std::chrono::milliseconds kWaitDeadline{10000};

// True as soon as pred() holds; false when it still does not at the deadline.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds deadline = kWaitDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}
