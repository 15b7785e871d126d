#pragma once

#include "render/draw_list.hpp"

struct Game;

// The playfield's objects, each drawn from the fields of the Game.
void drawShields(Game& game);
void drawEnemies(Game& game);
void drawMothership(Game& game);
void drawShots(Game& game);
void drawPlayerShip(Game& game);

// The ship's shapes centred on `centre`, into any list: the frame's, and the program's icons'.
void drawShip(DrawList& list, sf::Vector2f centre, float animTime);
