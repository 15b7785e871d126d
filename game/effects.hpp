#pragma once

#include "game/color.hpp"

#include <SFML/System/Vector2.hpp>

struct Simulation;

// Appends `count` particles flying out from `centre` in every direction.
void spawnBurst(Simulation& sim, sf::Vector2f centre, Rgba color, int count);

// Moves, slows and expires the particles, keeping the survivors' order.
void updateParticles(Simulation& sim, float dt);
