#pragma once

// Seeded games recorded as the application records them, for the replay tests: no window, no
// display.

#include "game/frame.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"
#include "game/wave.hpp"
#include "replay/recorder.hpp"
#include "replay/replay_file.hpp"
#include "support/sim_games.hpp"
#include "support/sim_support.hpp"

#include <cmath>
#include <optional>
#include <random>

// Frame times as a real clock measures them: whole microseconds near a 60 Hz frame, noisy, now and
// then a long one.
struct MeasuredClock {
  std::mt19937 random;

  float frameTime() {
    const double us = std::bernoulli_distribution(0.01)(random)
                          ? std::uniform_real_distribution<double>(17000, 60000)(random)
                          : std::normal_distribution<double>(16667, 400)(random);
    return std::min(static_cast<float>(std::lround(std::max(us, 0.0))) / 1000000.0f, kMaxFrameTime);
  }
};

// The x of an enemy shot about to fall onto the ship, or NaN when none is.
inline float incomingShotX(const Simulation& sim) {
  for (const Shot& shot : sim.shots) {
    if (shot.fromEnemy && std::abs(shot.pos.x - sim.playerPos.x) < 45 && shot.pos.y > sim.playerPos.y - 150 &&
        shot.pos.y < sim.playerPos.y) {
      return shot.pos.x;
    }
  }
  return std::nanf("");
}

// The seed's player, who also steps aside from falling shots and never leaves the interlude for
// the menu: its games go on for many waves and end lost.
inline FrameInput recordedPlayerFrame(SeededPlayer& player, const Simulation& sim) {
  FrameInput input = player.frame(sim);
  if (const float threat = incomingShotX(sim); !std::isnan(threat) && player.chance(0.9)) {
    input.steering = {threat >= sim.playerPos.x, threat < sim.playerPos.x};
  }
  if (sim.state == GameState::WaveClear) {
    std::erase_if(input.events, [](const SimEvent& e) { return e.kind == SimEventKind::Back; });
  }
  return input;
}

struct RecordedGame {
  Replay replay;
  Simulation end;                    // the state after the last frame
  std::vector<std::uint64_t> hashes; // the recorder's checkpoint hashes
  RecordResult result = RecordResult::Recording;
  PlayedGame played;
};

// A game from `sim`'s state, played by the seed's player and recorded until it ends (lost or left)
// or `maxFrames` pass. With `measured`, frame times come from a measured clock instead.
inline RecordedGame recordSeededGame(Simulation sim, unsigned playerSeed, int maxFrames,
                                     bool measured = false) {
  SeededPlayer player{std::mt19937(playerSeed)};
  MeasuredClock clock{std::mt19937(playerSeed + 1)};
  ReplayRecorder recorder;
  RecordedGame game;
  beginRecording(recorder, sim, 0);
  startNewGame(sim);
  for (int frame = 0; frame < maxFrames && game.result == RecordResult::Recording; ++frame) {
    FrameInput input = recordedPlayerFrame(player, sim);
    if (measured) {
      input.dt = clock.frameTime();
    }
    const bool interlude = sim.state == GameState::WaveClear;
    runSimulationFrame(sim, input.dt, input.steering, input.events);
    game.played.wavesCleared += !interlude && sim.state == GameState::WaveClear ? 1 : 0;
    game.played.mothershipSeen = game.played.mothershipSeen || sim.mothershipActive;
    game.played.pauses = game.played.pauses || sim.state == GameState::Paused;
    game.played.frames += 1;
    game.result = recordFrame(recorder, input, sim);
    clearSoundRequests(sim.sounds);
  }
  game.replay = recorder.replay;
  game.end = sim;
  return game;
}

// The first finished game of the player seeds from `firstSeed` on, from a seeded simulation.
inline RecordedGame firstFinishedGame(unsigned firstSeed, int maxFrames = 200000) {
  for (unsigned seed = firstSeed;; ++seed) {
    auto sim = makeTestSim(seed * 7919u);
    RecordedGame game = recordSeededGame(*sim, seed, maxFrames);
    if (game.result == RecordResult::Finished) {
      return game;
    }
  }
}
