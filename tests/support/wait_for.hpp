#pragma once

#include <chrono>
#include <thread>

// Polls until `condition` holds or `seconds` have passed; the bound only guards against a hang.
template <typename Condition> bool waitFor(Condition condition, double seconds = 30) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
