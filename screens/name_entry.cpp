#include "screens/name_entry.hpp"

#include "app/game.hpp"

void drawNameEntry(Game&) {}
