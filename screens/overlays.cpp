#include "screens/overlays.hpp"

#include "app/game.hpp"

void drawPauseOverlay(Game&) {}
void drawGameOver(Game&) {}
void drawWaveClear(Game&) {}
