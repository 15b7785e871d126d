#pragma once

#include <SFML/Graphics/Color.hpp>
#include <SFML/System/Vector2.hpp>

struct Game;

// Appends `count` particles flying out from `centre` in every direction.
void spawnBurst(Game& game, sf::Vector2f centre, sf::Color color, int count);

// Moves, slows and expires the particles, keeping the survivors' order.
void updateParticles(Game& game, float dt);
