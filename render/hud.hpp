#pragma once

struct Game;

// Score, best score, wave, ships left, event message, key hints, ground line.
void drawHud(Game& game);
