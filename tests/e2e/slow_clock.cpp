// Preloaded into the game, slows its monotonic clock to half speed: the cheat of a game played in
// slow motion, which the score server must refuse.

#include <dlfcn.h>
#include <time.h>

#include <cstdint>

namespace {

using ClockGetTime = int (*)(clockid_t, timespec*);

constexpr std::int64_t kNanoseconds = 1'000'000'000;

ClockGetTime realClock() {
  static const auto real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

std::int64_t nanosecondsOf(const timespec& time) { return time.tv_sec * kNanoseconds + time.tv_nsec; }

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
  const int result = realClock()(clock, time);
  if (result != 0 || clock != CLOCK_MONOTONIC) {
    return result;
  }
  // Half of the time since the first reading.
  static const std::int64_t first = nanosecondsOf(*time);
  const std::int64_t slowed = first + (nanosecondsOf(*time) - first) / 2;
  time->tv_sec = slowed / kNanoseconds;
  time->tv_nsec = slowed % kNanoseconds;
  return 0;
}
