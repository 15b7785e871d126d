#pragma once

#include "replay/replay.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// The .frostlyn-replay file: a header that tools can read without decompressing anything, then the
// start state, the checkpoints and the frames, compressed with zlib. All numbers little-endian.
//
//   "FROSTLYN REPLAY\n"  16 bytes
//   u16 format version, u32 rules version, text game version, text player name (a length byte and
//   UTF-8), i32 score, i32 waves, u32 frames, u64 game time in microseconds, i64 date (Unix seconds),
//   u32 body bytes, u32 compressed bytes, then the compressed body:
//   the start state, u32 checkpoints with (u32 frame, u64 hash) each, varint sizes of the four frame
//   streams, the streams (replay/frame_codec.hpp).

inline constexpr std::uint16_t kReplayFormatVersion = 1;
inline constexpr char kReplayMagic[] = "FROSTLYN REPLAY\n";
inline constexpr std::size_t kReplayMagicBytes = 16;
inline constexpr const char* kReplayExtension = ".frostlyn-replay";

// The file's bytes.
std::vector<std::uint8_t> writeReplay(const Replay& replay);

struct ReadReplayResult {
  Replay replay;
  std::string error; // empty when read; else why the bytes are no replay this game can judge
};

// Reads and checks everything that can be checked without playing: the magic, the format and rules
// versions, every size against the limits of a real game, the compressed body (its size bounded
// before it is inflated), the start state's ranges.
ReadReplayResult readReplay(std::span<const std::uint8_t> bytes);

// The header alone, of any rules version: who played, the score, when.
std::string readReplayHeader(std::span<const std::uint8_t> bytes, ReplayHeader& header);

// The same from a file; a file larger than any replay is refused before it is read.
ReadReplayResult readReplayFile(const std::filesystem::path& path);

// Writes the replay to `path` through a file beside it, renamed over it once complete. Empty when
// saved, else why not.
std::string saveReplayFile(const std::filesystem::path& path, const Replay& replay);
