#include "screens/high_score_table.hpp"

#include "app/game.hpp"
#include "app/name_typing.hpp"
#include "render/palette.hpp"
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
constexpr float kNameInset = 120;           // names' column left of the middle line
constexpr float kScoreOffset = 160;         // scores' column right of the middle line
constexpr const char* kEllipsis = "\u2026"; // as UTF-8

// First place amber, second pale, the rest blue.
sf::Color rankColor(std::size_t index) {
  const std::array<sf::Color, 3> colors{toColor(kAmber), toColor(kPale), toColor(kBlue)};
  return colors[std::min<std::size_t>(index, colors.size() - 1)];
}

// The rank and the name, as UTF-8; a name that would come nearer the score column than a blank's
// width is shortened with an ellipsis (the stored name stays whole).
std::string rankAndName(Game& game, std::size_t index) {
  const std::string rank = std::to_string(index + 1) + ".  ";
  std::string name = game.scores.highScores[index].name;
  const float room = kNameInset + kScoreOffset - game.font.getGlyph(U' ', kRowSize, false).advance;
  std::string label = rank + name;
  auto inkRight = [&game, &label] {
    const sf::FloatRect bounds = textBounds(game, label, true, kRowSize);
    return bounds.left + bounds.width;
  };
  while (!name.empty() && inkRight() > room) {
    eraseLastCharacter(name);
    label = rank + name + kEllipsis;
  }
  return label;
}

void drawRow(Game& game, std::size_t index, float middle) {
  const ScoreEntry& entry = game.scores.highScores[index];
  const sf::Color color = rankColor(index);
  const auto top = static_cast<float>(kFirstRowTop + kRowPitch * static_cast<int>(index));
  drawTextUtf8(game, rankAndName(game, index), middle - kNameInset, top, kRowSize, color, false);
  drawText(game, std::to_string(entry.score), middle + kScoreOffset, top, kRowSize, color, false);
}

} // namespace

void drawHighScoreTable(Game& game) {
  const sf::Color hint = promptColor(slowPhase(game.sim.animTime));
  const sf::Vector2f size = fieldSize(game);
  const float middle = 0.5f * size.x;
  drawDimmingLayer(game, 230);
  drawText(game, "BESTE FROSTLYNE", middle, 100, 38, toColor(kAmber), true);
  if (game.scores.highScores.empty()) {
    drawText(game, "Ingen high scores enna!", middle, 280, 22, toColor(kPale), true);
  }
  for (std::size_t i = 0; i < game.scores.highScores.size(); ++i) {
    drawRow(game, i, middle);
  }
  if (game.submissionFailed) {
    // The same line the result screen has for an unaccepted score, below the fifth row.
    drawText(game, "Offline - score lagret lokalt", middle, size.y - 150, 20, {150, 150, 180, 255}, true);
  }
  drawText(game, "[ SPACE ] Tilbake", middle, size.y - 100, 22, hint, true);
}
