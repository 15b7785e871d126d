#pragma once

#include <string>

struct Simulation;

// Shows `text` as the event message for 2 seconds.
void setMessage(Simulation& sim, std::string text);

// Moves every shot and settles what it hits.
void updateShots(Simulation& sim, float dt);

// Drops the dead shots, keeping the order of the rest.
void removeDeadShots(Simulation& sim);
