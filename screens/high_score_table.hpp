#pragma once

struct Game;

// The local list of best scores.
void drawHighScoreTable(Game& game);
