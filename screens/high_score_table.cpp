#include "screens/high_score_table.hpp"

#include "app/game.hpp"
#include "render/pulse.hpp"
#include "render/text.hpp"
#include "screens/screen_layout.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr unsigned kRowSize = 24;
constexpr int kFirstRowTop = 220; // pixels, whatever the window's height
constexpr int kRowPitch = 62;
constexpr float kNameInset = 120;   // names' column left of the middle line
constexpr float kScoreOffset = 160; // scores' column right of the middle line
constexpr sf::Uint32 kEllipsis = 0x2026;

// First place amber, second pale, the rest blue.
sf::Color rankColor(std::size_t index) {
  const std::array<sf::Color, 3> colors{kAmber, kPale, kBlue};
  return colors[std::min<std::size_t>(index, colors.size() - 1)];
}

// The rank and the name; a name that would come nearer the score column than a blank's width is
// shortened with an ellipsis (the stored name stays whole).
sf::String rankAndName(const Game& game, std::size_t index) {
  const sf::String rank = fromUtf8(std::to_string(index + 1) + ".  ");
  sf::String name = fromUtf8(game.highScores[index].name);
  const float room = kNameInset + kScoreOffset - game.font.getGlyph(U' ', kRowSize, false).advance;
  sf::Text text(rank + name, game.font, kRowSize);
  auto inkRight = [&text] { return text.getLocalBounds().left + text.getLocalBounds().width; };
  while (!name.isEmpty() && inkRight() > room) {
    name.erase(name.getSize() - 1);
    text.setString(rank + name + sf::String(kEllipsis));
  }
  return text.getString();
}

void drawRow(Game& game, std::size_t index, float middle) {
  const ScoreEntry& entry = game.highScores[index];
  const sf::Color color = rankColor(index);
  const auto top = static_cast<float>(kFirstRowTop + kRowPitch * static_cast<int>(index));
  sf::Text label = makeText(game, rankAndName(game, index), kRowSize, color, false);
  label.setPosition(middle - kNameInset, top);
  game.window.draw(label);
  drawText(game, std::to_string(entry.score), middle + kScoreOffset, top, kRowSize, color, false);
}

} // namespace

void drawHighScoreTable(Game& game) {
  const sf::Color hint = promptColor(slowPhase(game.animTime));
  const sf::Vector2f size = fieldSize(game);
  const float middle = 0.5f * size.x;
  drawDimmingLayer(game, 230);
  drawText(game, "BESTE FROSTLYNE", middle, 100, 38, kAmber, true);
  if (game.highScores.empty()) {
    drawText(game, "Ingen high scores enna!", middle, 280, 22, kPale, true);
  }
  for (std::size_t i = 0; i < game.highScores.size(); ++i) {
    drawRow(game, i, middle);
  }
  drawText(game, "[ SPACE ] Tilbake", middle, size.y - 100, 22, hint, true);
}
