#include "render/palette.hpp"
#include "scores/submit.hpp"
#include "screens/submit_screens.hpp"

#include "app/config.hpp"
#include "render/drawing_fixture.hpp"

#include <numbers>

namespace {

using SubmitScreens = DrawingTest;

// The sending screen names the host the score really goes to, with a port other than 443.
TEST_F(SubmitScreens, TheSendingScreenNamesTheHostItSendsTo) {
  ServerSettings elsewhere;
  elsewhere.host = "scores.example.org";
  elsewhere.port = 8443;
  initNetwork(elsewhere);
  game().sim.animTime = 0;
  expectTexts(drawLayer(drawSubmitting), {{U"scores.example.org:8443", 16, {640, 528}, {29, 158, 117, 150}}});
  initNetwork(ServerSettings{});
}

TEST_F(SubmitScreens, SendingLinePulsesAboveTheScoreHost) {
  const struct {
    float animTime;
    sf::Color line;
  } cases[] = {{0, {135, 185, 234, 255}},
               {std::numbers::pi_v<float> / 8, toColor(kPale)},
               {3 * std::numbers::pi_v<float> / 8, toColor(kBlue)}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.animTime);
    game().sim.animTime = test.animTime;
    expectTexts(drawLayer(drawSubmitting), {
                                               {U"Sender rekord...", 28, {640, 432}, test.line},
                                               {widen(kScoreHost), 16, {640, 528}, {29, 158, 117, 150}},
                                           });
  }
}

// Heading and hint share one phase: amber with green, then both pale together.
TEST_F(SubmitScreens, ResultShowsThePlaceUnderAPulsingHeading) {
  const struct {
    const char* name;
    SubmitOutcome outcome;
    float animTime;
    ExpectedText middle;
    sf::Color heading, hint;
  } cases[] = {
      {"place 3 of 120",
       {true, 3, 120},
       0,
       {U"Du er #3 av 120 spillere!", 26, {640, 403.2f}, toColor(kPale)},
       {228, 196, 148, 255},
       {122, 195, 182, 255}},
      {"first, total as sent",
       {true, 1, 0},
       std::numbers::pi_v<float> / 6,
       {U"Du er #1 av 0 spillere!", 26, {640, 403.2f}, toColor(kPale)},
       toColor(kPale),
       toColor(kPale)},
      {"not accepted",
       {false, 0, 0},
       std::numbers::pi_v<float> / 2,
       {U"Offline - score lagret lokalt", 20, {640, 403.2f}, {150, 150, 180, 255}},
       toColor(kAmber),
       toColor(kAuroraGreen)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    game().submission->outcome = test.outcome;
    game().sim.animTime = test.animTime;
    expectTexts(drawLayer(drawSubmitResult), {
                                                 {U"HIGH SCORE!", 48, {640, 268.8f}, test.heading},
                                                 test.middle,
                                                 {U"[ SPACE ] Fortsett", 24, {640, 576}, test.hint},
                                             });
  }
}

} // namespace
