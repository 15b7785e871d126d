#pragma once

struct Game;

// The name-entry screen for a new best score.
void drawNameEntry(Game& game);
