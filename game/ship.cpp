#include "game/ship.hpp"

#include "game/simulation.hpp"
#include "game/sound_requests.hpp"

#include <algorithm>

namespace {

constexpr float kShipSpeed = 380;   // pixels per second, no inertia
constexpr float kMuzzleHeight = 10; // shots start this far above the ship's centre
constexpr float kShotSpeed = 520;
constexpr float kFireCooldown = 0.35f;

} // namespace

void updateShip(Simulation& sim, float dt) {
  const float step = kShipSpeed * dt;
  // Left first, then right: both held cancel out away from the margins.
  if (sim.steering.left) {
    sim.playerPos.x = std::max(sim.playerPos.x - step, kShipMargin);
  }
  if (sim.steering.right) {
    sim.playerPos.x = std::min(sim.playerPos.x + step, sim.field.x - kShipMargin);
  }
  sim.fireCooldown = std::max(sim.fireCooldown - dt, 0.0f);
}

void fireShot(Simulation& sim) {
  if (!sim.playerAlive || sim.fireCooldown > 0) {
    return;
  }
  const sf::Vector2f muzzle{sim.playerPos.x, sim.playerPos.y - kMuzzleHeight};
  sim.shots.push_back(Shot{muzzle, {0, -kShotSpeed}, true, false, kAuroraGreen});
  sim.fireCooldown = kFireCooldown;
  requestSound(sim.sounds, SoundId::Shoot);
}

sf::Vector2f shipHome(const Simulation& sim) {
  const sf::Vector2f field = sim.field;
  return {field.x * 0.5f, field.y - kShipLineFromBottom};
}
