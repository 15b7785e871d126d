/*
 * Keeps a table of scenes and turns an entry into a game ready to draw. The setup functions write
 * the game's fields directly instead of playing up to them, and openScene runs them once the
 * window has its final size.
 */
#include "screen_scenes.hpp"

#include "app/input.hpp"
#include "game/wave.hpp"
#include "render/frame.hpp"
#include "test_support.hpp"

#include <SFML/Window/VideoMode.hpp>

#include <cmath>

namespace {

// A wave in progress: shots in flight, the mothership passing, a hit just scored.
void setUpBattle(Game& game) {
  // Comes first because the lines below index into the enemies and shields and read the ship's
  // position.
  startWave(game.sim);
  game.sim.score = 1250;
  game.sim.bestScore = 4000;
  game.sim.wave = 2;
  game.sim.enemies[3].alive = false;
  game.sim.enemies[27].alive = false;
  game.sim.shields[9].alive = false;
  game.sim.shields[10].alive = false;
  game.sim.mothershipActive = true;
  game.sim.mothershipPos = {420, 55};
  game.sim.mothershipPoints = 150;
  const sf::Vector2f ship = game.sim.playerPos;
  // y grows downward, so the ship's shot climbs at -520 while the two enemy shots fall at 260.
  game.sim.shots.push_back({{ship.x, ship.y - 130}, {0, -520}, true, false, kAuroraGreen});
  game.sim.shots.push_back({{ship.x - 120, ship.y - 300}, {0, 260}, true, true, kBlue});
  game.sim.shots.push_back({{ship.x + 160, ship.y - 240}, {0, 260}, true, true, kAuroraGreen});
  game.sim.message = "Treff!";
  game.sim.messageTimer = 1.5f;
  // Marked dead above, but its position and colour still serve for the burst.
  const Enemy& hit = game.sim.enemies[27];
  for (int i = 0; i < 18; ++i) {
    // Steps of 0.35 radians end at 17 * 0.35 = 5.95, just short of a full turn (6.28), so the 18
    // particles form a ring of radius 22 without overlapping.
    const float angle = 0.35f * static_cast<float>(i);
    game.sim.particles.push_back(
        {{hit.pos.x + 18 + 22 * std::cos(angle), hit.pos.y + 12 + 22 * std::sin(angle)},
         {0, 0},
         hit.color,
         0.5f,
         0.8f,
         4});
  }
}

void setUpHighScores(Game& game) {
  game.scores.highScores = {
      {"Solveig", 4000}, {"\xC3\x85se \xC3\x98rn", 2750}, {"Per", 1250}, {"Anonym", 600}, {"Kari", 90}};
}

} // namespace

const std::vector<ScreenScene>& screenScenes() {
  // Built on the first call and kept, so the returned reference stays valid between calls. Entries
  // that give no size take the struct's default.
  static const std::vector<ScreenScene> scenes{
      {"menu.png", GameState::Menu, [](Game& game) { game.sim.animTime = 0.4f; }},
      {"playing.png", GameState::Playing, setUpBattle},
      {"paused.png", GameState::Paused, setUpBattle},
      {"game_over.png", GameState::GameOver,
       [](Game& game) {
         // Must precede the lines below, which override parts of it, such as the messageTimer of
         // 1.5.
         setUpBattle(game);
         game.sim.lives = 0;
         game.sim.playerAlive = false;
         game.sim.messageTimer = 0;
       }},
      {"wave_clear.png", GameState::WaveClear,
       [](Game& game) {
         game.sim.wave = 2;
         game.sim.score = 990;
         game.sim.bestScore = 990;
       }},
      {"name_entry.png", GameState::NameEntry,
       [](Game& game) {
         game.sim.score = 2750;
         game.playerName = "\xC3\x85se \xC3\x98rn";
       }},
      {"high_scores.png", GameState::HighScoreTable, setUpHighScores},
      {"playing_wide.png", GameState::Playing, setUpBattle, {1280, 720}},
      {"submitting.png", GameState::Submitting, [](Game&) {}},
      {"submit_result.png", GameState::SubmitResult,
       [](Game& game) {
         game.submission->outcome = {true, 3, 120, {}};
       }},
  };
  return scenes;
}

std::unique_ptr<Game> openScene(const ScreenScene& scene) {
  auto game = makeTestGame(7);
  openTestWindow(*game);
  if (scene.size != game->window.getSize()) {
    // A wide window stands in for a wide full-screen mode, where the side panel shows.
    game->window.create(sf::VideoMode(scene.size.x, scene.size.y), "Frostlyn", sf::Style::None);
    passFieldSize(*game, EventRules::Usual);
    // openTestWindow built the grid for the earlier window, so it is built again at the new size.
    buildBackgroundGrid(*game);
  }
  scene.setUp(*game);
  // Set last, so the scene's state replaces whatever the setup left.
  game->sim.state = scene.state;
  return game;
}
