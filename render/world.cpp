#include "render/world.hpp"

#include "app/game.hpp"

void drawShields(Game&) {}
void drawEnemies(Game&) {}
void drawMothership(Game&) {}
void drawShots(Game&) {}
void drawPlayerShip(Game&) {}
