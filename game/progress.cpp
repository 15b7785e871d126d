/*
 * Settles what follows a lost ship, a cleared formation or a scored hit by writing state and score
 * fields that update reads again before its frame ends.
 */
#include "game/progress.hpp"

#include "game/effects.hpp"
#include "game/ship.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"

#include <algorithm>
#include <limits>

namespace {

constexpr int kWaveBurst = 80; // particles from the middle of the field

} // namespace

void updateRespawn(Simulation& sim, float dt) {
  sim.respawnTimer -= dt;
  if (sim.respawnTimer > 0) {
    return;
  }
  if (sim.lives > 0) {
    sim.playerPos = shipHome(sim);
    sim.playerAlive = true;
  } else {
    endGame(sim);
  }
}

void clearWave(Simulation& sim) {
  const sf::Vector2f field = sim.field;
  // Raised before the interlude, so that startWave later takes the difficulty from the new number.
  sim.wave += 1;
  requestSound(sim.sounds, SoundId::Wave);
  spawnBurst(sim, {field.x * 0.5f, field.y * 0.5f}, kAuroraGreen, kWaveBurst);
  sim.state = GameState::WaveClear;
}

void endGame(Simulation& sim) {
  sim.bestScore = std::max(sim.bestScore, sim.score);
  sim.state = GameState::GameOver;
}

void addPoints(Simulation& sim, std::int32_t points) {
  constexpr std::int64_t kMaxScore = std::numeric_limits<std::int32_t>::max();
  // Summed in 64 bits: 2147483600 + 100 gives 2147483700, which the cap brings down to 2147483647
  // before the narrowing cast.
  const std::int64_t sum = std::int64_t{sim.score} + points;
  sim.score = static_cast<std::int32_t>(std::min(sum, kMaxScore));
}
