#include "game/ship.hpp"

#include "app/game.hpp"
#include "audio/sounds.hpp"

#include <algorithm>

namespace {

constexpr float kShipSpeed = 380;   // pixels per second, no inertia
constexpr float kMuzzleHeight = 10; // shots start this far above the ship's centre
constexpr float kShotSpeed = 520;
constexpr float kFireCooldown = 0.35f;

} // namespace

void updateShip(Game& game, float dt) {
  const float step = kShipSpeed * dt;
  // Left first, then right: both held cancel out away from the margins.
  if (game.steering.left) {
    game.playerPos.x = std::max(game.playerPos.x - step, kShipMargin);
  }
  if (game.steering.right) {
    game.playerPos.x = std::min(game.playerPos.x + step, fieldSize(game).x - kShipMargin);
  }
  game.fireCooldown = std::max(game.fireCooldown - dt, 0.0f);
}

void fireShot(Game& game) {
  if (!game.playerAlive || game.fireCooldown > 0) {
    return;
  }
  const sf::Vector2f muzzle{game.playerPos.x, game.playerPos.y - kMuzzleHeight};
  game.shots.push_back(Shot{muzzle, {0, -kShotSpeed}, true, false, kAuroraGreen});
  game.fireCooldown = kFireCooldown;
  playSound(game, SoundId::Shoot);
}

sf::Vector2f shipHome(const Game& game) {
  const sf::Vector2f field = fieldSize(game);
  return {field.x * 0.5f, field.y - kShipLineFromBottom};
}
