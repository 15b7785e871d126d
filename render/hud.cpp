#include "render/hud.hpp"

#include "app/game.hpp"

void drawHud(Game&) {}
