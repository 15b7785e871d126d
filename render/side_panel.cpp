#include "render/side_panel.hpp"

#include "app/game.hpp"

void drawSidePanel(Game&) {}
