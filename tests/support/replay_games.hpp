#pragma once

// Seeded games recorded as the application records them, for the replay tests: no window, no
// display.

#include "game/frame.hpp"
#include "game/simulation.hpp"
#include "game/sound_requests.hpp"
#include "game/state_hash.hpp"
#include "game/wave.hpp"
#include "replay/game_clock.hpp"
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
  double jitter = 250; // microseconds, the standard deviation of the frame times' noise

  float frameTime() {
    const double us = std::bernoulli_distribution(0.01)(random)
                          ? std::uniform_real_distribution<double>(17000, 60000)(random)
                          : std::normal_distribution<double>(16667, jitter)(random);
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

// A score server's random state, fed at the end of the events of frame `frame` of the game.
struct SessionFeed {
  int frame = 0;
  std::uint32_t state = 0;
};

// A game from `sim`'s state, played by the seed's player and recorded until it ends (lost or left)
// or `maxFrames` pass. With `measured`, frame times come from a measured clock instead; with
// `session`, the state arrives as the application feeds it.
inline RecordedGame recordSeededGame(Simulation sim, unsigned playerSeed, int maxFrames,
                                     bool measured = false,
                                     std::optional<SessionFeed> session = std::nullopt) {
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
    if (session && session->frame == frame) {
      input.events.push_back(newRandomStateEvent(session->state));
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

// The first finished game of the player seeds from `firstSeed` on, from a seeded simulation; with
// `measured`, its frame times come from a measured clock.
inline RecordedGame firstFinishedGame(unsigned firstSeed, int maxFrames = 200000, bool measured = false,
                                      std::optional<SessionFeed> session = std::nullopt) {
  for (unsigned seed = firstSeed;; ++seed) {
    auto sim = makeTestSim(seed * 7919u);
    RecordedGame game = recordSeededGame(*sim, seed, maxFrames, measured, session);
    if (game.result == RecordResult::Finished) {
      return game;
    }
  }
}

// Keys as a hand holds them: the steering changes now and then, Space is held for stretches, sending
// a press and then, after the keyboard's delay, a repeat every other frame (30 a second at 60 Hz).
struct KeyboardHands {
  Steering steering;
  bool spaceHeld = false;
  int heldFrames = 0;
};

inline FrameInput keyboardFrame(SeededPlayer& player, KeyboardHands& hands, const Simulation& sim) {
  constexpr int kRepeatDelayFrames = 30;
  FrameInput input = recordedPlayerFrame(player, sim);
  if (player.chance(0.08)) {
    hands.steering = input.steering;
  }
  input.steering = hands.steering;
  std::erase_if(input.events, [](const SimEvent& e) { return e.kind == SimEventKind::Primary; });
  if (player.chance(hands.spaceHeld ? 0.03 : 0.05)) {
    hands.spaceHeld = !hands.spaceHeld;
    hands.heldFrames = 0;
  }
  if (hands.spaceHeld) {
    if (hands.heldFrames == 0 || (hands.heldFrames >= kRepeatDelayFrames && hands.heldFrames % 2 == 0)) {
      input.events.insert(input.events.begin(), primaryEvent(hands.heldFrames > 0));
    }
    ++hands.heldFrames;
  }
  return input;
}

// Ten minutes of frames as a real clock measures them (`jitter` microseconds of noise), played by
// the seed's player with the keys held as a hand holds them, or pressed at random (a lost game is
// followed by the next), with a checkpoint every kCheckpointSeconds: the size of a long game.
inline Replay tenMinutesOfPlay(unsigned seed, double jitter = 250, bool hands = true) {
  constexpr double kTenMinutes = 600;
  auto sim = makeTestSim(seed);
  SeededPlayer player{std::mt19937(seed)};
  MeasuredClock clock{std::mt19937(seed + 1), jitter};
  Replay replay;
  TimeContext context;
  GameClock gameClock;
  KeyboardHands keyboard;
  startNewGame(*sim);
  while (gameClock.seconds < kTenMinutes) {
    FrameInput input = hands ? keyboardFrame(player, keyboard, *sim) : recordedPlayerFrame(player, *sim);
    input.dt = clock.frameTime();
    runSimulationFrame(*sim, input.dt, input.steering, input.events);
    clearSoundRequests(sim->sounds);
    encodeFrame(replay.frames, context, input.dt, input.steering, input.events);
    if (advanceGameClock(gameClock, input.dt)) {
      replay.checkpoints.push_back(
          {static_cast<std::uint32_t>(replay.frames.flags.size() - 1), hashSimulation(*sim)});
    }
    if (sim->state == GameState::GameOver) {
      sim->state = GameState::Menu;
      startNewGame(*sim);
    }
  }
  replay.header.frames = static_cast<std::uint32_t>(replay.frames.flags.size());
  replay.header.playerName = "Tester";
  return replay;
}
