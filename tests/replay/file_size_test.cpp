#include "replay/frame_codec.hpp"
#include "replay/replay_file.hpp"
#include "support/replay_games.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace {

// A whole ten-minute game, its frame times measured by a clock with 0.4 ms of noise and a long frame
// now and then, its keys held as a hand holds them, fits in 64 KiB.
TEST(ReplaySize, TenMinutesOfPlayFitIn64KiB) {
  constexpr double kJitter = 400; // microseconds
  for (unsigned seed : {1u, 2u}) {
    const Replay replay = tenMinutesOfPlay(seed, kJitter);
    const std::size_t size = writeReplay(replay).size();
    EXPECT_LE(size, 64u * 1024) << "seed " << seed << ", " << replay.header.frames << " frames";
  }
}

// Every frame time comes back as the very float it was: measured microseconds, repeats, and any
// other float, down to the smallest.
TEST(ReplaySize, FrameTimesComeBackBitForBit) {
  const float times[] = {1.0f / 60,
                         0.016667f,
                         static_cast<float>(16683) / 1000000.0f,
                         static_cast<float>(16683) / 1000000.0f,
                         0,
                         kMaxFrameTime,
                         std::numeric_limits<float>::denorm_min(),
                         std::nextafter(0.02f, 1.0f),
                         static_cast<float>(1) / 1000000.0f,
                         0.0333333f};
  EncodedFrames frames;
  TimeContext context;
  for (const float dt : times) {
    encodeFrame(frames, context, dt, {}, {});
  }
  FrameDecoder decoder = startDecoding(frames);
  for (const float dt : times) {
    FrameInput frame;
    ASSERT_EQ(decodeFrame(decoder, frame), "");
    EXPECT_EQ(std::bit_cast<std::uint32_t>(frame.dt), std::bit_cast<std::uint32_t>(dt)) << dt;
  }
  EXPECT_TRUE(decodingFinished(decoder));
}

} // namespace
