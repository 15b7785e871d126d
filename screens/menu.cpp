#include "screens/menu.hpp"

#include "app/game.hpp"

void drawMenu(Game&) {}
