#pragma once

// Whole games of the simulation alone, driven by a player who acts from a seed, and a fingerprint
// of a simulation's every field to compare games by. For the simulation's own tests: no window,
// no display, no other library.

#include "game/frame.hpp"
#include "game/simulation.hpp"
#include "game/wave.hpp"
#include "support/sim_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// --- Fingerprint

inline void putFloat(std::ostringstream& out, float value) {
  out << std::bit_cast<std::uint32_t>(value) << ' ';
}

inline void putVector(std::ostringstream& out, sf::Vector2f v) {
  putFloat(out, v.x);
  putFloat(out, v.y);
}

inline void putColor(std::ostringstream& out, Rgba c) {
  out << int{c.r} << ',' << int{c.g} << ',' << int{c.b} << ',' << int{c.a} << ' ';
}

inline void putLists(std::ostringstream& out, const Simulation& sim) {
  out << "\nenemies ";
  for (const Enemy& e : sim.enemies) {
    putVector(out, e.pos);
    putColor(out, e.color);
    out << e.points << e.alive << e.row;
    putFloat(out, e.animFrame);
  }
  out << "\nshots ";
  for (const Shot& s : sim.shots) {
    putVector(out, s.pos);
    putVector(out, s.vel);
    out << s.alive << s.fromEnemy;
    putColor(out, s.color);
  }
  out << "\nshields ";
  for (const ShieldBlock& b : sim.shields) {
    putFloat(out, b.rect.left);
    putFloat(out, b.rect.top);
    putFloat(out, b.rect.width);
    putFloat(out, b.rect.height);
    out << b.alive;
  }
  out << "\nparticles ";
  for (const Particle& p : sim.particles) {
    putVector(out, p.pos);
    putVector(out, p.vel);
    putColor(out, p.color);
    putFloat(out, p.life);
    putFloat(out, p.maxLife);
    putFloat(out, p.size);
  }
}

// Every field of the record, floats by their bits: equal texts mean equal simulations.
inline std::string fingerprint(const Simulation& sim) {
  std::ostringstream out;
  out << static_cast<int>(sim.state) << ' ' << sim.lives << ' ' << sim.score << ' ' << sim.bestScore << ' '
      << sim.wave << ' ' << sim.playerAlive << sim.dropPending << sim.mothershipActive << ' '
      << sim.mothershipPoints << ' ' << sim.random.state << ' ' << sim.waveLaidOutThisFrame
      << sim.windowHasFocus << sim.steering.left << sim.steering.right << ' ' << sim.message << ' ';
  for (const float value :
       {sim.animTime, sim.respawnTimer, sim.formationDir, sim.stepTimer, sim.stepInterval, sim.mothershipDir,
        sim.mothershipTimer, sim.mothershipFade, sim.fireCooldown, sim.enemyFireTimer, sim.enemyFireInterval,
        sim.messageTimer, sim.waveClearTimer}) {
    putFloat(out, value);
  }
  for (const sf::Vector2f v : {sim.playerPos, sim.mothershipPos, sim.field}) {
    putVector(out, v);
  }
  for (std::size_t i = 0; i < sim.sounds.count; ++i) {
    out << static_cast<int>(sim.sounds.ids[i]);
  }
  putLists(out, sim);
  return out.str();
}

// --- A player from a seed

// The x of the living enemy column nearest the ship, or the ship's own x when none lives.
inline float nearestColumnX(const Simulation& sim) {
  float best = sim.playerPos.x;
  float bestDistance = std::numeric_limits<float>::max();
  for (const Enemy& enemy : sim.enemies) {
    const float x = enemy.pos.x + 18;
    if (enemy.alive && std::abs(x - sim.playerPos.x) < bestDistance) {
      bestDistance = std::abs(x - sim.playerPos.x);
      best = x;
    }
  }
  return best;
}

// Plays from a seed: mostly steers under the nearest column and fires, now and then pauses and
// resumes, lets another window take the focus and gives it back, changes the field's size as a
// display mode would, and takes frames of uneven length. Acts on the state it sees, as a player does.
struct SeededPlayer {
  std::mt19937 random;

  bool chance(double p) { return std::bernoulli_distribution(p)(random); }

  float frameTime() {
    return chance(0.8) ? 1.0f / 60 : std::uniform_real_distribution<float>(0.001f, kMaxFrameTime)(random);
  }

  Steering steering(const Simulation& sim) {
    if (chance(0.2)) {
      return {chance(0.5), chance(0.5)};
    }
    const float target = nearestColumnX(sim);
    return {target<sim.playerPos.x - 3, target> sim.playerPos.x + 3};
  }

  SimEvent anotherField() {
    static constexpr std::uint32_t kSizes[][2] = {{1280, 960}, {1920, 1080}, {1024, 768}, {1280, 1024}};
    const auto* size = kSizes[std::uniform_int_distribution<std::size_t>(0, 3)(random)];
    return fieldResizedEvent(size[0], size[1]);
  }

  std::vector<SimEvent> events(const Simulation& sim) {
    std::vector<SimEvent> out;
    if (chance(sim.state == GameState::Paused ? 0.02 : 0.5)) {
      out.push_back(primaryEvent(chance(0.5)));
    }
    if (chance(0.002)) {
      out.push_back(simEvent(chance(0.5) ? SimEventKind::Back : SimEventKind::PauseToggle));
    }
    if (chance(0.001)) {
      out.push_back(simEvent(SimEventKind::FocusLost));
    }
    if (!sim.windowHasFocus && chance(0.01)) {
      out.push_back(simEvent(SimEventKind::FocusGained));
    }
    if (chance(0.0005)) {
      out.push_back(anotherField());
    }
    return out;
  }

  FrameInput frame(const Simulation& sim) { return {frameTime(), steering(sim), events(sim)}; }
};

// What a game played to its end left, and a fingerprint every `checkEvery` frames on the way.
struct PlayedGame {
  std::string end;
  std::vector<std::string> checkpoints;
  int frames = 0;
  int wavesCleared = 0;
  bool mothershipSeen = false;
  bool pauses = false;
  bool fieldChanged = false;
};

inline bool gameGoesOn(GameState state) { return state != GameState::GameOver && state != GameState::Menu; }

// A new game in `sim`, played by the seed's player until it is lost or left, or for `maxFrames`.
inline PlayedGame playSeededGame(Simulation& sim, unsigned playerSeed, int maxFrames, int checkEvery = 600) {
  SeededPlayer player{std::mt19937(playerSeed)};
  PlayedGame game;
  const sf::Vector2f startField = sim.field;
  startNewGame(sim);
  while (gameGoesOn(sim.state) && game.frames < maxFrames) {
    const FrameInput input = player.frame(sim);
    const bool interlude = sim.state == GameState::WaveClear;
    runSimulationFrame(sim, input.dt, input.steering, input.events);
    clearSoundRequests(sim.sounds); // played by the application after every frame
    ++game.frames;
    game.wavesCleared += !interlude && sim.state == GameState::WaveClear ? 1 : 0;
    game.mothershipSeen = game.mothershipSeen || sim.mothershipActive;
    game.pauses = game.pauses || sim.state == GameState::Paused;
    game.fieldChanged = game.fieldChanged || sim.field != startField;
    if (game.frames % checkEvery == 0) {
      game.checkpoints.push_back(fingerprint(sim));
    }
  }
  game.end = fingerprint(sim);
  return game;
}
