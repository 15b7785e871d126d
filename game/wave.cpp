#include "game/wave.hpp"

#include "app/game.hpp"

void startWave(Game&) {}

void startNewGame(Game& game) {
  game.lives = 3;
  game.score = 0;
  game.wave = 1;
  startWave(game);
  game.state = GameState::Playing;
}
