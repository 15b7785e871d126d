#pragma once

#include <SFML/System/Vector2.hpp>

struct Game;

// Moves the ship by the held direction keys and runs down the cooldown.
void updateShip(Game& game, float dt);

// Fires when the ship is in play and the cooldown has run out.
void fireShot(Game& game);

// Where a ship enters play: the middle of its line, 60 above the bottom.
sf::Vector2f shipHome(const Game& game);
