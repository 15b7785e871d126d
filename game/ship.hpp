#pragma once

#include <SFML/System/Vector2.hpp>

struct Simulation;

// The ship's line and side range.
inline constexpr float kShipMargin = 24; // half the ship: x stays within [24, W - 24], wholly on the field
inline constexpr float kShipLineFromBottom = 60;

// Moves the ship by the held direction keys and runs down the cooldown.
void updateShip(Simulation& sim, float dt);

// Fires when the ship is in play and the cooldown has run out.
void fireShot(Simulation& sim);

// Where a ship enters play: the middle of its line, 60 above the bottom.
sf::Vector2f shipHome(const Simulation& sim);
