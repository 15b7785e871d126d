#include "screens/name_entry.hpp"

#include "app/game.hpp"
#include "render/palette.hpp"
#include "render/pulse.hpp"
#include "render/shapes.hpp"
#include "render/text.hpp"
#include "screens/screen_layout.hpp"

#include <string>

namespace {

constexpr float kBoxY = 0.54f; // the input box's and the name's centre, fraction of H

// The cursor is a bar for 1.25 s, then absent for 1.25 s (the clock runs at 0.4).
bool cursorShows(float animTime) { return static_cast<int>(2 * animTime) % 2 == 0; }

void drawInputBox(Game& game, sf::Vector2f centre) {
  setOutline(drawRectangle(game, {400, 60}, {200, 30}, centre, sf::Color(20, 30, 50, 200)), 2,
             toColor(kAuroraGreen));
}

// Centred on the name with its bar in both phases, so the name stands still while the bar blinks;
// a long name runs past the box unclipped.
void drawNameLine(Game& game, sf::Vector2f centre) {
  const std::string withBar = game.playerName + "|";
  const sf::Vector2f origin =
      textOrigin(textBounds(game, withBar, true, 28), TextAnchor::GlyphCentre); // of the bar's line, always
  const std::string_view shown =
      cursorShows(game.sim.animTime) ? std::string_view(withBar) : std::string_view(game.playerName);
  drawTextAnchored(game, shown, true, centre - origin, 28, toColor(kPale), TextAnchor::LineTopLeft);
}

} // namespace

void drawNameEntry(Game& game) {
  const sf::Vector2f size = fieldSize(game);
  const sf::Vector2f boxCentre{0.5f * size.x, kBoxY * size.y};
  drawDimmingLayer(game, 220);
  drawCentredLines(game, {
                             {"NY HIGH SCORE!", 44, 0.22f, toColor(kAmber)},
                             {"POENG: " + std::to_string(game.sim.score), 28, 0.33f, toColor(kPale)},
                             {"Skriv inn navnet ditt:", 22, 0.44f, toColor(kBlue)},
                         });
  drawInputBox(game, boxCentre);
  drawNameLine(game, boxCentre);
  drawCentredLines(game, {{"[ ENTER ] Bekreft   [ ESC ] Hopp over", 18, 0.67f, {100, 150, 200, 255}}});
  if (game.pad.used) {
    drawCentredLines(game, {{"Navnet skrives med tastaturet", 14, 0.72f, {100, 150, 200, 200}}});
  }
}
