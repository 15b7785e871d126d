#pragma once

#include "scores/score_types.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct Game;

inline constexpr const char* kScoreFileName = "frostlyn_score.txt";
inline constexpr std::size_t kMaxHighScores = 5;

// Replaces highScores with the score file's contents (empty when unreadable).
void loadScores(Game& game);

// Records one score in the list and rewrites the file.
void addScore(Game& game, const std::string& name, std::int32_t score);

// Whether a finished game's score earns a place in the list.
bool qualifiesForList(const std::vector<ScoreEntry>& list, std::int32_t score);
