#include "game/effects.hpp"

#include "game/random.hpp"
#include "game/simulation.hpp"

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
Particle makeParticle(Random& random, sf::Vector2f centre, Rgba color) {
  const float angle = 360.0f * drawUnit(random) * kPi / 180.0f;
  const float speed = kMinSpeed + kSpeedRange * drawUnit(random);
  const sf::Vector2f vel{std::cos(angle) * speed, std::sin(angle) * speed};
  const float life = kMinLife + kLifeRange * drawUnit(random);
  const float size = kMinSize + kSizeRange * drawUnit(random);
  return Particle{centre, vel, color, life, life, size};
}

} // namespace

void spawnBurst(Simulation& sim, sf::Vector2f centre, Rgba color, int count) {
  for (int i = 0; i < count; ++i) {
    sim.particles.push_back(makeParticle(sim.random, centre, color));
  }
}

void updateParticles(Simulation& sim, float dt) {
  const float keep = 1.0f - kDrag * dt;
  for (Particle& particle : sim.particles) {
    particle.pos += particle.vel * dt; // moves with the velocity from before this frame's drag
    particle.vel *= keep;
    particle.life -= dt;
  }
  std::erase_if(sim.particles, [](const Particle& particle) { return particle.life <= 0; });
}
