// Renders one frame of every screen into PNG files for the README.
// Usage: frostlyn_screenshots <output directory>

#include "game/wave.hpp"
#include "render/frame.hpp"
#include "support/test_support.hpp"

#include <SFML/Window/VideoMode.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Screen {
  const char* file;
  GameState state;
  std::function<void(Game&)> setUp;
  sf::Vector2u size{kWindowWidth, kWindowHeight};
};

// A wave in progress: shots in flight, the mothership passing, a hit just scored.
void setUpBattle(Game& game) {
  startWave(game);
  game.score = 1250;
  game.bestScore = 4000;
  game.wave = 2;
  game.enemies[3].alive = false;
  game.enemies[27].alive = false;
  game.shields[9].alive = false;
  game.shields[10].alive = false;
  game.mothershipActive = true;
  game.mothershipPos = {420, 55};
  game.mothershipPoints = 150;
  const sf::Vector2f ship = game.playerPos;
  game.shots.push_back({{ship.x, ship.y - 130}, {0, -520}, true, false, kAuroraGreen});
  game.shots.push_back({{ship.x - 120, ship.y - 300}, {0, 260}, true, true, kBlue});
  game.shots.push_back({{ship.x + 160, ship.y - 240}, {0, 260}, true, true, kAuroraGreen});
  game.message = "Treff!";
  game.messageTimer = 1.5f;
  const Enemy& hit = game.enemies[27];
  for (int i = 0; i < 18; ++i) {
    const float angle = 0.35f * static_cast<float>(i);
    game.particles.push_back({{hit.pos.x + 18 + 22 * std::cos(angle), hit.pos.y + 12 + 22 * std::sin(angle)},
                              {0, 0},
                              hit.color,
                              0.5f,
                              0.8f,
                              4});
  }
}

void setUpHighScores(Game& game) {
  game.highScores = {
      {"Solveig", 4000}, {"\xC3\x85se \xC3\x98rn", 2750}, {"Per", 1250}, {"Anonym", 600}, {"Kari", 90}};
}

const std::vector<Screen> kScreens{
    {"menu.png", GameState::Menu, [](Game& game) { game.animTime = 0.4f; }},
    {"playing.png", GameState::Playing, setUpBattle},
    {"paused.png", GameState::Paused, setUpBattle},
    {"game_over.png", GameState::GameOver,
     [](Game& game) {
       setUpBattle(game);
       game.lives = 0;
       game.playerAlive = false;
       game.messageTimer = 0;
     }},
    {"wave_clear.png", GameState::WaveClear,
     [](Game& game) {
       game.wave = 2;
       game.score = 990;
       game.bestScore = 990;
     }},
    {"name_entry.png", GameState::NameEntry,
     [](Game& game) {
       game.score = 2750;
       game.playerName = "\xC3\x85se \xC3\x98rn";
     }},
    {"high_scores.png", GameState::HighScoreTable, setUpHighScores},
    {"playing_wide.png", GameState::Playing, setUpBattle, {1280, 720}},
    {"submitting.png", GameState::Submitting, [](Game&) {}},
    {"submit_result.png", GameState::SubmitResult,
     [](Game& game) {
       game.submission->outcome = {true, 3, 120};
     }},
};

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  std::filesystem::create_directories(outDir);
  for (const Screen& screen : kScreens) {
    auto game = makeTestGame(7);
    openTestWindow(*game);
    if (screen.size != game->window.getSize()) {
      // A wide window stands in for a wide full-screen mode, where the side panel shows.
      game->window.create(sf::VideoMode(screen.size.x, screen.size.y), "Frostlyn", sf::Style::None);
      buildBackgroundGrid(*game);
    }
    screen.setUp(*game);
    game->state = screen.state;
    drawFrame(*game);
    const auto path = (outDir / screen.file).string();
    if (!captureWindow(*game).saveToFile(path)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
