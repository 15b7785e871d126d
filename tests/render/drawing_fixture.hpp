#pragma once

// Shared by the drawing tests: a fixture whose scenes are built from records
// directly (so the drawing is checked without the simulation), colour oracles
// for the two blend modes, and a reference renderer for texts.

#include "app/game.hpp"
#include "render/frame.hpp"
#include "render/palette.hpp"
#include "support/test_support.hpp"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Window/VideoMode.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Ordinary alpha blending of `src` over an opaque `dst`.
inline sf::Color over(sf::Color src, sf::Color dst) {
  const float a = static_cast<float>(src.a) / 255;
  auto mix = [a](sf::Uint8 s, sf::Uint8 d) {
    return static_cast<sf::Uint8>(std::lround(static_cast<float>(s) * a + static_cast<float>(d) * (1 - a)));
  };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255};
}

// Additive blending of `src` onto an opaque `dst`.
inline sf::Color added(sf::Color src, sf::Color dst) {
  const float a = static_cast<float>(src.a) / 255;
  auto add = [a](sf::Uint8 s, sf::Uint8 d) {
    return static_cast<sf::Uint8>(
        std::min(255L, std::lround(static_cast<float>(s) * a + static_cast<float>(d))));
  };
  return {add(src.r, dst.r), add(src.g, dst.g), add(src.b, dst.b), 255};
}

inline sf::Color withAlpha(sf::Color c, sf::Uint8 alpha) { return {c.r, c.g, c.b, alpha}; }

// True when every channel lies within `tolerance` of `expected` (alpha ignored).
inline bool near(sf::Color pixel, sf::Color expected, int tolerance = 3) {
  auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  return close(pixel.r, expected.r) && close(pixel.g, expected.g) && close(pixel.b, expected.b);
}

inline ::testing::AssertionResult pixelIs(const sf::Image& image, sf::Vector2u at, sf::Color expected,
                                          int tolerance = 1) {
  const sf::Color p = image.getPixel(at.x, at.y);
  if (near(p, expected, tolerance)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "pixel (" << at.x << ", " << at.y << ") is (" << int(p.r) << ", " << int(p.g) << ", " << int(p.b)
         << "), expected (" << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b) << ")";
}

// The smallest box holding every pixel of `area` for which `ink` holds; empty if none.
template <typename Ink> sf::IntRect inkBounds(const sf::Image& image, sf::IntRect area, Ink ink) {
  int left = area.left + area.width, top = area.top + area.height, right = area.left - 1,
      bottom = area.top - 1;
  for (int y = area.top; y < area.top + area.height; ++y) {
    for (int x = area.left; x < area.left + area.width; ++x) {
      if (ink(image.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y)))) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  return right < left ? sf::IntRect() : sf::IntRect(left, top, right - left + 1, bottom - top + 1);
}

// A text as the screens are meant to show it; `at` is its centre or its line box's top-left.
struct ExpectedText {
  std::u32string text;
  unsigned size;
  sf::Vector2f at;
  sf::Color color;
  bool centred = true;
};

// The ASCII bytes of `text` as a UTF-32 string, for fixed texts from the config.
inline std::u32string widen(const std::string& text) { return {text.begin(), text.end()}; }

// One test window shared by the tests of a suite; every test starts from the
// start values of the Game's drawn fields and a 1280 x 960 window.
class DrawingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    game_ = makeTestGame();
    openTestWindow(*game_);
  }
  static void TearDownTestSuite() { game_.reset(); }

  void SetUp() override {
    resetScene(*game_);
    resize(kWindowWidth, kWindowHeight);
  }

  Game& game() { return *game_; }

  // Re-creates the window at another size, as a full-screen mode would. The scene stays where it
  // was put: the field takes the new size without carrying anything.
  void resize(unsigned width, unsigned height) {
    game_->sim.field = {static_cast<float>(width), static_cast<float>(height)};
    if (game_->window.getSize() != sf::Vector2u(width, height)) {
      game_->window.create(sf::VideoMode(width, height), "t", sf::Style::None);
      game_->window.setPosition({0, 0});
      buildBackgroundGrid(*game_);
    }
  }

  // What `layer` draws over a night-cleared window (or a window cleared in `under`).
  sf::Image drawLayer(void (*layer)(Game&), sf::Color under = toColor(kNight)) {
    game_->window.clear(under);
    layer(*game_);
    submitDrawing(*game_);
    return captureWindow(*game_);
  }

  // The whole frame of the current state, background included.
  sf::Image drawWholeFrame() {
    drawFrame(*game_);
    return captureWindow(*game_);
  }

  // Checks that `shot` shows `text` exactly as a lone text object with those
  // properties shows it on night (over `backdrop`, if given), over the text's
  // box and a 2-pixel margin.
  ::testing::AssertionResult textDrawn(const sf::Image& shot, const ExpectedText& expected,
                                       const sf::Drawable* backdrop = nullptr) {
    sf::Text text(sf::String::fromUtf32(expected.text.begin(), expected.text.end()), game_->font,
                  expected.size);
    text.setFillColor(expected.color);
    if (expected.centred) {
      const sf::FloatRect b = text.getLocalBounds();
      text.setOrigin(b.left + b.width * 0.5f, b.top + b.height * 0.5f);
    }
    text.setPosition(expected.at);
    game_->window.clear(toColor(kNight));
    if (backdrop != nullptr) {
      game_->window.draw(*backdrop);
    }
    game_->window.draw(text);
    const sf::Image reference = captureWindow(*game_);
    const sf::FloatRect box = text.getGlobalBounds();
    const sf::Vector2u size = shot.getSize();
    const int left = std::max(0, static_cast<int>(box.left) - 2);
    const int top = std::max(0, static_cast<int>(box.top) - 2);
    const int right = std::min(static_cast<int>(size.x), static_cast<int>(box.left + box.width) + 3);
    const int bottom = std::min(static_cast<int>(size.y), static_cast<int>(box.top + box.height) + 3);
    if (inkBounds(reference, {left, top, right - left, bottom - top},
                  [](sf::Color p) { return differsFromNight(p, 2); }) == sf::IntRect()) {
      return ::testing::AssertionFailure() << "the reference text draws nothing (no font?)";
    }
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const auto at = sf::Vector2u(static_cast<unsigned>(x), static_cast<unsigned>(y));
        if (auto result = pixelIs(shot, at, reference.getPixel(at.x, at.y), 4); !result) {
          return result << " where the text should be";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  void expectTexts(const sf::Image& shot, const std::vector<ExpectedText>& texts) {
    for (const ExpectedText& text : texts) {
      EXPECT_TRUE(textDrawn(shot, text))
          << "text of size " << text.size << " at " << text.at.x << ", " << text.at.y;
    }
  }

private:
  static void resetScene(Game& game) {
    game.sim.state = GameState::Playing;
    game.sim.animTime = 0;
    game.sim.playerPos = {640, 900};
    game.sim.playerAlive = false;
    game.sim.lives = 3;
    game.sim.score = 0;
    game.sim.bestScore = 0;
    game.sim.wave = 1;
    game.sim.enemies.clear();
    game.sim.shields.clear();
    game.sim.shots.clear();
    game.sim.particles.clear();
    game.sim.mothershipActive = false;
    game.sim.mothershipPos = {0, 0};
    game.sim.mothershipPoints = 100;
    game.sim.mothershipFade = 0;
    game.scores.highScores.clear();
    game.playerName.clear();
    game.submission->outcome = {};
    game.sim.message.clear();
    game.sim.messageTimer = 0;
  }

  static inline std::unique_ptr<Game> game_;
};
