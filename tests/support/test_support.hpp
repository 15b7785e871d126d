#pragma once

#include "app/game.hpp"
#include "support/events.hpp"
#include "support/files.hpp"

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

// True when a pixel differs from the night clear colour by more than `tolerance` per channel.
bool differsFromNight(sf::Color pixel, int tolerance = 12);
