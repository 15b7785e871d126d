#include "game/effects.hpp"

#include "app/game.hpp"
#include "game/random.hpp"

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159f;
constexpr float kMinSpeed = 60; // pixels per second
constexpr float kSpeedRange = 220;
constexpr float kMinLife = 0.3f; // seconds
constexpr float kLifeRange = 0.6f;
constexpr float kMinSize = 2; // radius in pixels
constexpr float kSizeRange = 4;
constexpr float kDrag = 2.5f; // share of the velocity lost per second

// The draws are taken in this order: angle, speed, life, size.
Particle makeParticle(sf::Vector2f centre, sf::Color color) {
  const float angle = 360.0f * drawUnit() * kPi / 180.0f;
  const float speed = kMinSpeed + kSpeedRange * drawUnit();
  const sf::Vector2f vel{std::cos(angle) * speed, std::sin(angle) * speed};
  const float life = kMinLife + kLifeRange * drawUnit();
  const float size = kMinSize + kSizeRange * drawUnit();
  return Particle{centre, vel, color, life, life, size};
}

} // namespace

void spawnBurst(Game& game, sf::Vector2f centre, sf::Color color, int count) {
  for (int i = 0; i < count; ++i) {
    game.particles.push_back(makeParticle(centre, color));
  }
}

void updateParticles(Game& game, float dt) {
  const float keep = 1.0f - kDrag * dt;
  for (Particle& particle : game.particles) {
    particle.pos += particle.vel * dt; // moves with the velocity from before this frame's drag
    particle.vel *= keep;
    particle.life -= dt;
  }
  std::erase_if(game.particles, [](const Particle& particle) { return particle.life <= 0; });
}
