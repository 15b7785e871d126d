#pragma once

#include "game/color.hpp"

#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>

#include <cstdint>

// Geometry shared by the simulation Parts.
inline constexpr int kRows = 5;
inline constexpr int kColumns = 11;
inline constexpr int kEnemyCount = kRows * kColumns;
inline constexpr float kEnemyWidth = 36;
inline constexpr float kEnemyHeight = 24;
inline constexpr float kShipWidth = 48;
inline constexpr float kShipHeight = 20;
inline constexpr float kShotWidth = 6;
inline constexpr float kShotHeight = 12;
inline constexpr float kMothershipWidth = 60;
inline constexpr float kMothershipHeight = 24;
inline constexpr float kMothershipY = 55;
inline constexpr float kWreckFadeSeconds = 0.4f; // a shot-down mothership fades over this

// One slot of the formation; destroyed enemies keep their slot.
struct Enemy {
  sf::Vector2f pos; // top-left corner of the 36 x 24 box
  Rgba color;       // by row; also its shots' and burst's colour
  std::int32_t points = 0;
  bool alive = true;
  std::int32_t row = 0; // 0 (top) to 4 (bottom)
  float animFrame = 0;  // 0 or 1, the pose
};

// A projectile of the player or of an enemy.
struct Shot {
  sf::Vector2f pos; // centre of the 6 x 12 box
  sf::Vector2f vel; // pixels per second
  bool alive = true;
  bool fromEnemy = false;
  Rgba color;
};

// One square of a shield; destroyed blocks keep their slot.
struct ShieldBlock {
  sf::FloatRect rect; // always 8 x 8
  bool alive = true;
};

// One spark of an effect burst.
struct Particle {
  sf::Vector2f pos;
  sf::Vector2f vel; // pixels per second
  Rgba color;
  float life = 0;    // seconds left
  float maxLife = 0; // seconds of life it started with
  float size = 0;    // radius in pixels at creation
};

// Collision of two boxes: a positive overlap in both directions.
inline bool boxesCollide(const sf::FloatRect& a, const sf::FloatRect& b) {
  sf::FloatRect overlap;
  return a.intersects(b, overlap) && overlap.width > 0 && overlap.height > 0;
}
