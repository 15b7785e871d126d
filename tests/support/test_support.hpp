#pragma once

#include "app/game.hpp"
#include "support/events.hpp"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Window/Event.hpp>

#include <filesystem>
#include <memory>
#include <string>

// A Game in its start values with the generator seeded, and no window.
std::unique_ptr<Game> makeTestGame(unsigned seed = 12345);

// Opens the game's 1280 x 960 window (needs a display) and loads the font.
void openTestWindow(Game& game);

// What the window shows now (call after drawing, before or after display).
sf::Image captureWindow(Game& game);

// Runs the test in a fresh temporary working directory, removed afterwards.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// True when a pixel differs from the night clear colour by more than `tolerance` per channel.
bool differsFromNight(sf::Color pixel, int tolerance = 12);
