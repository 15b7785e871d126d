/*
 * Folds a Simulation into one 64-bit number by feeding its fields, byte by byte, through a single
 * running Hasher. hashSimulation calls four group functions in a fixed order, and these pass their
 * fields through small typed helpers down to mix. Every step depends on the value left by the one
 * before, so reordering the calls or the fields changes the hash of an unchanged game, and the
 * pinned goldenHash would no longer match.
 */
#include "game/state_hash.hpp"

#include "game/simulation.hpp"

#include <bit>
#include <string>

namespace {

// FNV-1a, 64 bits: simple, the same on every machine, and fast enough for a checkpoint every
// few seconds.
struct Hasher {
  std::uint64_t value = 14695981039346656037ull;
};

void mix(Hasher& h, std::uint64_t word, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    // Shifting takes the low byte first whatever the machine's byte order: 0x0102 over 2 bytes
    // mixes 0x02, then 0x01. The product wraps modulo 2^64.
    h.value = (h.value ^ ((word >> (8 * i)) & 0xffu)) * 1099511628211ull;
  }
}

// Always 8 bytes, whatever the source type; a negative value is sign-extended, so -1 mixes eight
// 0xff bytes.
void mixInt(Hasher& h, std::int64_t value) { mix(h, static_cast<std::uint64_t>(value), 8); }
// Compares bits, not values: 0.0f and -0.0f are equal but hash differently.
void mixFloat(Hasher& h, float value) { mix(h, std::bit_cast<std::uint32_t>(value), 4); }
void mixVector(Hasher& h, sf::Vector2f v) {
  mixFloat(h, v.x);
  mixFloat(h, v.y);
}
void mixColor(Hasher& h, Rgba c) {
  mix(h, (std::uint32_t{c.r} << 24u) | (std::uint32_t{c.g} << 16u) | (std::uint32_t{c.b} << 8u) | c.a, 4);
}

void mixText(Hasher& h, const std::string& text) {
  // The length goes first, so where the text ends and the next field begins is part of the hash.
  mixInt(h, static_cast<std::int64_t>(text.size()));
  for (const char c : text) {
    mix(h, static_cast<unsigned char>(c), 1);
  }
}

void mixEnemiesAndShots(Hasher& h, const Simulation& sim) {
  mixInt(h, static_cast<std::int64_t>(sim.enemies.size()));
  for (const Enemy& e : sim.enemies) {
    mixVector(h, e.pos);
    mixColor(h, e.color);
    mixInt(h, e.points);
    // Alive takes the lowest bit and the row the rest: a living enemy of row 3 gives 1 + 6 = 7, a
    // dead one 6.
    mixInt(h, (e.alive ? 1 : 0) + 2 * e.row);
    mixFloat(h, e.animFrame);
  }
  mixInt(h, static_cast<std::int64_t>(sim.shots.size()));
  for (const Shot& s : sim.shots) {
    mixVector(h, s.pos);
    mixVector(h, s.vel);
    mixInt(h, (s.alive ? 1 : 0) + (s.fromEnemy ? 2 : 0));
    mixColor(h, s.color);
  }
}

void mixShieldsAndParticles(Hasher& h, const Simulation& sim) {
  mixInt(h, static_cast<std::int64_t>(sim.shields.size()));
  for (const ShieldBlock& b : sim.shields) {
    mixVector(h, {b.rect.left, b.rect.top});
    mixVector(h, {b.rect.width, b.rect.height});
    mixInt(h, b.alive ? 1 : 0);
  }
  mixInt(h, static_cast<std::int64_t>(sim.particles.size()));
  for (const Particle& p : sim.particles) {
    mixVector(h, p.pos);
    mixVector(h, p.vel);
    mixColor(h, p.color);
    mixFloat(h, p.life);
    mixFloat(h, p.maxLife);
    mixFloat(h, p.size);
  }
}

void mixCounts(Hasher& h, const Simulation& sim) {
  for (const std::int64_t value :
       {std::int64_t{static_cast<std::int32_t>(sim.state)}, std::int64_t{sim.lives}, std::int64_t{sim.score},
        std::int64_t{sim.bestScore}, std::int64_t{sim.wave}, std::int64_t{sim.mothershipPoints},
        std::int64_t{sim.random.state}}) {
    mixInt(h, value);
  }
  for (const bool flag : {sim.playerAlive, sim.dropPending, sim.mothershipActive, sim.waveLaidOutThisFrame,
                          sim.windowHasFocus, sim.steering.left, sim.steering.right}) {
    mix(h, flag ? 1 : 0, 1);
  }
  if (sim.pendingRandomState != 0) { // mixed only when there is one: older games hash as they did
    // Without a pending state the message's length comes next, which is never negative, so -1
    // tells the two cases apart.
    mixInt(h, -1);
    mixInt(h, sim.pendingRandomState);
  }
  mixText(h, sim.message);
  mixInt(h, sim.sounds.count);
  // Slots from count on may hold ids of earlier frames, which must not make equal games differ.
  for (std::size_t i = 0; i < sim.sounds.count; ++i) {
    mixInt(h, static_cast<int>(sim.sounds.ids[i]));
  }
}

void mixTimers(Hasher& h, const Simulation& sim) {
  for (const float value :
       {sim.animTime, sim.respawnTimer, sim.formationDir, sim.stepTimer, sim.stepInterval, sim.mothershipDir,
        sim.mothershipTimer, sim.mothershipFade, sim.fireCooldown, sim.enemyFireTimer, sim.enemyFireInterval,
        sim.messageTimer, sim.waveClearTimer}) {
    mixFloat(h, value);
  }
  for (const sf::Vector2f v : {sim.playerPos, sim.mothershipPos, sim.field}) {
    mixVector(h, v);
  }
}

} // namespace

std::uint64_t hashSimulation(const Simulation& sim) {
  Hasher h;
  mixCounts(h, sim);
  mixTimers(h, sim);
  mixEnemiesAndShots(h, sim);
  mixShieldsAndParticles(h, sim);
  return h.value;
}
