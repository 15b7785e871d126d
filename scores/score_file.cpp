#include "scores/score_file.hpp"

#include "app/game.hpp"

void loadScores(Game&) {}
void addScore(Game&, const std::string&, std::int32_t) {}

bool qualifiesForList(const std::vector<ScoreEntry>& list, std::int32_t score) {
  if (list.size() >= kMaxHighScores) {
    return score > list[kMaxHighScores - 1].score;
  }
  return score > 0;
}
