#include "game/wave.hpp"

#include "app/game.hpp"
#include "audio/sounds.hpp"
#include "game/ship.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Formation: 11 columns 54 apart, 5 rows 46 apart, 10 * 54 + 36 wide.
constexpr float kColumnPitch = 54;
constexpr float kRowPitch = 46;
constexpr float kFormationTop = 120;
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

void layOutFormation(Game& game, float width) {
  const float originX = (width - kFormationWidth) * 0.5f;
  for (int row = 0; row < kRows; ++row) {
    const RowKind& kind = kRowKinds[static_cast<std::size_t>(row)];
    for (int column = 0; column < kColumns; ++column) {
      const sf::Vector2f pos{originX + kColumnPitch * static_cast<float>(column),
                             kFormationTop + kRowPitch * static_cast<float>(row)};
      game.enemies.push_back(Enemy{pos, kind.color, kind.points, true, row, 0});
    }
  }
}

void setDifficulty(Game& game) {
  const auto k = static_cast<float>(game.wave - 1);
  game.formationDir = 1;
  game.dropPending = false;
  game.stepInterval = std::max(kFirstStepInterval - kStepIntervalPerWave * k, kMinStepInterval);
  game.enemyFireInterval = std::max(kFirstFireInterval - kFireIntervalPerWave * k, kMinFireInterval);
}

void layOutShields(Game& game, sf::Vector2f field) {
  game.shields.clear();
  const float top = field.y - kShieldTopFromBottom;
  for (int shield = 0; shield < kShieldCount; ++shield) {
    const float left = shieldLeft(shield, field.x);
    for (std::size_t row = 0; row < kShieldPattern.size(); ++row) {
      for (std::size_t column = 0; column < kShieldPattern[row].size(); ++column) {
        if (kShieldPattern[row][column] == '#') {
          const sf::FloatRect rect{left + kBlockSize * static_cast<float>(column),
                                   top + kBlockSize * static_cast<float>(row), kBlockSize, kBlockSize};
          game.shields.push_back(ShieldBlock{rect, true});
        }
      }
    }
  }
}

} // namespace

float shieldLeft(int shield, float width) {
  const float gap = (width - kShieldCount * kShieldWidth) / (kShieldCount + 1);
  return gap + static_cast<float>(shield) * (gap + kShieldWidth);
}

void startWave(Game& game) {
  const sf::Vector2f field = fieldSize(game);
  game.shots.clear();
  game.particles.clear();
  game.enemies.clear();
  layOutFormation(game, field.x);
  setDifficulty(game);
  layOutShields(game, field);
  game.playerPos = shipHome(game);
  game.playerAlive = true;
  game.mothershipActive = false;
  game.mothershipTimer = kFirstMothershipDelay;
  playSound(game, SoundId::Wave);
}

void startNewGame(Game& game) {
  game.lives = 3;
  game.score = 0;
  game.wave = 1;
  startWave(game);
  game.state = GameState::Playing;
}
