/*
 * Turns a Replay into the bytes of its file and back, and moves those bytes to and from disk.
 * Writing builds the body first, compresses it, then puts a plain header in front that carries
 * both sizes. Reading runs the other way and stops at the first thing wrong, so later steps rely
 * on earlier ones: the header's limits bound the inflating, and its frame count bounds the
 * checkpoints and frames. The put and take sides must name the same fields in the same order,
 * because the format carries no tags.
 */
#include "replay/replay_file.hpp"

#include "game/rules_version.hpp"
#include "replay/bytes.hpp"
#include "replay/start_state.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace {

// Magic, format version and rules version, 16 + 2 + 4 = 22 bytes: the part takeVersions reads.
constexpr std::size_t kSmallestFile = kReplayMagicBytes + 2 + 4;
constexpr int kStreams = 4; // of the frames: flags, times, time highs, events

// --- The body

void putStartState(ByteWriter& out, const StartState& s) {
  // Not the order of StartState, but it must be the order in takeStartState: both go by position
  // alone, so two swapped names could load without an error.
  for (const float value : {s.animTime, s.respawnTimer, s.stepTimer, s.mothershipPos.x, s.mothershipPos.y,
                            s.mothershipDir, s.mothershipFade, s.fireCooldown, s.enemyFireTimer,
                            s.messageTimer, s.waveClearTimer, s.field.x, s.field.y}) {
    putFloat(out, value);
  }
  putU32(out, static_cast<std::uint32_t>(s.bestScore));
  putU32(out, static_cast<std::uint32_t>(s.mothershipPoints));
  putU32(out, s.randomState);
  // Four booleans share a byte: a focused window with right steering held gives 2 | 8 = 10, which
  // takeStartState splits by the same bits.
  putU8(out, static_cast<std::uint8_t>((s.waveLaidOutThisFrame ? 1 : 0) | (s.windowHasFocus ? 2 : 0) |
                                       (s.steering.left ? 4 : 0) | (s.steering.right ? 8 : 0)));
  putText(out, s.message);
  putU8(out, s.sounds.count);
  for (std::size_t i = 0; i < s.sounds.count && i < s.sounds.ids.size(); ++i) {
    putU8(out, static_cast<std::uint8_t>(s.sounds.ids[i]));
  }
}

StartState takeStartState(ByteReader& in) {
  StartState s;
  for (float* value : {&s.animTime, &s.respawnTimer, &s.stepTimer, &s.mothershipPos.x, &s.mothershipPos.y,
                       &s.mothershipDir, &s.mothershipFade, &s.fireCooldown, &s.enemyFireTimer,
                       &s.messageTimer, &s.waveClearTimer, &s.field.x, &s.field.y}) {
    *value = takeFloat(in);
  }
  s.bestScore = static_cast<std::int32_t>(takeU32(in));
  s.mothershipPoints = static_cast<std::int32_t>(takeU32(in));
  s.randomState = takeU32(in);
  const std::uint8_t flags = takeU8(in);
  s.waveLaidOutThisFrame = (flags & 1) != 0;
  s.windowHasFocus = (flags & 2) != 0;
  s.steering = {(flags & 4) != 0, (flags & 8) != 0};
  s.message = takeText(in);
  s.sounds.count = takeU8(in);
  // A count from the file can be as high as 255, so the array's size bounds the loop too. The
  // count itself stays as read, for checkStartState to refuse if it is past kSoundCount.
  for (std::size_t i = 0; i < s.sounds.count && i < s.sounds.ids.size(); ++i) {
    s.sounds.ids[i] = static_cast<SoundId>(takeU8(in));
  }
  return s;
}

std::vector<std::uint8_t> bodyBytes(const Replay& replay) {
  ByteWriter out;
  putStartState(out, replay.start);
  putU32(out, static_cast<std::uint32_t>(replay.checkpoints.size()));
  for (const Checkpoint& checkpoint : replay.checkpoints) {
    putU32(out, checkpoint.frame);
    putU64(out, checkpoint.hash);
  }
  const EncodedFrames& frames = replay.frames;
  for (const auto* stream : {&frames.flags, &frames.times, &frames.timeHighs, &frames.events}) {
    putVarint(out, stream->size());
  }
  for (const auto* stream : {&frames.flags, &frames.times, &frames.timeHighs, &frames.events}) {
    putBytes(out, *stream);
  }
  return std::move(out.bytes);
}

std::string takeCheckpoints(ByteReader& in, Replay& replay) {
  const std::uint32_t count = takeU32(in);
  // One a checkpoint interval, each after a frame of at least a microsecond, and the last frame.
  if (count > replay.header.frames + 1 || count * std::size_t{12} > bytesLeft(in)) {
    return "more checkpoints than frames";
  }
  replay.checkpoints.resize(count);
  for (Checkpoint& checkpoint : replay.checkpoints) {
    checkpoint.frame = takeU32(in);
    checkpoint.hash = takeU64(in);
  }
  return {};
}

std::string takeFrames(ByteReader& in, Replay& replay) {
  // A braced list is evaluated left to right, so the varints are taken in the order bodyBytes put
  // them; arguments of an ordinary call have no such order.
  const std::uint64_t sizes[kStreams] = {takeVarint(in), takeVarint(in), takeVarint(in), takeVarint(in)};
  std::uint64_t total = 0;
  for (const std::uint64_t size : sizes) {
    // Capping each size keeps the sum from wrapping: four caps make 128 MiB at most. A capped size
    // still fails the test below, since the whole body is at most kMaxReplayBodyBytes and part of
    // it is already read.
    total += std::min<std::uint64_t>(size, kMaxReplayBodyBytes);
  }
  // The flags hold one byte a frame, so their size must be the header's frame count. An exact
  // total also means that no bytes trail the last stream.
  if (in.overrun || sizes[0] != replay.header.frames || total != bytesLeft(in)) {
    return "frame streams do not add up";
  }
  EncodedFrames& frames = replay.frames;
  std::vector<std::uint8_t>* streams[kStreams] = {&frames.flags, &frames.times, &frames.timeHighs,
                                                  &frames.events};
  for (int i = 0; i < kStreams; ++i) {
    const auto bytes = takeBytes(in, static_cast<std::size_t>(sizes[i]));
    streams[i]->assign(bytes.begin(), bytes.end());
  }
  return {};
}

// Needs replay.header filled already, as the checkpoints and frames are measured against its frame
// count. On an error, replay keeps what was read so far.
std::string readBody(std::span<const std::uint8_t> body, Replay& replay) {
  ByteReader in{body};
  replay.start = takeStartState(in);
  if (in.overrun) {
    return "truncated start state";
  }
  if (std::string reason = checkStartState(replay.start); !reason.empty()) {
    return reason;
  }
  if (std::string reason = takeCheckpoints(in, replay); !reason.empty()) {
    return reason;
  }
  return takeFrames(in, replay);
}

// --- The header

void putHeader(ByteWriter& out, const ReplayHeader& h, std::size_t body, std::size_t compressed) {
  putBytes(out, {reinterpret_cast<const std::uint8_t*>(kReplayMagic), kReplayMagicBytes});
  putU16(out, h.formatVersion);
  putU32(out, h.rulesVersion);
  putText(out, h.gameVersion);
  putText(out, h.playerName.substr(0, kMaxReplayNameBytes));
  putU32(out, static_cast<std::uint32_t>(h.score));
  putU32(out, static_cast<std::uint32_t>(h.waves));
  putU32(out, h.frames);
  putU64(out, h.gameMicroseconds);
  putU64(out, static_cast<std::uint64_t>(h.date));
  putU32(out, static_cast<std::uint32_t>(body));
  putU32(out, static_cast<std::uint32_t>(compressed));
}

std::string takeVersions(ByteReader& in, ReplayHeader& h) {
  const auto magic = takeBytes(in, kReplayMagicBytes);
  // The overrun test comes first because memcmp reads all 16 bytes.
  if (in.overrun || std::memcmp(magic.data(), kReplayMagic, kReplayMagicBytes) != 0) {
    return "not a Frostlyn replay";
  }
  h.formatVersion = takeU16(in);
  // The layout of what follows depends on the format version, so another version ends the reading
  // here.
  if (h.formatVersion != kReplayFormatVersion) {
    return "replay format version " + std::to_string(h.formatVersion) + "; this game reads version " +
           std::to_string(kReplayFormatVersion);
  }
  h.rulesVersion = takeU32(in);
  return {};
}

// Kept out of takeHeader so that readReplayHeader can still show a game played by other rules,
// which readReplay refuses.
std::string checkRules(const ReplayHeader& h) {
  if (h.rulesVersion != kRulesVersion) {
    return "played by rules version " + std::to_string(h.rulesVersion) +
           "; this game plays by rules version " + std::to_string(kRulesVersion) + " and cannot judge it";
  }
  return {};
}

std::string takeHeader(ByteReader& in, ReplayHeader& h, std::uint32_t& body, std::uint32_t& compressed) {
  if (std::string reason = takeVersions(in, h); !reason.empty()) {
    return reason;
  }
  h.gameVersion = takeText(in);
  h.playerName = takeText(in);
  h.score = static_cast<std::int32_t>(takeU32(in));
  h.waves = static_cast<std::int32_t>(takeU32(in));
  h.frames = takeU32(in);
  h.gameMicroseconds = takeU64(in);
  h.date = static_cast<std::int64_t>(takeU64(in));
  body = takeU32(in);
  compressed = takeU32(in);
  if (in.overrun) {
    return "truncated header";
  }
  if (h.playerName.size() > kMaxReplayNameBytes) {
    return "player name too long";
  }
  if (h.frames == 0 || h.frames > kMaxReplayFrames) {
    return "frame count past any real game";
  }
  // Bounded here because inflateBody allocates this size before it has seen any of the data.
  return body > kMaxReplayBodyBytes ? "frames larger than any real game" : "";
}

std::string takeCheckedHeader(ByteReader& in, ReplayHeader& h, std::uint32_t& body,
                              std::uint32_t& compressed) {
  std::string reason = takeHeader(in, h, body, compressed);
  return reason.empty() ? checkRules(h) : reason;
}

std::string inflateBody(std::span<const std::uint8_t> compressed, std::uint32_t size,
                        std::vector<std::uint8_t>& out) {
  out.resize(size);
  uLongf outSize = size;
  uLong inSize = static_cast<uLong>(compressed.size());
  const int status = uncompress2(out.data(), &outSize, compressed.data(), &inSize);
  // uncompress2 writes back how many bytes it made and how many it used, and both must be exact.
  // If the header says 1000 and the stream holds 990, the status is Z_OK but outSize is 990. Input
  // left over after the stream shows as a smaller inSize.
  if (status != Z_OK || outSize != size || inSize != compressed.size()) {
    return "corrupt or truncated frames";
  }
  return {};
}

} // namespace

std::vector<std::uint8_t> writeReplay(const Replay& replay) {
  const std::vector<std::uint8_t> body = bodyBytes(replay);
  // compressBound gives the largest result this input can have, so one compress2 call has room
  // enough; the vector is then cut to the size written back.
  uLongf compressedSize = compressBound(static_cast<uLong>(body.size()));
  std::vector<std::uint8_t> compressed(compressedSize);
  compress2(compressed.data(), &compressedSize, body.data(), static_cast<uLong>(body.size()),
            Z_BEST_COMPRESSION);
  compressed.resize(compressedSize);
  ByteWriter out;
  putHeader(out, replay.header, body.size(), compressed.size());
  putBytes(out, compressed);
  return std::move(out.bytes);
}

ReadReplayResult readReplay(std::span<const std::uint8_t> bytes) {
  ReadReplayResult result;
  if (bytes.size() > kMaxReplayFileBytes) {
    result.error = "file larger than any replay";
    return result;
  }
  ByteReader in{bytes};
  std::uint32_t bodySize = 0;
  std::uint32_t compressedSize = 0;
  result.error = bytes.size() < kSmallestFile
                     ? "too short for a replay"
                     : takeCheckedHeader(in, result.replay.header, bodySize, compressedSize);
  if (!result.error.empty()) {
    return result;
  }
  // The compressed part must end exactly where the input does. With 480 bytes left, a header that
  // says 500 means a cut file, and one that says 470 means extra bytes at the end.
  if (compressedSize != bytesLeft(in)) {
    result.error = compressedSize > bytesLeft(in) ? "truncated frames" : "bytes after the frames";
    return result;
  }
  std::vector<std::uint8_t> body;
  result.error = inflateBody(takeBytes(in, compressedSize), bodySize, body);
  if (result.error.empty()) {
    result.error = readBody(body, result.replay);
  }
  return result;
}

// The bytes may stop right after the header, as the compressed size is not held against what
// follows. On an error, header may be partly filled.
std::string readReplayHeader(std::span<const std::uint8_t> bytes, ReplayHeader& header) {
  ByteReader in{bytes};
  std::uint32_t body = 0;
  std::uint32_t compressed = 0;
  return takeHeader(in, header, body, compressed);
}

ReadReplayResult readReplayFile(const std::filesystem::path& path) {
  ReadReplayResult result;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    result.error = "cannot read " + path.string() + ": " + error.message();
    return result;
  }
  if (size > kMaxReplayFileBytes) {
    result.error = "file larger than any replay";
    return result;
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    result.error = "cannot read " + path.string();
    return result;
  }
  return readReplay(bytes);
}

std::string saveReplayFile(const std::filesystem::path& path, const Replay& replay) {
  const std::vector<std::uint8_t> bytes = writeReplay(replay);
  std::filesystem::path partial = path;
  partial += ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    // flush belongs to the test: bytes may still sit in the stream's buffer, and a full disk would
    // otherwise show only when the destructor closes the file, with no result to look at.
    if (!file.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size())) ||
        !file.flush()) {
      // Taken before remove, which can change errno.
      const std::string reason = std::strerror(errno);
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return reason;
    }
  }
  std::error_code error;
  // The stream was closed at the end of its block. Until this step, a replay already at path keeps
  // its old content.
  std::filesystem::rename(partial, path, error);
  return error ? error.message() : "";
}
