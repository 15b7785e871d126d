/*
 * Draws the simulation's shields, enemies, mothership, shots and player ship as simple shapes,
 * reading their state afresh on each call and keeping none of its own. Dead objects are skipped,
 * except that the mothership's wreck is drawn while its fade time lasts. The ship goes through
 * drawShip, which takes a bare draw list, a position and a time and so needs no Game.
 */
#include "render/world.hpp"

#include "app/game.hpp"
#include "render/palette.hpp"
#include "render/shapes.hpp"
#include "render/text.hpp"

#include <cmath>
#include <string>

namespace {

// Alpha scaled by the wreck's strength, truncated toward zero.
sf::Uint8 scaledAlpha(float alpha, float strength) { return static_cast<sf::Uint8>(alpha * strength); }

// `pos` is the top-left corner of a 36 by 24 body. The stretched pose has an opaque outline,
// larger eyes and legs set 4 pixels lower.
void drawEnemy(Game& game, const Enemy& enemy) {
  const auto [x, y] = enemy.pos;
  const sf::Color c = toColor(enemy.color);
  const bool stretched = enemy.animFrame >= 1;
  // The origin is half the size and the position is the body's centre, so the glow reaches 4
  // pixels past each edge.
  drawRectangle(game, {44, 32}, {22, 16}, {x + 18, y + 12}, withAlpha(c, 20), Blend::Add);
  setOutline(drawRectangle(game, {36, 24}, {0, 0}, {x, y}, darkened(c, 220)), 1.5f,
             withAlpha(c, stretched ? 255 : 160));
  const float eyeRadius = stretched ? 3.5f : 2.5f;
  // These are 28% and 72% of the body's width, 7.92 pixels either side of its middle.
  for (const float eyeX : {x + 10.08f, x + 25.92f}) {
    drawCircle(game, eyeRadius, {eyeX, y + 7.2f}, c, Blend::Add);
  }
  const float legTop = y + 18 + (stretched ? 4.0f : 0.0f);
  for (int k = 0; k < 3; ++k) {
    // The legs' left edges fall at 20%, 50% and 80% of the width: 7.2, 18 and 28.8.
    const float legX = x + (0.2f + 0.3f * static_cast<float>(k)) * 36;
    drawRectangle(game, {2, 6}, {0, 0}, {legX, legTop}, withAlpha(c, 200));
  }
}

// `strength` must stay within 0 to 1, as the scaled alphas have to fit a byte. At 0.5 the hull's
// outline alpha of 255 becomes 127.
void drawMothershipBody(Game& game, sf::Vector2f pos, float strength) {
  drawCircle(game, 40, pos, sf::Color(240, 160, 48, scaledAlpha(20, strength)), Blend::Add);

  // The hull's origin sits above its centre, so the flattened ellipse hangs below pos.
  Primitive& hull = drawCircle(game, 28, pos, sf::Color(40, 30, 10, scaledAlpha(200, strength)));
  // The origin is in unscaled units: with the height halved, the 56-pixel circle runs from 7 above
  // pos to 21 below it.
  hull.origin = {28, 14};
  hull.scale = {1, 0.5f};
  setOutline(hull, 2, sf::Color(240, 160, 48, scaledAlpha(255, strength)));

  setOutline(drawCircle(game, 12, {pos.x, pos.y - 10}, sf::Color(60, 50, 20, scaledAlpha(180, strength))),
             1.5f, sf::Color(240, 160, 48, scaledAlpha(200, strength)));
}

} // namespace

void drawShields(Game& game) {
  for (const ShieldBlock& block : game.sim.shields) {
    if (!block.alive) {
      continue;
    }
    // One pixel short of the cell, so neighbouring outlines share a seam.
    setOutline(drawRectangle(game, {block.rect.width - 1, block.rect.height - 1}, {0, 0},
                             {block.rect.left, block.rect.top}, sf::Color(10, 80, 50, 220)),
               1, sf::Color(29, 158, 117, 160));
  }
}

void drawEnemies(Game& game) {
  for (const Enemy& enemy : game.sim.enemies) {
    if (enemy.alive) {
      drawEnemy(game, enemy);
    }
  }
}

void drawMothership(Game& game) {
  if (!game.sim.mothershipActive && game.sim.mothershipFade <= 0) {
    return;
  }
  // A live ship has full strength; a wreck with half of kWreckFadeSeconds left has 0.5. The early
  // return keeps the strength above 0.
  const float strength = game.sim.mothershipActive ? 1.0f : game.sim.mothershipFade / kWreckFadeSeconds;
  const sf::Vector2f pos = game.sim.mothershipPos;
  drawMothershipBody(game, pos, strength);
  if (game.sim.mothershipActive) {
    drawText(game, std::to_string(game.sim.mothershipPoints) + "?", pos.x, pos.y - 28, 13,
             sf::Color(240, 160, 48, 120), true);
  }
}

void drawShots(Game& game) {
  for (const Shot& shot : game.sim.shots) {
    if (!shot.alive) {
      continue;
    }
    drawCircle(game, 6, shot.pos, withAlpha(toColor(shot.color), 40), Blend::Add);
    // The origin is half the bolt's size, which centres it on the same point as its glow.
    drawRectangle(game, {4, 12}, {2, 6}, shot.pos, toColor(shot.color));
  }
}

void drawShip(DrawList& list, sf::Vector2f centre, float animTime) {
  const auto [x, y] = centre;
  // The sine is mapped to 0 to 1, so the glow's alpha swings between 20 and 50, repeating whenever
  // animTime grows by about 1.57.
  const float pulse = 0.5f + 0.5f * std::sin(4 * animTime);
  const auto glowAlpha = static_cast<sf::Uint8>(pulse * 30 + 20);
  appendRectangle(list, {60, 30}, {30, 15}, {x, y}, withAlpha(toColor(kAuroraGreen), glowAlpha), Blend::Add);
  setOutline(appendRectangle(list, {48, 20}, {24, 10}, {x, y}, sf::Color(5, 40, 25, 220), Blend::Alpha), 2,
             toColor(kAuroraGreen));
  // The origin is the bottom middle, so the shape stands on the hull's top edge and reaches 24
  // above the centre.
  appendRectangle(list, {8, 14}, {4, 14}, {x, y - 10}, toColor(kAuroraGreen), Blend::Alpha);
  for (const float side : {-1.0f, 1.0f}) {
    // The left piece hangs from its right edge and the right one from its left edge, so both start
    // at the hull's side, 24 from the centre, and extend outward to 38.
    const float originX = side < 0 ? 14.0f : 0.0f;
    appendRectangle(list, {14, 8}, {originX, 4}, {x + 24 * side, y + 2},
                    withAlpha(toColor(kAuroraGreen), 180), Blend::Alpha);
  }
}

void drawPlayerShip(Game& game) {
  if (game.sim.playerAlive) {
    drawShip(game.drawing.list, game.sim.playerPos, game.sim.animTime);
  }
}
