// Draws the program's icon, the ship on the night background, with the game's own drawing code.
// Usage: frostlyn_icons <output directory> <size>...   writes frostlyn-<size>.png for each size.

#include "game/entities.hpp"
#include "render/draw_list.hpp"
#include "render/palette.hpp"
#include "render/shape_by_shape.hpp"
#include "render/shapes.hpp"
#include "render/world.hpp"

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderTexture.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr float kViewSize = 96;             // game pixels across the icon
const sf::Vector2f kViewCentre{0, -16};     // the ship sits at (0, 0), its shot above
constexpr float kGlowPeak = 0.3926991f;     // pi / 8: the animation time of the ship's brightest glow
constexpr unsigned kSupersample = 4;        // samples per icon pixel along each axis
constexpr float kMargin = 2.0f / 64;        // transparent border, as a share of the size
constexpr float kCornerRadius = 10.0f / 64; // of the rounded square, as a share of the size
const sf::Color kGridLine{10, 40, 80, 255}; // the background grid, strong enough to show small
constexpr float kGridPitch = 24;            // game pixels between grid lines

void drawGrid(DrawList& list) {
  const float half = kViewSize / 2;
  for (float at = -2 * kGridPitch; at <= 2 * kGridPitch; at += kGridPitch) {
    appendRectangle(list, {1, kViewSize}, {0.5f, half}, {at, kViewCentre.y}, kGridLine, Blend::Alpha);
    appendRectangle(list, {kViewSize, 1}, {half, 0.5f}, {kViewCentre.x, at + kViewCentre.y}, kGridLine,
                    Blend::Alpha);
  }
}

// A shot just fired, as the playfield draws one.
void drawShot(DrawList& list, sf::Vector2f at) {
  appendCircle(list, 6, at, withAlpha(toColor(kAuroraGreen), 40), Blend::Add);
  appendRectangle(list, {4, 12}, {2, 6}, at, toColor(kAuroraGreen), Blend::Alpha);
}

sf::Image drawScene(unsigned pixels) {
  sf::RenderTexture texture;
  if (!texture.create(pixels, pixels)) {
    return {};
  }
  texture.setView(sf::View(kViewCentre, {kViewSize, kViewSize}));
  texture.clear(toColor(kNight));
  DrawList scene;
  drawGrid(scene);
  appendCircle(scene, 34, {0, -4}, withAlpha(toColor(kAuroraGreen), 18), Blend::Add);
  drawShot(scene, {0, -42});
  drawShip(scene, {0, 0}, kGlowPeak);
  drawShapeByShape(texture, sf::Font(), scene); // no texts: the font is never asked for
  texture.display();
  return texture.getTexture().copyToImage();
}

// Whether a point of the unit square lies on the icon's rounded square.
bool onIcon(float u, float v) {
  const float low = kMargin + kCornerRadius;
  const float high = 1 - kMargin - kCornerRadius;
  const float dx = std::max({low - u, u - high, 0.0f});
  const float dy = std::max({low - v, v - high, 0.0f});
  const bool inside = u >= kMargin && u <= 1 - kMargin && v >= kMargin && v <= 1 - kMargin;
  return inside && dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

// One icon pixel from its block of samples; samples off the rounded square are transparent.
sf::Color averageBlock(const sf::Image& scene, unsigned x, unsigned y, unsigned size) {
  float r = 0, g = 0, b = 0, covered = 0;
  const float samples = static_cast<float>(size * kSupersample);
  for (unsigned sy = y * kSupersample; sy < (y + 1) * kSupersample; ++sy) {
    for (unsigned sx = x * kSupersample; sx < (x + 1) * kSupersample; ++sx) {
      if (!onIcon((static_cast<float>(sx) + 0.5f) / samples, (static_cast<float>(sy) + 0.5f) / samples)) {
        continue;
      }
      const sf::Color c = scene.getPixel(sx, sy);
      r += c.r;
      g += c.g;
      b += c.b;
      covered += 1;
    }
  }
  if (covered == 0) {
    return sf::Color::Transparent;
  }
  auto channel = [covered](float sum) { return static_cast<sf::Uint8>(std::lround(sum / covered)); };
  const float all = static_cast<float>(kSupersample * kSupersample);
  return {channel(r), channel(g), channel(b), static_cast<sf::Uint8>(std::lround(255 * covered / all))};
}

sf::Image drawIcon(unsigned size) {
  const sf::Image scene = drawScene(size * kSupersample);
  sf::Image icon;
  if (scene.getSize().x == 0) {
    return icon;
  }
  icon.create(size, size, sf::Color::Transparent);
  for (unsigned y = 0; y < size; ++y) {
    for (unsigned x = 0; x < size; ++x) {
      icon.setPixel(x, y, averageBlock(scene, x, y, size));
    }
  }
  return icon;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <output directory> <size>...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  std::error_code ignored;
  std::filesystem::create_directories(outDir, ignored);
  for (int i = 2; i < argc; ++i) {
    const unsigned size = static_cast<unsigned>(std::stoul(argv[i]));
    const std::string path = (outDir / ("frostlyn-" + std::to_string(size) + ".png")).string();
    const sf::Image icon = drawIcon(size);
    if (icon.getSize().x != size || !icon.saveToFile(path)) {
      std::fprintf(stderr, "could not draw %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
