#pragma once

#include "render/draw_list.hpp"

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

// Draws the list the plain way, one library shape or text object and one draw
// call per primitive: the benchmark's floor and the pixel tests' reference.
void drawShapeByShape(sf::RenderTarget& target, const sf::Font& font, const DrawList& list);
