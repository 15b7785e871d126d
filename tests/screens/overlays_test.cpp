#include "render/palette.hpp"
#include "screens/overlays.hpp"

#include "render/drawing_fixture.hpp"

#include <numbers>

namespace {

using Overlays = DrawingTest;

const sf::Color kPromptAtZero{122, 195, 182, 255};

TEST_F(Overlays, PauseTexts) {
  expectTexts(drawLayer(drawPauseOverlay),
              {
                  {U"PAUSE", 54, {640, 364.8f}, toColor(kAmber)},
                  {U"Ta en pust...", 24, {640, 470.4f}, toColor(kPale)},
                  {U"[ SPACE / ESC ] Fortsett", 22, {640, 595.2f}, kPromptAtZero},
              });
}

// The frozen scene shows through the night layer at alpha 190; shots in flight are hidden.
TEST_F(Overlays, PausedFrameDimsTheFrozenScene) {
  game().sim.state = GameState::Paused;
  game().sim.shields = {{{300, 600, 8, 8}, true}};
  game().sim.shots = {{{250, 450}, {0, -520}, true, false, kAuroraGreen}};
  const sf::Image image = drawWholeFrame();
  const sf::Color dim{4, 8, 20, 190};
  EXPECT_TRUE(pixelIs(image, {303, 603}, over(dim, over({10, 80, 50, 220}, toColor(kNight)))));
  EXPECT_TRUE(pixelIs(image, {250, 450}, toColor(kNight)));
}

TEST_F(Overlays, GameOverTexts) {
  const struct {
    std::int32_t score, best;
    std::u32string line;
  } cases[] = {{1250, 4000, U"POENG: 1250   BESTE: 4000"}, {0, 0, U"POENG: 0   BESTE: 0"}};
  for (const auto& test : cases) {
    game().sim.score = test.score;
    game().sim.bestScore = test.best;
    expectTexts(drawLayer(drawGameOver),
                {
                    {U"GAME OVER", 58, {640, 288}, toColor(kRed)},
                    {U"Skipet er borte...", 24, {640, 403.2f}, toColor(kPale)},
                    {test.line, 22, {640, 489.6f}, toColor(kBlue)},
                    {U"[ SPACE ] Send score   [ ESC ] Meny", 22, {640, 614.4f}, kPromptAtZero},
                });
  }
}

// `wave` already names the next wave; heading and hint cycle together.
TEST_F(Overlays, WaveClearNamesTheClearedWaveAndCyclesItsColours) {
  game().sim.wave = 2;
  game().sim.score = 990;
  const struct {
    float animTime;
    sf::Color heading, hint;
  } cases[] = {{0, {134, 159, 82, 255}, kPromptAtZero},
               {std::numbers::pi_v<float> / 8, toColor(kAuroraGreen), toColor(kPale)},
               {3 * std::numbers::pi_v<float> / 8, toColor(kAmber), toColor(kAuroraGreen)}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.animTime);
    game().sim.animTime = test.animTime;
    expectTexts(drawLayer(drawWaveClear),
                {
                    {U"BOLGE 1 KLAR!", 48, {640, 307.2f}, test.heading},
                    {U"POENG: 990", 28, {640, 432}, toColor(kPale)},
                    {U"Neste bolge starter om litt...", 20, {640, 528}, toColor(kBlue)},
                    {U"[ SPACE ] Neste bolge   [ ESC ] Meny", 20, {640, 624}, test.hint},
                });
  }
}

TEST_F(Overlays, TextsKeepTheirFractionalHeightsInAnotherWindowSize) {
  resize(1000, 700);
  expectTexts(drawLayer(drawPauseOverlay), {{U"PAUSE", 54, {500, 266}, toColor(kAmber)}});
  expectTexts(drawLayer(drawGameOver), {{U"GAME OVER", 58, {500, 210}, toColor(kRed)}});
}

} // namespace
