#pragma once

struct Game;

// Overlays drawn over the frozen or finished playfield.
void drawPauseOverlay(Game& game);
void drawGameOver(Game& game);
void drawWaveClear(Game& game);
