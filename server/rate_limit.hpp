#pragma once

// Accepted submissions per client address and minute, in fixed one-minute windows.
// Thread-safe; an address is forgotten once its window has passed.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

using RateClock = std::chrono::steady_clock;

inline constexpr RateClock::duration kRateWindow = std::chrono::minutes(1);

struct RateWindow {
  RateClock::time_point start; // when this address's current window began
  int accepted = 0;            // submissions taken in it
};

struct RateLimiter {
  int perWindow = 30; // submissions one address may make per window
  std::mutex mutex;
  std::unordered_map<std::string, RateWindow> windows; // by client address
  RateClock::time_point lastSweep;                     // when passed windows were last dropped
};

// Takes one submission for `address` at `now`; false when its window is full.
bool takeSubmission(RateLimiter& limiter, const std::string& address, RateClock::time_point now);

// Gives back a submission that was taken but not stored.
void returnSubmission(RateLimiter& limiter, const std::string& address);

// Addresses currently remembered.
std::size_t rememberedAddresses(RateLimiter& limiter);
