#pragma once

// Scenes for drawing tests, built from records directly so the drawing can be
// checked without the simulation.

#include "app/game.hpp"
#include "game/wave.hpp"

#include <SFML/Graphics/Image.hpp>

#include <cstdint>

// The opening position of a wave in the current field: 55 enemies, four shields, the ship.
inline void layOutTestWave(Game& game) {
  const sf::Vector2f size = fieldSize(game);
  game.enemies.clear();
  const float originX = (size.x - 576) * 0.5f;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const RowKind& kind = kRowKinds[static_cast<std::size_t>(r)];
      game.enemies.push_back(Enemy{{originX + 54.0f * static_cast<float>(c), 120 + 46.0f * static_cast<float>(r)},
                                   kind.color, kind.points, true, r, 0});
    }
  }
  // Shield pattern rows as bit masks, column 0 in the lowest bit.
  constexpr std::uint8_t kPattern[5] = {0x7e, 0xff, 0xff, 0xc3, 0x81};
  game.shields.clear();
  const float gap = (size.x - 256) / 5;
  for (int s = 0; s < 4; ++s) {
    const float left = gap + static_cast<float>(s) * (gap + 64);
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 8; ++c) {
        if ((kPattern[r] >> c) & 1) {
          game.shields.push_back(
              {{left + 8.0f * static_cast<float>(c), size.y - 180 + 8.0f * static_cast<float>(r), 8, 8}, true});
        }
      }
    }
  }
  game.playerPos = {0.5f * size.x, size.y - 60};
  game.playerAlive = true;
}

// True when every channel of `pixel` lies within `tolerance` of `expected`.
inline bool near(sf::Color pixel, sf::Color expected, int tolerance = 6) {
  auto close = [tolerance](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
  return close(pixel.r, expected.r) && close(pixel.g, expected.g) && close(pixel.b, expected.b);
}
