#pragma once

struct Game;

// The title menu.
void drawMenu(Game& game);
