/*
 * Builds each frame back to front as a list of primitives, then sends the whole list to the window
 * at once. The layers are chosen by the simulation's state, between the shared background and
 * particles below and the volume notice on top. The background grid is kept between frames and the
 * list only points at its vertices, so it must not be rebuilt between drawBackground and
 * submitDrawing.
 */
#include "render/frame.hpp"

#include "app/game.hpp"
#include "render/hud.hpp"
#include "render/palette.hpp"
#include "render/shape_by_shape.hpp"
#include "render/shapes.hpp"
#include "render/side_panel.hpp"
#include "render/world.hpp"
#include "screens/high_score_table.hpp"
#include "screens/menu.hpp"
#include "screens/name_entry.hpp"
#include "screens/overlays.hpp"
#include "screens/submit_screens.hpp"

#include <array>
#include <cmath>

namespace {

constexpr unsigned kGridPitch = 60;
const sf::Color kGridColor{10, 40, 80, 30};
const std::array<sf::Color, 3> kGlowColors{{{108, 92, 231, 15}, {29, 158, 117, 15}, {55, 138, 221, 15}}};

void drawGlows(Game& game) {
  const float width = fieldSize(game).x;
  const float t = game.sim.animTime;
  for (int i = 0; i < 3; ++i) {
    const float fi = static_cast<float>(i);
    // The radius swings between 190 and 330; the phase step of 2.1 radians, about a third of a
    // turn, keeps the three glows from swelling together.
    const float radius = 260 + 70 * std::sin(t + 2.1f * fi);
    // The centres sway up to 40 pixels around a quarter, a half and three quarters of the width
    // (200, 400 and 600 in a field 800 wide) and stay within 20 pixels of the top edge, so roughly
    // the lower half of each glow shows.
    const sf::Vector2f centre{(0.25f + 0.25f * fi) * width + 40 * std::sin(0.7f * t + fi),
                              20 * std::sin(0.5f * t + 1.3f * fi)};
    drawCircle(game, radius, centre, kGlowColors[i], Blend::Add);
  }
}

// The calls run from back to front, so the HUD and the side panel cover whatever they overlap. The
// paused screen passes false and leaves the shots out.
void drawPlayfield(Game& game, bool withShots) {
  drawShields(game);
  drawEnemies(game);
  drawMothership(game);
  if (withShots) {
    drawShots(game);
  }
  drawPlayerShip(game);
  drawHud(game);
  drawSidePanel(game);
}

} // namespace

void drawStateLayers(Game& game) {
  switch (game.sim.state) {
  case GameState::Menu: drawMenu(game); break;
  case GameState::Playing: drawPlayfield(game, true); break;
  case GameState::Paused:
    drawPlayfield(game, false);
    drawPauseOverlay(game);
    break;
  // Only shields and enemies remain under the game-over layer; the player's ship, the mothership
  // and the shots are not drawn.
  case GameState::GameOver:
    drawShields(game);
    drawEnemies(game);
    drawHud(game);
    drawGameOver(game);
    break;
  case GameState::WaveClear:
    drawHud(game);
    drawWaveClear(game);
    break;
  case GameState::NameEntry: drawNameEntry(game); break;
  case GameState::HighScoreTable: drawHighScoreTable(game); break;
  case GameState::Submitting: drawSubmitting(game); break;
  case GameState::SubmitResult: drawSubmitResult(game); break;
  }
}

void buildBackgroundGrid(Game& game) {
  const sf::Vector2f size = fieldSize(game);
  const auto width = static_cast<unsigned>(size.x);
  const auto height = static_cast<unsigned>(size.y);
  game.backgroundGrid.clear();
  auto addLine = [&game](float x0, float y0, float x1, float y1) {
    game.backgroundGrid.emplace_back(sf::Vector2f(x0, y0), kGridColor, sf::Vector2f(0, 0));
    game.backgroundGrid.emplace_back(sf::Vector2f(x1, y1), kGridColor, sf::Vector2f(0, 0));
  };
  // The far edge is excluded: a width of 120 gives lines at 0 and 60. Whole coordinates matter,
  // since the batching turns a line into a rectangle only when both its ends lie on whole pixels.
  for (unsigned x = 0; x < width; x += kGridPitch) {
    addLine(static_cast<float>(x), 0, static_cast<float>(x), size.y);
  }
  for (unsigned y = 0; y < height; y += kGridPitch) {
    addLine(0, static_cast<float>(y), size.x, static_cast<float>(y));
  }
}

void drawBackground(Game& game) {
  // An empty grid records no primitive, and the glows are drawn regardless.
  if (!game.backgroundGrid.empty()) {
    appendLines(game.drawing.list, game.backgroundGrid.data(), game.backgroundGrid.size());
  }
  drawGlows(game);
}

void drawParticles(Game& game) {
  for (const Particle& p : game.sim.particles) {
    // The share of life left drives both size and opacity: at half life a particle of size 6 has
    // radius 3 and alpha 110. It needs a nonzero maxLife, and a share from 0 to 1 keeps the alpha
    // within its byte.
    const float f = p.life / p.maxLife;
    const float radius = f * p.size;
    const auto alpha = static_cast<sf::Uint8>(f * 220);
    drawCircle(game, radius, p.pos, withAlpha(toColor(p.color), alpha), Blend::Add);
  }
}

void submitDrawing(Game& game) {
  FrameDrawing& drawing = game.drawing;
  if (drawing.oneCallPerShape) {
    drawShapeByShape(game.window, game.font, drawing.list);
  } else {
    drawBatched(game.window, game.font, drawing.list, drawing.texts, drawing.batches);
  }
  // Cleared only after drawing, as both paths read the primitives and their text bytes from the
  // list. The text cache is trimmed last because drawBatched lays out this frame's texts through
  // it.
  clearDrawList(drawing.list);
  forgetUnusedTexts(drawing.texts);
}

void drawFrame(Game& game) {
  game.window.clear(toColor(kNight));
  drawBackground(game);
  drawParticles(game);
  drawStateLayers(game);
  // Recorded last, so it lies above every state's screen; anything recorded after submitDrawing
  // would wait for the next frame.
  drawVolumeNotice(game);
  submitDrawing(game);
  game.window.display();
}
