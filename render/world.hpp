#pragma once

struct Game;

// The playfield's objects, each drawn from the fields of the Game.
void drawShields(Game& game);
void drawEnemies(Game& game);
void drawMothership(Game& game);
void drawShots(Game& game);
void drawPlayerShip(Game& game);
