#include "game/effects.hpp"

#include "app/game.hpp"

void spawnBurst(Game&, sf::Vector2f, sf::Color, int) {}
void updateParticles(Game&, float) {}
