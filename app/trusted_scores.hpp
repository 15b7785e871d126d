#pragma once

// A game's part in trusted scores: the session asked for when it starts, its random state fed to
// the simulation when the reply is in, and the lost game's replay uploaded before name entry.

#include "app/input.hpp"

#include <memory>
#include <string>

struct Game;
struct Replay;
struct SessionSlot;
struct UploadSlot;

struct TrustedScores {
  std::shared_ptr<SessionSlot> session; // asked at this game's start; null when nothing was asked
  std::string sessionId;                // once the state was fed: the session the replay belongs to
  std::shared_ptr<UploadSlot> upload;   // the last lost game's upload; null when none went
};

// A game has just started: forget the last game's session and upload, and ask for a session when
// the player allows the network and a server is set. Play never waits for it.
void askForSession(Game& game);

// In every frame of a game, after the interlude's step: once the session's reply is in, its
// random state goes to the simulation as an event of this frame.
void feedSessionState(Game& game, EventRules rules);

// The game in `replay` was just lost: when its name will be asked for, its replay goes to the
// server now, with the session when the state was fed.
void uploadLostGame(Game& game, const Replay& replay);
