#pragma once

// Simulations for the tests of the simulation alone: no window, no display, no other library.

#include "game/random.hpp"
#include "game/simulation.hpp"

#include <memory>

// A simulation in its start values with its generator seeded.
inline std::unique_ptr<Simulation> makeTestSim(unsigned seed = 12345) {
  auto sim = std::make_unique<Simulation>();
  seedRandom(sim->random, seed);
  return sim;
}

// A field size given in whole pixels, as the application hands it to the simulation.
inline sf::Vector2f fieldOf(sf::Vector2u size) {
  return {static_cast<float>(size.x), static_cast<float>(size.y)};
}
