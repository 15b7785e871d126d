#include "screens/high_score_table.hpp"
#include "screens/name_entry.hpp"
#include "screens/overlays.hpp"
#include "screens/submit_screens.hpp"

#include "render/drawing_fixture.hpp"

namespace {

using DimmingLayer = DrawingTest;

// Each screen darkens the whole window with night at its own strength: drawn
// over pure white, a corner free of texts takes exactly that blend.
TEST_F(DimmingLayer, EachScreenDarkensTheWholeWindowWithNightAtItsAlpha) {
  const struct {
    const char* name;
    void (*draw)(Game&);
    sf::Uint8 alpha;
  } cases[] = {
      {"pause", drawPauseOverlay, 190},         {"game over", drawGameOver, 195},
      {"wave clear", drawWaveClear, 185},       {"name entry", drawNameEntry, 220},
      {"high scores", drawHighScoreTable, 230}, {"sending", drawSubmitting, 200},
      {"result", drawSubmitResult, 210},
  };
  const sf::Vector2u corners[] = {{0, 0}, {100, 100}, {1279, 959}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const sf::Image image = drawLayer(test.draw, sf::Color::White);
    for (const sf::Vector2u at : corners) {
      EXPECT_TRUE(pixelIs(image, at, over({4, 8, 20, test.alpha}, sf::Color::White)));
    }
  }
}

} // namespace
