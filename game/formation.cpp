#include "game/formation.hpp"

#include "app/game.hpp"

bool stepFormation(Game&, float) { return false; }
void updateMothership(Game&, float) {}
void updateEnemyFire(Game&, float, float) {}
