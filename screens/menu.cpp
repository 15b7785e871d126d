#include "screens/menu.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "game/wave.hpp"
#include "render/palette.hpp"
#include "render/pulse.hpp"
#include "render/shapes.hpp"
#include "render/text.hpp"
#include "screens/screen_layout.hpp"

#include <string>

namespace {

constexpr unsigned kLegendSize = 16;
constexpr float kLegendTop = 0.37f; // first row's swatch centre, fraction of H
constexpr float kRowPitch = 40;     // pixels between legend rows
constexpr float kSwatchInset = 80;  // swatch centres left of the middle line
constexpr float kLabelInset = 50;   // labels start left of the middle line
constexpr float kLabelRaise = 9;    // labels' line box above the swatch centre

void drawLegendRow(Game& game, const RowKind& kind, float middle, float y) {
  const sf::Color c = toColor(kind.color);
  drawSwatch(game, {26, 16}, {middle - kSwatchInset, y}, c, 1.5f);
  drawText(game, "= " + std::to_string(kind.points) + " poeng", middle - kLabelInset, y - kLabelRaise,
           kLegendSize, c, false);
}

// The rows of the formation, then the mothership's line, which has no swatch.
void drawLegend(Game& game, sf::Vector2f size) {
  const float middle = 0.5f * size.x;
  const float top = kLegendTop * size.y;
  for (std::size_t i = 0; i < kRowKinds.size(); ++i) {
    drawLegendRow(game, kRowKinds[i], middle, top + kRowPitch * static_cast<float>(i));
  }
  drawText(game, "?  = 50-200 poeng", middle - kSwatchInset, top + 200 - kLabelRaise, kLegendSize,
           toColor(kAmber), false);
}

} // namespace

void drawMenu(Game& game) {
  const sf::Color prompt = promptColor(slowPhase(game.sim.animTime));
  drawCentredLines(game, {
                             {"FROSTLYN", 72, 0.14f, toColor(kAuroraGreen)},
                             {"Arktisk romkrig", 24, 0.26f, toColor(kBlue)},
                         });
  drawLegend(game, fieldSize(game));
  drawCentredLines(game,
                   {
                       {"[ SPACE ] Start", 30, 0.78f, prompt},
                       {std::string("[ H ] High Scores   [ F11 ] Fullskjerm   [ F1 ] ") + kSiteDomain,
                        16,
                        0.86f,
                        {100, 150, 200, 200}},
                       {"[ M ] Lyd   [ - / + ] Volum", 16, 0.895f, {100, 150, 200, 200}},
                       {std::string("Drevet av trekkloveret: ") + kMakers, 14, 0.93f, {55, 138, 221, 140}},
                   });
}
