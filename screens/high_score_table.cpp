#include "screens/high_score_table.hpp"

#include "app/game.hpp"

void drawHighScoreTable(Game&) {}
