#include "game/events.hpp"

#include "game/interlude.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A wave in progress where nothing moves by itself, in `state`.
std::unique_ptr<Simulation> waveIn(GameState state) {
  auto sim = makeTestSim();
  startNewGame(*sim);
  sim->stepTimer = 100;
  sim->enemyFireTimer = 100;
  sim->mothershipTimer = 100;
  sim->state = state;
  return sim;
}

struct EventCase {
  const char* name;
  GameState from;
  SimEvent event;
  GameState to;
  std::size_t shots;
  bool focus = true;
};

// The usual rules: Space fires while playing (held too) and resumes a paused game (only pressed anew);
// Escape and the right button pause and resume; a lost focus pauses a game being played and is
// remembered everywhere. The screens around a game do not take these events.
TEST(SimEvents, TheUsualRulesByState) {
  const EventCase cases[] = {
      {"playing, Space", GameState::Playing, primaryEvent(false), GameState::Playing, 1},
      {"playing, held Space", GameState::Playing, primaryEvent(true), GameState::Playing, 1},
      {"paused, Space", GameState::Paused, primaryEvent(false), GameState::Playing, 0},
      {"paused, held Space", GameState::Paused, primaryEvent(true), GameState::Paused, 0},
      {"playing, Escape", GameState::Playing, simEvent(SimEventKind::Back), GameState::Paused, 0},
      {"paused, Escape", GameState::Paused, simEvent(SimEventKind::Back), GameState::Playing, 0},
      {"playing, right button", GameState::Playing, simEvent(SimEventKind::PauseToggle), GameState::Paused,
       0},
      {"paused, right button", GameState::Paused, simEvent(SimEventKind::PauseToggle), GameState::Playing, 0},
      {"playing, focus lost", GameState::Playing, simEvent(SimEventKind::FocusLost), GameState::Paused, 0,
       false},
      {"paused, focus lost", GameState::Paused, simEvent(SimEventKind::FocusLost), GameState::Paused, 0,
       false},
      {"game over, focus lost", GameState::GameOver, simEvent(SimEventKind::FocusLost), GameState::GameOver,
       0, false},
      {"paused, focus gained", GameState::Paused, simEvent(SimEventKind::FocusGained), GameState::Paused, 0},
      {"menu, Space", GameState::Menu, primaryEvent(false), GameState::Menu, 0},
      {"menu, Escape", GameState::Menu, simEvent(SimEventKind::Back), GameState::Menu, 0},
      {"game over, Space", GameState::GameOver, primaryEvent(false), GameState::GameOver, 0},
      {"game over, right button", GameState::GameOver, simEvent(SimEventKind::PauseToggle),
       GameState::GameOver, 0},
      {"name entry, Escape", GameState::NameEntry, simEvent(SimEventKind::Back), GameState::NameEntry, 0},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = waveIn(c.from);
    applyEvent(*sim, c.event);
    EXPECT_EQ(sim->state, c.to);
    EXPECT_EQ(sim->shots.size(), c.shots);
    EXPECT_EQ(sim->windowHasFocus, c.focus);
  }
}

// The interlude's rules: Space lays out the next wave once per frame, Escape leaves for the menu,
// the mouse does nothing, and a lost focus pauses nothing but is remembered.
TEST(SimEvents, TheInterludesRules) {
  const EventCase cases[] = {
      {"Space", GameState::WaveClear, primaryEvent(false), GameState::Playing, 0},
      {"held Space", GameState::WaveClear, primaryEvent(true), GameState::WaveClear, 1},
      {"Escape", GameState::WaveClear, simEvent(SimEventKind::Back), GameState::Menu, 1},
      {"right button", GameState::WaveClear, simEvent(SimEventKind::PauseToggle), GameState::WaveClear, 1},
      {"focus lost", GameState::WaveClear, simEvent(SimEventKind::FocusLost), GameState::WaveClear, 1, false},
      {"focus lost after the wave began", GameState::Playing, simEvent(SimEventKind::FocusLost),
       GameState::Playing, 1, false},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = waveIn(c.from);
    sim->waveClearTimer = 1;
    sim->shots.push_back(Shot{}); // a mark that laying out a wave clears
    applyInterludeEvent(*sim, c.event);
    EXPECT_EQ(sim->state, c.to);
    EXPECT_EQ(sim->shots.size(), c.shots);
    EXPECT_EQ(sim->windowHasFocus, c.focus);
    EXPECT_EQ(sim->waveClearTimer, c.to == c.from ? 1.0f : 0.0f); // a wave laid out or left starts it anew
  }
}

// The next wave begins paused when the simulation last heard that the focus was lost, and plays
// when it heard the focus come back.
TEST(SimEvents, AWaveBegunWithoutTheFocusWaitsPaused) {
  const struct {
    const char* name;
    std::vector<SimEvent> heard;
    GameState state;
  } cases[] = {
      {"nothing heard", {}, GameState::Playing},
      {"focus lost", {simEvent(SimEventKind::FocusLost)}, GameState::Paused},
      {"lost, then back",
       {simEvent(SimEventKind::FocusLost), simEvent(SimEventKind::FocusGained)},
       GameState::Playing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = waveIn(GameState::WaveClear);
    for (const SimEvent& event : c.heard) {
      applyInterludeEvent(*sim, event);
    }
    sim->waveClearTimer = kInterludeSeconds;
    stepInterlude(*sim, 0.01f);
    EXPECT_EQ(sim->state, c.state);
    EXPECT_EQ(sim->waveClearTimer, 0);
  }
}

// A new field size: a game in progress is carried onto it (the ship stands on its new line), the
// other screens only take the size.
TEST(SimEvents, ANewFieldCarriesAGameInProgress) {
  const struct {
    GameState state;
    bool carried;
  } cases[] = {
      {GameState::Playing, true},     {GameState::Paused, true},          {GameState::GameOver, true},
      {GameState::WaveClear, true},   {GameState::Menu, false},           {GameState::NameEntry, false},
      {GameState::Submitting, false}, {GameState::HighScoreTable, false}, {GameState::SubmitResult, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    for (const bool interlude : {false, true}) {
      auto sim = waveIn(c.state);
      const SimEvent wider = fieldResizedEvent(1920, 1080);
      interlude ? applyInterludeEvent(*sim, wider) : applyEvent(*sim, wider);
      EXPECT_EQ(sim->field, sf::Vector2f(1920, 1080));
      EXPECT_EQ(sim->playerPos, c.carried ? sf::Vector2f(960, 1020) : sf::Vector2f(640, 900));
      EXPECT_EQ(sim->state, c.state);
    }
  }
}

// The same size again carries nothing: a formation at its margin stays where it is.
TEST(SimEvents, TheSameFieldAgainMovesNothing) {
  auto sim = waveIn(GameState::Playing);
  sim->playerPos.x = 100;
  applyEvent(*sim, fieldResizedEvent(1280, 960));
  EXPECT_EQ(sim->playerPos, sf::Vector2f(100, 900));
  EXPECT_FLOAT_EQ(sim->enemies[0].pos.x, 352);
}

} // namespace
