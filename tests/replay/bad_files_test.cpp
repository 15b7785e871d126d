/*
 * Damages one recorded game in many ways and checks that each file is refused with the right
 * reason. The damage is done at three levels: to a decoded frame, to the replay record, or to the
 * written bytes. Each result goes to readReplay, and to verifyReplay only if the reader found no
 * error. The undamaged game must match, which shows that the refusals come from the damage. The
 * last two tests read from disk, for a huge file and a missing one.
 */
#include "fuzz/fuzz_inputs.hpp"
#include "replay/frame_codec.hpp"
#include "replay/replay_file.hpp"
#include "replay/verify.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Recorded on the first call and kept for the whole run. The helpers below change copies, so no
// case sees another's damage.
const RecordedGame& genuineGame() {
  static const RecordedGame game = firstFinishedGame(40);
  return game;
}

// Takes the frame count from the header, which must still be right. One decoder runs through all
// the frames, so they have to be read in order from the first.
std::vector<FrameInput> decodeAll(const Replay& replay) {
  std::vector<FrameInput> frames(replay.header.frames);
  FrameDecoder decoder = startDecoding(replay.frames);
  for (FrameInput& frame : frames) {
    EXPECT_EQ(decodeFrame(decoder, frame), "");
  }
  return frames;
}

// Starts with empty streams and a new time context, since the context carries over from frame to
// frame. The header's count follows the new number of frames, but score, waves and checkpoints
// stay as they were, so the cases that add or drop a frame disagree with them.
void encodeAll(Replay& replay, const std::vector<FrameInput>& frames) {
  replay.frames = {};
  TimeContext context;
  for (const FrameInput& frame : frames) {
    encodeFrame(replay.frames, context, frame.dt, frame.steering, frame.events);
  }
  replay.header.frames = static_cast<std::uint32_t>(frames.size());
}

// The genuine game with one of its frames changed by `change`.
Bytes withForgedFrame(const std::function<void(FrameInput&)>& change) {
  Replay replay = genuineGame().replay;
  std::vector<FrameInput> frames = decodeAll(replay);
  // The middle frame, such as number 500 of 1001 counted from 0: the reader has to get through
  // good frames before it meets the bad one.
  change(frames[frames.size() / 2]);
  encodeAll(replay, frames);
  return writeReplay(replay);
}

// Changes the record before it is written, so the file is well formed and only its content is
// wrong.
Bytes withRecord(const std::function<void(Replay&)>& change) {
  Replay replay = genuineGame().replay;
  change(replay);
  return writeReplay(replay);
}

// Changes the bytes after writing, so nothing that writeReplay worked out from them is brought up
// to date.
Bytes withBytes(const std::function<void(Bytes&)>& change) {
  Bytes bytes = writeReplay(genuineGame().replay);
  change(bytes);
  return bytes;
}

// Where the header's fields lie: after the magic, the two versions and the two texts.
std::size_t afterTexts(const Bytes& bytes) {
  std::size_t pos = kReplayMagicBytes + 2 + 4;
  // Each text is one length byte followed by that many bytes: a length of 5 moves the position by
  // 6.
  pos += 1 + bytes[pos];
  return pos + 1 + bytes[pos];
}

// Writes the lowest byte first: 0x01020304 is stored as 04 03 02 01. All four bytes must lie
// inside the vector, as nothing checks the position. The table uses it for the frame count, 8
// bytes after the texts, and for the size of the frames, 28 bytes after them.
void putU32At(Bytes& bytes, std::size_t pos, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

struct BadFile {
  const char* name;
  // Called by the test, so a file is built only when its turn comes and a failure in building it
  // is reported under its name.
  std::function<Bytes()> make;
  Verdict verdict;     // Invalid when the reader already refuses it
  const char* message; // a part of the reason given
};

// DoesNotMatch can only come from verifyReplay, so those files must pass the reader first.
// Checkpoints are counted from 1 in the messages: changing checkpoints[2] is reported as
// checkpoint 3.
const std::vector<BadFile>& badFiles() {
  static const std::vector<BadFile> table = {
      {"empty", [] { return Bytes{}; }, Verdict::Invalid, "too short for a replay"},
      {"truncated", [] { return withBytes([](Bytes& b) { b.resize(b.size() - 10); }); }, Verdict::Invalid,
       "truncated frames"},
      {"cut in the header", [] { return withBytes([](Bytes& b) { b.resize(40); }); }, Verdict::Invalid,
       "truncated header"},
      {"corrupted", [] { return withBytes([](Bytes& b) { b[b.size() - 40] ^= 0x5a; }); }, Verdict::Invalid,
       "corrupt or truncated frames"},
      {"another file", [] { return withBytes([](Bytes& b) { b[0] = 'X'; }); }, Verdict::Invalid,
       "not a Frostlyn replay"},
      {"another format version", [] { return withRecord([](Replay& r) { r.header.formatVersion = 2; }); },
       Verdict::Invalid, "replay format version 2; this game reads version 1"},
      {"another rules version", [] { return withRecord([](Replay& r) { r.header.rulesVersion += 1; }); },
       Verdict::Invalid, "cannot judge it"},
      {"dt negative", [] { return withForgedFrame([](FrameInput& f) { f.dt = -0.01f; }); }, Verdict::Invalid,
       "frame time negative, not a number, infinite or above 0.05 s"},
      {"dt not a number",
       [] { return withForgedFrame([](FrameInput& f) { f.dt = std::numeric_limits<float>::quiet_NaN(); }); },
       Verdict::Invalid, "not a number"},
      {"dt infinite",
       [] { return withForgedFrame([](FrameInput& f) { f.dt = std::numeric_limits<float>::infinity(); }); },
       Verdict::Invalid, "infinite"},
      {"dt above the cap", [] { return withForgedFrame([](FrameInput& f) { f.dt = 0.0501f; }); },
       Verdict::Invalid, "above 0.05 s"},
      {"too many events",
       [] {
         // One event more than allowed, each of a known kind, so only their number can be refused.
         return withForgedFrame(
             [](FrameInput& f) { f.events.assign(kMaxEventsPerFrame + 1, primaryEvent(true)); });
       },
       Verdict::Invalid, "more events in a frame than a keyboard can make"},
      {"unknown event kind",
       [] {
         return withForgedFrame([](FrameInput& f) {
           f.events = {{static_cast<SimEventKind>(9), false, 0, 0, 0}};
         });
       },
       Verdict::Invalid, "unknown event kind 9"},
      {"a random state of 0",
       [] { return withForgedFrame([](FrameInput& f) { f.events = {newRandomStateEvent(0)}; }); },
       Verdict::Invalid, "a new random state of 0"},
      {"two random states in one frame",
       [] {
         return withForgedFrame([](FrameInput& f) {
           f.events = {newRandomStateEvent(5), newRandomStateEvent(6)};
         });
       },
       Verdict::Invalid, "a second new random state in one game"},
      {"two random states in one game",
       [] {
         return withRecord([](Replay& r) {
           std::vector<FrameInput> frames = decodeAll(r);
           // Two neighbouring frames with one event each: the reader has to remember the first
           // across frames. Both carry the same value, so it is the repeat that is refused and not
           // a difference.
           frames[frames.size() / 2].events.push_back(newRandomStateEvent(5));
           frames[frames.size() / 2 + 1].events.push_back(newRandomStateEvent(5));
           encodeAll(r, frames);
         });
       },
       Verdict::Invalid, "a second new random state in one game"},
      {"a random state cut short",
       [] {
         return withRecord([](Replay& r) {
           std::vector<FrameInput> frames = decodeAll(r);
           // Added as the last event of the last frame, so its bytes end the event stream and the
           // cut below falls inside it.
           frames.back().events.push_back(newRandomStateEvent(0x01020304));
           encodeAll(r, frames);
           r.frames.events.resize(r.frames.events.size() - 2);
         });
       },
       Verdict::Invalid, "events cut short"},
      {"field no display has",
       [] { return withForgedFrame([](FrameInput& f) { f.events = {fieldResizedEvent(20, 20)}; }); },
       Verdict::Invalid, "field size out of range"},
      {"frame count past any game",
       [] { return withBytes([](Bytes& b) { putU32At(b, afterTexts(b) + 8, kMaxReplayFrames + 1); }); },
       Verdict::Invalid, "frame count past any real game"},
      {"frames larger than any game",
       [] { return withBytes([](Bytes& b) { putU32At(b, afterTexts(b) + 28, kMaxReplayBodyBytes + 1); }); },
       Verdict::Invalid, "frames larger than any real game"},
      {"forged start: a formation that never steps",
       [] { return withRecord([](Replay& r) { r.start.stepTimer = 1000; }); }, Verdict::Invalid,
       "start state: stepTimer out of range"},
      {"forged start: no fire cooldown limit",
       [] { return withRecord([](Replay& r) { r.start.fireCooldown = -5; }); }, Verdict::Invalid,
       "start state: fireCooldown out of range"},
      {"a score the frames do not reach", [] { return withRecord([](Replay& r) { r.header.score += 10; }); },
       Verdict::DoesNotMatch, "the frames reach a score of"},
      {"more waves than played", [] { return withRecord([](Replay& r) { r.header.waves += 1; }); },
       Verdict::DoesNotMatch, "the frames reach wave"},
      {"a checkpoint changed", [] { return withRecord([](Replay& r) { r.checkpoints[2].hash ^= 1; }); },
       Verdict::DoesNotMatch, "checkpoint 3 (frame"},
      {"the last frame left out",
       [] {
         return withRecord([](Replay& r) {
           std::vector<FrameInput> frames = decodeAll(r);
           frames.pop_back();
           encodeAll(r, frames);
           // Moves back with the end of the game, so the last checkpoint keeps its distance from
           // the last frame.
           r.checkpoints.back().frame -= 1;
         });
       },
       Verdict::DoesNotMatch, "not lost by its last frame"},
      {"a frame more than the game",
       [] {
         return withRecord([](Replay& r) {
           std::vector<FrameInput> frames = decodeAll(r);
           // The game is already over when this copy is reached, so the play-through ends one
           // frame too early.
           frames.push_back(frames.back());
           encodeAll(r, frames);
         });
       },
       Verdict::DoesNotMatch, "before its last"},
  };
  return table;
}

// Each bad file is refused with its reason, by the reader or by the play-through, and never crashes.
TEST(BadReplays, EachIsRefusedWithItsReason) {
  for (const BadFile& bad : badFiles()) {
    SCOPED_TRACE(bad.name);
    const Bytes bytes = bad.make();
    keepFuzzSeed("replay", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    const ReadReplayResult read = readReplay(bytes);
    // Starts as the reader's refusal and is replaced only if there was no error, so both ways of
    // refusing are checked alike below.
    VerifyResult result{Verdict::Invalid, read.error};
    if (read.error.empty()) {
      result = verifyReplay(read.replay);
    }
    EXPECT_EQ(result.verdict, bad.verdict);
    EXPECT_NE(result.reason.find(bad.message), std::string::npos) << result.reason;
  }
}

TEST(BadReplays, TheGenuineFileMatches) {
  const Bytes bytes = writeReplay(genuineGame().replay);
  keepFuzzSeed("replay", {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  const ReadReplayResult read = readReplay(bytes);
  // Stops here on an error, because the record would not be fit to play through.
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(verifyReplay(read.replay).verdict, Verdict::Matches);
}

// A 100 MB file is refused from its size, before a byte of it is read (a sparse file: nothing is
// written to disk).
TEST(BadReplays, AHugeFileIsRefusedBeforeItIsRead) {
  // The process number keeps test runs going on at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("frostlyn-huge-" + std::to_string(::getpid()));
  // resize_file needs an existing file, so the stream creates it first and the comma then passes
  // on the path. 100u << 20 is 104857600 bytes.
  std::filesystem::resize_file((std::ofstream(path), path), 100u << 20);
  const ReadReplayResult read = readReplayFile(path);
  // Removed before the check, so a failure leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(read.error, "file larger than any replay");
}

TEST(BadReplays, AMissingFileSaysSo) {
  const ReadReplayResult read = readReplayFile("/nonexistent/x.frostlyn-replay");
  // Only a part of the message is compared: it must name the path that could not be read.
  EXPECT_NE(read.error.find("cannot read /nonexistent/x.frostlyn-replay"), std::string::npos) << read.error;
}

} // namespace
