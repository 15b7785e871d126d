/*
 * Each draw steps the state modulo 2^32 and returns bits 16 to 30; drawUnit uses one draw.
 */
#include "game/random.hpp"

void seedRandom(Random& random, unsigned seed) { random.state = seed; }

int drawRandom(Random& random) {
  random.state = random.state * 1103515245u + 12345u;
  return static_cast<int>((random.state >> 16) & 0x7fffu);
}

float drawUnit(Random& random) { return static_cast<float>(drawRandom(random) / 32767.0); }
