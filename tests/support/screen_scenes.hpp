#pragma once

// One frame of every screen, as the README's screenshots show them: the scenes
// of the screenshot program and of the pixel tests that compare ways of drawing.

#include "app/game.hpp"

#include <functional>
#include <vector>

struct ScreenScene {
  const char* file; // the screenshot's file name
  GameState state;
  std::function<void(Game&)> setUp;
  sf::Vector2u size{kWindowWidth, kWindowHeight};
};

const std::vector<ScreenScene>& screenScenes();

// A fresh game in the scene's window (needs a display), set up and ready to draw.
std::unique_ptr<Game> openScene(const ScreenScene& scene);
