#pragma once

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/RectangleShape.hpp>

struct Game;

// Every circle of the game is approximated by this many points.
inline constexpr std::size_t kCirclePoints = 30;

// A filled rectangle whose `origin` lands on `position`; no outline.
sf::RectangleShape makeRectangle(sf::Vector2f size, sf::Vector2f origin, sf::Vector2f position,
                                 sf::Color fill);

// A filled circle centred on `position`; no outline.
sf::CircleShape makeCircle(float radius, sf::Vector2f position, sf::Color fill);

sf::Color withAlpha(sf::Color color, sf::Uint8 alpha);

// A fifth of each component: the dark fill of enemy bodies and legend swatches.
sf::Color darkened(sf::Color color, sf::Uint8 alpha);

// A legend swatch: dark fill and an outline in the row's own colour, centred on `centre`.
void drawSwatch(Game& game, sf::Vector2f size, sf::Vector2f centre, sf::Color color, float outline);
