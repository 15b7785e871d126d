#include "game/ship.hpp"

#include "app/game.hpp"

void updateShip(Game&, float) {}
void fireShot(Game&) {}
