#include "server/rate_limit.hpp"

#include <iterator>

namespace {

// Drops every address whose window has passed; at most once per window, so each
// call stays cheap and the table never holds more than two windows' addresses.
void sweep(RateLimiter& limiter, RateClock::time_point now) {
  if (now - limiter.lastSweep < kRateWindow) {
    return;
  }
  limiter.lastSweep = now;
  for (auto it = limiter.windows.begin(); it != limiter.windows.end();) {
    it = now - it->second.start >= kRateWindow ? limiter.windows.erase(it) : std::next(it);
  }
}

} // namespace

bool takeSubmission(RateLimiter& limiter, const std::string& address, RateClock::time_point now) {
  const std::lock_guard lock(limiter.mutex);
  sweep(limiter, now);
  RateWindow& window = limiter.windows[address];
  if (window.accepted == 0 || now - window.start >= kRateWindow) {
    window = {now, 0};
  }
  if (window.accepted >= limiter.perWindow) {
    return false;
  }
  ++window.accepted;
  return true;
}

void returnSubmission(RateLimiter& limiter, const std::string& address) {
  const std::lock_guard lock(limiter.mutex);
  const auto found = limiter.windows.find(address);
  if (found != limiter.windows.end() && found->second.accepted > 0) {
    --found->second.accepted;
  }
}

std::size_t rememberedAddresses(RateLimiter& limiter) {
  const std::lock_guard lock(limiter.mutex);
  return limiter.windows.size();
}
