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
  std::optional<std::uint32_t> sessionRandomState; // the session's state the replay took, if any
  bool sessionRandomStateUsed = false;             // and it took over before the game ended
  double sessionEventSeconds = 0;                  // game time at the frame it was fed in
};

// Plays the replay through the simulation alone, as fast as it goes, and compares it with its file.
VerifyResult verifyReplay(const Replay& replay);

// The recorded game's first state: the start state, then startNewGame.
Simulation startingSimulation(const Replay& replay);
