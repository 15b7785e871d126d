#pragma once

struct Game;

// Moves the ship by the held direction keys and runs down the cooldown.
void updateShip(Game& game, float dt);

// Fires when the ship is in play and the cooldown has run out.
void fireShot(Game& game);
