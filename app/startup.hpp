#pragma once

struct Game;

// Start-up in its fixed order: seed, window, grid, font, sounds, scores.
void startUp(Game& game);
