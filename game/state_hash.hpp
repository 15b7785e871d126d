#pragma once

#include <cstdint>

struct Simulation;

// A 64-bit hash of every field of the record, floats by their bits and lists with their lengths:
// two simulations with the same hash are, as far as anyone can tell, the same game. Replays keep it
// every few seconds of game time so that a replay that stops matching says where.
std::uint64_t hashSimulation(const Simulation& sim);
