#pragma once

#include "replay/replay.hpp"

#include <string>

struct Simulation;

// The carried-over values of `sim`, taken just before startNewGame.
StartState takeStartState(const Simulation& sim);

// A simulation on the menu holding `start`: startNewGame then makes the recorded game's first state.
Simulation simulationFrom(const StartState& start);

// Empty when every value lies in the range the game itself can leave it in; else why not. A forged
// start (a formation that never steps, a generator...) would otherwise give a head start.
std::string checkStartState(const StartState& start);

// A field size the application can hand the simulation: whole pixels within the limits.
bool fieldSizeAllowed(float width, float height);
