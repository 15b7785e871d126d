#pragma once

struct Game;

// Score, best score, wave, ships left, event message, key hints, ground line.
void drawHud(Game& game);

// The volume for a moment after it changed, on every screen, under the top line.
void drawVolumeNotice(Game& game);
