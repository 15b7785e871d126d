#include "screens/overlays.hpp"

#include "app/game.hpp"
#include "render/palette.hpp"
#include "render/pulse.hpp"
#include "screens/screen_layout.hpp"

#include <string>

void drawPauseOverlay(Game& game) {
  const sf::Color hint = promptColor(slowPhase(game.sim.animTime));
  drawDimmingLayer(game, 190);
  drawCentredLines(game, {
                             {"PAUSE", 54, 0.38f, toColor(kAmber)},
                             {"Ta en pust...", 24, 0.49f, toColor(kPale)},
                             {"[ SPACE / ESC ] Fortsett", 22, 0.62f, hint},
                         });
}

void drawGameOver(Game& game) {
  const sf::Color hint = promptColor(slowPhase(game.sim.animTime));
  const std::string scores =
      "POENG: " + std::to_string(game.sim.score) + "   BESTE: " + std::to_string(game.sim.bestScore);
  drawDimmingLayer(game, 195);
  drawCentredLines(game, {
                             {"GAME OVER", 58, 0.30f, toColor(kRed)},
                             {"Skipet er borte...", 24, 0.42f, toColor(kPale)},
                             {scores, 22, 0.51f, toColor(kBlue)},
                             {"[ SPACE ] Send score   [ ESC ] Meny", 22, 0.64f, hint},
                         });
}

// `wave` already names the next wave, so the one just cleared is wave - 1.
void drawWaveClear(Game& game) {
  const float q = quickPhase(game.sim.animTime);
  const std::string heading = "BOLGE " + std::to_string(game.sim.wave - 1) + " KLAR!";
  drawDimmingLayer(game, 185);
  drawCentredLines(game, {
                             {heading, 48, 0.32f, waveClearHeadingColor(q)},
                             {"POENG: " + std::to_string(game.sim.score), 28, 0.45f, toColor(kPale)},
                             {"Neste bolge starter om litt...", 20, 0.55f, toColor(kBlue)},
                             {"[ SPACE ] Neste bolge   [ ESC ] Meny", 20, 0.65f, promptColor(q)},
                         });
}
