#include "app/loop.hpp"

#include "app/game.hpp"
#include "app/input.hpp"
#include "game/effects.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "render/frame.hpp"

#include <SFML/System/Clock.hpp>

#include <algorithm>
#include <utility>

float waveClearTimer = 0;

namespace {

void beginNextWave(Game& game) {
  waveClearTimer = 0;
  startWave(game);
  // A wave that the timer begins while the player is in another window waits for the player, paused.
  const bool playerAway = game.window.isOpen() && !game.window.hasFocus();
  game.state = playerAway ? GameState::Paused : GameState::Playing;
}

} // namespace

float capFrameTime(sf::Time elapsed) {
  return std::min(static_cast<float>(elapsed.asMicroseconds()) / 1000000.0f, kMaxFrameTime);
}

void handleWaveClearEvent(Game& game, const sf::Event& event) {
  if (event.type == sf::Event::Closed) {
    game.window.close();
    return;
  }
  const bool repeat = noteKeyEvent(game, event);
  if (event.type != sf::Event::KeyPressed || repeat) {
    return;
  }
  if (event.key.code == sf::Keyboard::Space) {
    if (!std::exchange(game.waveLaidOutThisFrame, true)) {
      beginNextWave(game);
    }
  } else if (event.key.code == sf::Keyboard::Escape) {
    waveClearTimer = 0;
    game.state = GameState::Menu;
    game.waveLaidOutThisFrame = false;
  }
}

void runWaveClearStep(Game& game, float dt) {
  game.waveLaidOutThisFrame = false;
  game.animTime += 0.4f * dt;
  updateParticles(game, dt);
  waveClearTimer += dt;
  if (waveClearTimer > kInterludeSeconds) {
    beginNextWave(game);
  }
  // Every queued event is taken by the interlude's rules, even after it ended.
  sf::Event event;
  while (game.window.pollEvent(event)) {
    handleWaveClearEvent(game, event);
  }
}

void runFrame(Game& game, float dt) {
  if (game.state == GameState::WaveClear) {
    runWaveClearStep(game, dt);
  } else {
    handleEvents(game);
    if (game.window.isOpen()) {
      pollSteering(game);
    }
    update(game, dt);
  }
  drawFrame(game);
}

void runMainLoop(Game& game) {
  sf::Clock clock;
  while (game.window.isOpen()) {
    runFrame(game, capFrameTime(clock.restart()));
  }
}
