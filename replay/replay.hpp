#pragma once

#include "game/simulation.hpp"
#include "game/sound_requests.hpp"

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <string>
#include <vector>

// A recorded game: what the simulation consumed from the frame its game started in to the frame it
// was lost in. The file form is in replay/replay_file.hpp.

// --- Limits of a real game, past which a replay is refused

inline constexpr std::size_t kMaxReplayFileBytes = 4u << 20;  // a paused day of play fits many times
inline constexpr std::size_t kMaxReplayBodyBytes = 32u << 20; // decompressed
inline constexpr std::uint32_t kMaxReplayFrames = 6'000'000;  // over a day at 60 frames a second
// A frame that stalled for seconds while a key repeated at the window system's fastest rate still
// hands the simulation fewer events than this.
inline constexpr std::uint32_t kMaxEventsPerFrame = 1024;
inline constexpr std::size_t kMaxReplayNameBytes = 64; // as the name entry allows
inline constexpr std::size_t kMaxMessageBytes = 64;
inline constexpr float kMinFieldSide = 64;      // whole pixels: a field no display mode is smaller than
inline constexpr float kMaxFieldSide = 16384;   // nor larger than
inline constexpr double kCheckpointSeconds = 5; // game time between two hashes of the whole state

// --- The record

// The values of the simulation that a new game does not set, carried over from before it (the
// menu, the game before): the replay starts from them. Every other field is set by startNewGame.
struct StartState {
  float animTime = 0;
  float respawnTimer = 0;
  std::int32_t bestScore = 0;
  float stepTimer = 0;
  sf::Vector2f mothershipPos{0, 0};
  float mothershipDir = 1;
  std::int32_t mothershipPoints = 100;
  float mothershipFade = 0;
  float fireCooldown = 0;
  float enemyFireTimer = 0;
  std::string message;
  float messageTimer = 0;
  std::uint32_t randomState = 1;
  float waveClearTimer = 0;
  bool waveLaidOutThisFrame = false;
  sf::Vector2f field{kDefaultFieldWidth, kDefaultFieldHeight};
  bool windowHasFocus = true;
  Steering steering;
  SoundRequests sounds;
};

// What the file says of its game before its frames are read.
struct ReplayHeader {
  std::uint16_t formatVersion = 0;
  std::uint32_t rulesVersion = 0;
  std::string gameVersion;
  std::string playerName; // empty until a name is given
  std::int32_t score = 0; // the final score
  std::int32_t waves = 0; // the wave the game was lost in
  std::uint32_t frames = 0;
  std::uint64_t gameMicroseconds = 0; // the frames' dt summed, in whole microseconds
  std::int64_t date = 0;              // the game's end, seconds since 1970 UTC
};

// The state's hash after frame `frame` (counted from 0).
struct Checkpoint {
  std::uint32_t frame = 0;
  std::uint64_t hash = 0;
};

// The frames in four streams, which compress far better apart (replay/frame_codec.hpp).
struct EncodedFrames {
  std::vector<std::uint8_t> flags;     // one byte a frame: steering, how dt is kept, its events
  std::vector<std::uint8_t> times;     // the low byte of each dt kept as microseconds; whole other floats
  std::vector<std::uint8_t> timeHighs; // the rest of each dt kept as microseconds
  std::vector<std::uint8_t> events;    // the events of frames whose flags do not say them whole
};

struct Replay {
  ReplayHeader header;
  StartState start;
  std::vector<Checkpoint> checkpoints; // every kCheckpointSeconds of game time, and the last frame
  EncodedFrames frames;
};
