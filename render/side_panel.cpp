/*
 * Fills the margins beside the central play area with two strips: the running figures and lives on
 * the left, the enemy points and fixed texts on the right. drawSidePanel works out from the
 * field's size whether the strips fit and where their centre lines run, then passes that to both.
 * Heights are mostly fractions of the field's height, while text sizes and small offsets are
 * fixed.
 */
#include "render/side_panel.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "game/wave.hpp"
#include "render/palette.hpp"
#include "render/shapes.hpp"
#include "render/text.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr float kMinAspect = 1.7f;      // narrower windows have no room for strips
constexpr float kCentralAspect = 1.35f; // the central area's width per unit of height
constexpr float kMinStripWidth = 80;

// One label of the left strip and the large figure under it; heights are fractions of H.
struct PanelFigure {
  const char* label;
  // A pointer to member, so the table stays constant and the current value is read from game.sim
  // at each draw.
  std::int32_t Simulation::*value;
  unsigned size;
  float labelY;
  float figureY;
  sf::Color color;
};
const std::array<PanelFigure, 3> kFigures{{
    {"BOLGE", &Simulation::wave, 36, 0.10f, 0.14f, toColor(kAuroraGreen)},
    {"POENG", &Simulation::score, 28, 0.23f, 0.27f, toColor(kPale)},
    {"BESTE", &Simulation::bestScore, 22, 0.35f, 0.39f, toColor(kBlue)},
}};

// A centred text of the right strip.
struct PanelLine {
  std::string text;
  unsigned size;
  float y; // fraction of H
  sf::Color color;
};
const std::array<PanelLine, 5> kRightLines{{
    {"UFO", 14, 0.57f, toColor(kAmber)},
    {"50-200 pt", 13, 0.61f, {240, 160, 48, 180}},
    {kSiteDomain, 13, 0.82f, {55, 138, 221, 170}},
    {"Vi finner", 12, 0.87f, {29, 158, 117, 130}},
    {"aldri pa svar", 12, 0.91f, {29, 158, 117, 130}},
}};

struct Strips {
  float width; // m, of each strip
  float left;  // the left strip's centre line
  float right; // the right strip's centre line
};

// `x` is the left edge of the 2-wide bar, which runs from 0.075 to 0.925 of the height, leaving
// equal gaps above and below.
void drawDivider(Game& game, float x, float height, sf::Color color) {
  drawRectangle(game, {2, 0.85f * height}, {0, 0}, {x, 0.075f * height}, color);
}

void drawLeftStrip(Game& game, const Strips& strips, float height) {
  const float cx = strips.left;
  for (const PanelFigure& figure : kFigures) {
    drawText(game, figure.label, cx, figure.labelY * height, 16, toColor(kViolet), true);
    drawText(game, std::to_string(game.sim.*figure.value), cx, figure.figureY * height, figure.size,
             figure.color, true);
  }
  drawText(game, "LIV", cx, 0.47f * height, 16, toColor(kViolet), true);
  // The column's start scales with the height but its step is a fixed 22, leaving 15 between bars
  // 7 high. Zero lives draws none.
  for (int i = 0; i < game.sim.lives; ++i) {
    drawRectangle(game, {18, 7}, {9, 3.5f}, {cx, 0.52f * height + 22 * static_cast<float>(i)},
                  toColor(kAuroraGreen));
  }
  drawDivider(game, strips.width - 5, height, sf::Color(29, 158, 117, 50));
}

void drawEnemyLegend(Game& game, float rx, float height) {
  for (std::size_t k = 0; k < kRowKinds.size(); ++k) {
    const sf::Color c = toColor(kRowKinds[k].color);
    // Rows step by 0.07 of the height: 0.17, 0.24, 0.31. A sixth would sit at 0.52, but a seventh
    // at 0.59 would run past the first of kRightLines at 0.57.
    const float y = (0.17f + 0.07f * static_cast<float>(k)) * height;
    drawSwatch(game, {20, 12}, {rx - 40, y}, c, 1);
    drawText(game, std::to_string(kRowKinds[k].points) + " pt", rx + 10, y - 8, 13, c, false);
  }
}

void drawRightStrip(Game& game, const Strips& strips, sf::Vector2f size) {
  drawText(game, "FIENDER", strips.right, 0.10f * size.y, 14, toColor(kAmber), true);
  drawEnemyLegend(game, strips.right, size.y);
  for (const PanelLine& line : kRightLines) {
    drawText(game, line.text, strips.right, line.y * size.y, line.size, line.color, true);
  }
  drawDivider(game, size.x - strips.width + 5, size.y, sf::Color(55, 138, 221, 50));
}

} // namespace

void drawSidePanel(Game& game) {
  const sf::Vector2f size = fieldSize(game);
  // Written as a negated test so that a field of 0 by 0, whose ratio is NaN, also returns here.
  if (!(size.x / size.y > kMinAspect)) {
    return;
  }
  const float central = std::min(kCentralAspect * size.y, size.x);
  const float m = (size.x - central) * 0.5f;
  // At 1280 by 720 the central area is 972 wide and m is 154, so the strips are drawn. At 640 by
  // 360 the aspect passes too, but m is 77 and nothing is drawn.
  if (m < kMinStripWidth) {
    return;
  }
  // With m = 154 in a 1280-wide field the centre lines fall at 77 and 1203.
  const Strips strips{m, 0.5f * m, size.x - 0.5f * m};
  drawLeftStrip(game, strips, size.y);
  drawRightStrip(game, strips, size);
}
