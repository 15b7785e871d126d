#include "game/collisions.hpp"

#include "app/game.hpp"

void setMessage(Game& game, std::string text) {
  game.message = std::move(text);
  game.messageTimer = 2.0f;
}
void updateShots(Game&, float) {}
void removeDeadShots(Game&) {}
void updateRespawn(Game&, float) {}
void clearWave(Game&) {}
void endGame(Game&) {}
