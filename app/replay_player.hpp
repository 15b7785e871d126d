#pragma once

#include "game/frame.hpp"
#include "replay/frame_codec.hpp"
#include "replay/replay.hpp"
#include "replay/verify.hpp"

#include <SFML/Window/Event.hpp>

#include <cstdint>

struct Game;

// Watching a replay: its frames are played through the game's own simulation, sounds and drawing at
// the pace they were recorded at.
inline constexpr float kFastForward = 4;        // times as fast while the right arrow is held
inline constexpr float kLongestCatchUp = 0.25f; // seconds of play owed after a stall, at most

struct ReplayPlayback {
  Replay replay;
  VerifyResult verdict; // the replay played through once before watching
  FrameDecoder decoder;
  FrameInput next; // the frame to play when its time has come
  std::uint32_t played = 0;
  double owed = 0; // seconds of recorded time due but not yet played
  bool paused = false;
  bool fast = false;
  bool finished = false; // every frame played: the end screen shows
};

// Ready to watch `replay` in `game`: its first state in game.sim, its verdict known.
ReplayPlayback startPlayback(Game& game, Replay replay);

// `elapsed` seconds of real time pass: every recorded frame whose time has come is played, its
// sounds with it.
void advancePlayback(Game& game, ReplayPlayback& playback, float elapsed);

// One window event: Space pauses, the right arrow plays fast while held, Escape leaves.
void handlePlaybackEvent(Game& game, ReplayPlayback& playback, const sf::Event& event);

// The recorded game as it was, and at the end its score and whether it matched its file.
void drawPlayback(Game& game, const ReplayPlayback& playback);

// Watches until the window is closed or Escape is pressed.
void watchReplay(Game& game, Replay replay);
