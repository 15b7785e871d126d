#include "game/random.hpp"

#include <cstdint>

namespace {
// A linear congruential generator whose high bits give exactly 15-bit draws,
// the same on every platform.
std::uint32_t state = 1;
} // namespace

void seedRandom(unsigned seed) { state = seed; }

int drawRandom() {
  state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7fffu);
}

float drawUnit() { return static_cast<float>(drawRandom() / 32767.0); }
