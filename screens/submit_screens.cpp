#include "screens/submit_screens.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "render/palette.hpp"
#include "render/pulse.hpp"
#include "scores/submit.hpp"
#include "screens/screen_layout.hpp"

#include <string>

// The host the score really goes to, with its port when that is not HTTPS's own.
std::string sendingHost() {
  const ServerSettings& server = networkSettings();
  return server.port == 443 ? server.host : server.host + ":" + std::to_string(server.port);
}

void drawSubmitting(Game& game) {
  const float q = quickPhase(game.sim.animTime);
  drawDimmingLayer(game, 200);
  drawCentredLines(game, {
                             {"Sender rekord...", 28, 0.45f, sendingColor(q)},
                             {sendingHost(), 16, 0.55f, {29, 158, 117, 150}},
                         });
}

// Heading and hint share one phase so they reach the pale colour together.
// An unaccepted outcome never reaches this screen; should one arrive, it says
// the score stayed local instead of showing a place.
void drawSubmitResult(Game& game) {
  const float p = slowPhase(game.sim.animTime);
  const SubmitOutcome& outcome = game.submission->outcome;
  const CentredLine placeLine =
      outcome.ok ? CentredLine{"Du er #" + std::to_string(outcome.place) + " av " +
                                   std::to_string(outcome.total) + " spillere!",
                               26, 0.42f, toColor(kPale)}
                 : CentredLine{"Offline - score lagret lokalt", 20, 0.42f, {150, 150, 180, 255}};
  drawDimmingLayer(game, 210);
  drawCentredLines(game, {
                             {"HIGH SCORE!", 48, 0.28f, resultHeadingColor(p)},
                             placeLine,
                             {"[ SPACE ] Fortsett", 24, 0.60f, promptColor(p)},
                         });
}
