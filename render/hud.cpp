#include "render/hud.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "app/sound_controls.hpp"
#include "render/palette.hpp"
#include "render/shapes.hpp"
#include "render/text.hpp"

#include <algorithm>
#include <string>

namespace {

constexpr unsigned kFigureSize = 20;
constexpr float kTopMargin = 20;     // from the top edge, and the sides for the corner labels
constexpr float kFirstBarInset = 50; // first ship bar's centre from the right edge
constexpr float kBarSpacing = 30;
const sf::Color kHintColor{55, 138, 221, 80};
const sf::Color kGroundColor{29, 158, 117, 60};

// "[← →] Beveg ...": the arrows are U+2190 and U+2192.
const std::string kKeyHints =
    std::string("[\xE2\x86\x90 \xE2\x86\x92] Beveg   [SPACE] Skyt   [F11] Fullskjerm   [F1] ") + kSiteDomain;

// Right-aligned by its glyphs' right edge so the whole label stays inside the
// window, with its line box's top on the same line as the score's.
void drawWaveLabel(Game& game, float width) {
  drawTextAnchored(game, "BOLGE: " + std::to_string(game.sim.wave), false, {width - kTopMargin, kTopMargin},
                   kFigureSize, toColor(kViolet), TextAnchor::GlyphRightEdge);
}

void drawShipsLeft(Game& game, float width) {
  for (int i = 0; i < game.sim.lives; ++i) {
    const float x = width - kFirstBarInset - kBarSpacing * static_cast<float>(i);
    drawRectangle(game, {20, 8}, {10, 4}, {x, 50}, toColor(kAuroraGreen));
  }
}

// Full strength until the last half second, then a linear fade.
void drawMessage(Game& game, sf::Vector2f size) {
  if (game.sim.messageTimer <= 0) {
    return;
  }
  const auto alpha = static_cast<sf::Uint8>(std::min(2 * game.sim.messageTimer, 1.0f) * 255);
  drawTextUtf8(game, game.sim.message, 0.5f * size.x, size.y - 55, 22,
               sf::Color(kAmber.r, kAmber.g, kAmber.b, alpha), true);
}

void drawGroundLine(Game& game, sf::Vector2f size) {
  drawRectangle(game, {size.x, 2}, {0, 0}, {0, size.y - 75}, kGroundColor);
}

} // namespace

void drawHud(Game& game) {
  const sf::Vector2f size = fieldSize(game);
  drawText(game, "POENG: " + std::to_string(game.sim.score), kTopMargin, kTopMargin, kFigureSize,
           toColor(kAuroraGreen), false);
  drawText(game, "BESTE: " + std::to_string(game.sim.bestScore), 0.5f * size.x, kTopMargin, kFigureSize,
           toColor(kBlue), true);
  drawWaveLabel(game, size.x);
  drawShipsLeft(game, size.x);
  drawMessage(game, size);
  drawTextUtf8(game, kKeyHints, 0.5f * size.x, size.y - 28, 13, kHintColor, true);
  drawGroundLine(game, size);
}

void drawVolumeNotice(Game& game) {
  if (game.volumeShownFor <= 0) {
    return;
  }
  // Full strength, then a fade over the last half second.
  const auto alpha = static_cast<sf::Uint8>(std::min(2 * game.volumeShownFor, 1.0f) * 255);
  drawText(game, volumeText(game.settings.settings), 0.5f * fieldSize(game).x, 58, kFigureSize,
           sf::Color(kPale.r, kPale.g, kPale.b, alpha), true);
}
