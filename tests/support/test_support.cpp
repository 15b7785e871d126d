#include "test_support.hpp"

#include "app/library_log.hpp"
#include "app/platform.hpp"
#include "app/window.hpp"
#include "game/entities.hpp"
#include "game/random.hpp"
#include "render/frame.hpp"

#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/Graphics/Texture.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>

std::unique_ptr<Game> makeTestGame(unsigned seed) {
  // The Game's window is a GL resource, which needs an X display even unopened.
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "These tests need a display: run them under xvfb-run -a.\n");
    std::abort();
  }
  keepLibraryComplaintsQuiet();
  // Keep the audio device and the shared GL context alive for the whole test
  // program instead of opening and closing them with every Game.
  static const sf::SoundBuffer keepAudioDeviceOpen;
  static const sf::Texture keepGlContextAlive;
  auto game = std::make_unique<Game>();
  seedRandom(game->sim.random, seed);
  return game;
}

void openTestWindow(Game& game) {
  openWindow(game);
  game.window.setFramerateLimit(0);
  buildBackgroundGrid(game);
  loadGameFont(game.font, kFontCandidates);
}

sf::Image captureWindow(Game& game) {
  sf::Texture texture;
  const sf::Vector2u size = game.window.getSize();
  texture.create(size.x, size.y);
  texture.update(game.window);
  return texture.copyToImage();
}

bool differsFromNight(sf::Color pixel, int tolerance) {
  return std::abs(pixel.r - kNight.r) > tolerance || std::abs(pixel.g - kNight.g) > tolerance ||
         std::abs(pixel.b - kNight.b) > tolerance;
}
