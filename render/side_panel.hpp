#pragma once

struct Game;

// The two side strips of wide windows; nothing in narrower ones.
void drawSidePanel(Game& game);
