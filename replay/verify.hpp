#pragma once

#include "replay/replay.hpp"

#include <cstdint>
#include <optional>
#include <string>

struct Simulation;

enum class Verdict {
  Matches,      // every checkpoint and the header's score, waves, frames and time reached
  DoesNotMatch, // played through, but not to what the file says
  Invalid,      // values no game can make (a forged frame or start), or an unreadable file
};

struct VerifyResult {
  Verdict verdict = Verdict::Invalid;
  std::string reason;     // empty when it matches
  std::int32_t score = 0; // as played
  std::int32_t waves = 0;
  std::uint32_t frames = 0;
  double gameSeconds = 0;
  // The score server's random state, when the game had one: what it was, whether it took over
  // the generator before the game ended, and the game time when the frame that fed it began.
  std::optional<std::uint32_t> sessionRandomState{};
  bool sessionRandomStateUsed = false;
  double sessionEventSeconds = 0;
};

// Plays the replay through the simulation alone, as fast as it goes, and compares it with its file.
VerifyResult verifyReplay(const Replay& replay);

// The recorded game's first state: the start state, then startNewGame.
Simulation startingSimulation(const Replay& replay);
