/*
 * Lays out a wave for the current field size and wave number. startNewGame resets lives, score and
 * wave and then goes through startWave, which beginNextWave also uses, so both routes get the same
 * layout. startWave takes over a pending random state, empties the old lists, then rebuilds the
 * formation, shields and ship. It leaves state alone, so startNewGame and beginNextWave set it
 * afterwards.
 */
#include "game/wave.hpp"

#include "game/ship.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// Formation: 11 columns 54 apart, 5 rows 46 apart, 10 * 54 + 36 wide.
constexpr float kColumnPitch = 54;
constexpr float kRowPitch = 46;
constexpr float kFormationTop = 120;
// Must change together with kColumnPitch, or the formation is no longer centred.
constexpr float kFormationWidth = 576;

// Difficulty: both intervals shrink per wave down to a floor.
constexpr float kFirstStepInterval = 0.75f;
constexpr float kStepIntervalPerWave = 0.1f;
constexpr float kMinStepInterval = 0.08f;
constexpr float kFirstFireInterval = 1.5f;
constexpr float kFireIntervalPerWave = 0.15f;
constexpr float kMinFireInterval = 0.5f;

// Shields: 64 x 40 shields of 8 x 8 blocks, 180 above the bottom.
constexpr float kBlockSize = 8;
constexpr std::array<std::string_view, 5> kShieldPattern{{
    ".######.",
    "########",
    "########",
    "##....##",
    "#......#",
}};

constexpr float kFirstMothershipDelay = 20;

// Appends without clearing, so startWave empties enemies first. Rows are the outer loop because
// lowestAlive looks up row * kColumns + column. In a field 1280 wide originX is 352, so row 1,
// column 2 stands at x = 460, y = 166.
void layOutFormation(Simulation& sim, float width) {
  const float originX = (width - kFormationWidth) * 0.5f;
  for (int row = 0; row < kRows; ++row) {
    const RowKind& kind = kRowKinds[static_cast<std::size_t>(row)];
    for (int column = 0; column < kColumns; ++column) {
      const sf::Vector2f pos{originX + kColumnPitch * static_cast<float>(column),
                             kFormationTop + kRowPitch * static_cast<float>(row)};
      sim.enemies.push_back(Enemy{pos, kind.color, kind.points, true, row, 0});
    }
  }
}

void setDifficulty(Simulation& sim) {
  const auto k = static_cast<float>(sim.wave - 1);
  sim.formationDir = 1;
  sim.dropPending = false;
  // Wave 4 steps every 0.75 - 0.3 = 0.45 seconds; from wave 8 on both intervals sit at their
  // floors, 0.08 and 0.5.
  sim.stepInterval = std::max(kFirstStepInterval - kStepIntervalPerWave * k, kMinStepInterval);
  sim.enemyFireInterval = std::max(kFirstFireInterval - kFireIntervalPerWave * k, kMinFireInterval);
}

void layOutShields(Simulation& sim, sf::Vector2f field) {
  sim.shields.clear();
  const float top = field.y - kShieldTopFromBottom;
  for (int shield = 0; shield < kShieldCount; ++shield) {
    const float left = shieldLeft(shield, field.x);
    for (std::size_t row = 0; row < kShieldPattern.size(); ++row) {
      for (std::size_t column = 0; column < kShieldPattern[row].size(); ++column) {
        // Gaps in the pattern store nothing, so shields is a flat list without a grid index: 28
        // blocks a shield, 112 in all.
        if (kShieldPattern[row][column] == '#') {
          const sf::FloatRect rect{left + kBlockSize * static_cast<float>(column),
                                   top + kBlockSize * static_cast<float>(row), kBlockSize, kBlockSize};
          sim.shields.push_back(ShieldBlock{rect, true});
        }
      }
    }
  }
}

} // namespace

float shieldLeft(int shield, float width) {
  // Width 1280 gives gaps of (1280 - 256) / 5 = 204.8, so shield 1 starts at 204.8 + 268.8 =
  // 473.6.
  const float gap = (width - kShieldCount * kShieldWidth) / (kShieldCount + 1);
  return gap + static_cast<float>(shield) * (gap + kShieldWidth);
}

void startWave(Simulation& sim) {
  // A state that arrived during a wave changes only the waves laid out after it, so nobody knows
  // their enemy fire before it came.
  if (sim.pendingRandomState != 0) {
    // The exchange zeroes the pending state as it is read, so it seeds one wave and later waves
    // carry on from the same generator.
    seedRandom(sim.random, std::exchange(sim.pendingRandomState, 0u));
  }
  const sf::Vector2f field = sim.field;
  sim.shots.clear();
  sim.particles.clear();
  sim.enemies.clear();
  layOutFormation(sim, field.x);
  setDifficulty(sim);
  layOutShields(sim, field);
  sim.playerPos = shipHome(sim);
  sim.playerAlive = true;
  sim.mothershipActive = false;
  sim.mothershipTimer = kFirstMothershipDelay;
  requestSound(sim.sounds, SoundId::Wave);
}

void startNewGame(Simulation& sim) {
  sim.lives = 3;
  sim.score = 0;
  sim.wave = 1;
  sim.pendingRandomState = 0; // a state belongs to the game it arrived in
  // Needs wave already set to 1, since setDifficulty reads it.
  startWave(sim);
  sim.state = GameState::Playing;
}
