#pragma once

#include "render/draw_list.hpp"

#include <SFML/Graphics/Color.hpp>
#include <SFML/System/Vector2.hpp>

struct Game;

// Shapes recorded in the frame's draw list. The returned primitive may be given
// an outline (or another origin or scale) before the next shape is drawn.

// A filled rectangle whose `origin` lands on `position`; no outline.
Primitive& drawRectangle(Game& game, sf::Vector2f size, sf::Vector2f origin, sf::Vector2f position,
                         sf::Color fill, Blend blend = Blend::Alpha);

// A filled circle centred on `position`; no outline.
Primitive& drawCircle(Game& game, float radius, sf::Vector2f position, sf::Color fill,
                      Blend blend = Blend::Alpha);

void setOutline(Primitive& shape, float thickness, sf::Color color);

sf::Color withAlpha(sf::Color color, sf::Uint8 alpha);

// A fifth of each component: the dark fill of enemy bodies and legend swatches.
sf::Color darkened(sf::Color color, sf::Uint8 alpha);

// A legend swatch: dark fill and an outline in the row's own colour, centred on `centre`.
void drawSwatch(Game& game, sf::Vector2f size, sf::Vector2f centre, sf::Color color, float outline);
