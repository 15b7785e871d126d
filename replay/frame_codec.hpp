#pragma once

#include "game/frame.hpp"
#include "replay/bytes.hpp"
#include "replay/replay.hpp"

#include <cstdint>
#include <span>
#include <string>

// One frame's flag byte: the steering, how its dt is kept, its events. Bits 6 and 7 are kept for
// later use and must be 0 in this format version.
inline constexpr std::uint8_t kFlagLeft = 1u << 0;
inline constexpr std::uint8_t kFlagRight = 1u << 1;
inline constexpr int kTimeModeShift = 2;
inline constexpr std::uint8_t kTimeModeMask = 3u << kTimeModeShift;
inline constexpr int kEventModeShift = 4;
inline constexpr std::uint8_t kEventModeMask = 3u << kEventModeShift;
inline constexpr std::uint8_t kReservedFlags = 0xc0;

// A frame's events: most frames have none or one press of Space, said by the flags alone.
enum class EventMode : std::uint8_t {
  None = 0,
  OnePress = 1,  // one Primary, a new press
  OneRepeat = 2, // one Primary sent again by a held key
  List = 3,      // a varint count and the events, in the events stream
};

// How a frame's dt is kept. A measured frame time is a whole number of microseconds divided by a
// million, so most frames keep that number, as the difference from the frame before; any other
// float keeps its bits.
enum class TimeMode : std::uint8_t {
  Repeat = 0,       // the same bits as the frame before
  Microseconds = 1, // zigzag microseconds minus the typical frame's: its low byte in
                    // `times`, the rest as a varint in `timeHighs`
  Bits = 2,         // the float's 4 bytes, in `times`
};

// An event's kind byte: the SimEventKind in the low bits, bit 7 the Primary's repeat. FieldResized
// is followed by its width and height as varints, NewRandomState (kind 6) by its state as 4 bytes
// little-endian, never 0 and at most once in a game. A later kind takes the next free number with its
// own payload; an unknown kind is refused, never skipped.
inline constexpr std::uint8_t kEventRepeatBit = 0x80;

// What an encoder or decoder remembers from frame to frame.
struct TimeContext {
  std::uint32_t lastBits = 0;               // dt of the frame before, 0 before the first
  std::int64_t typicalMicroseconds = 16667; // what the frames kept as microseconds have been lately
};

void encodeFrame(EncodedFrames& out, TimeContext& context, float dt, Steering steering,
                 std::span<const SimEvent> events);

// Reads the frames back one at a time from the four streams.
struct FrameDecoder {
  ByteReader flags;
  ByteReader times;
  ByteReader timeHighs;
  ByteReader events;
  TimeContext context;
  bool randomStateSeen = false; // a NewRandomState has been read: a second one is refused
};

FrameDecoder startDecoding(const EncodedFrames& frames);

// The next frame into `frame`; empty when read, else why not. The frame's values are checked too:
// dt a finite, non-negative float no larger than kMaxFrameTime, at most kMaxEventsPerFrame events,
// a field size a display could have.
std::string decodeFrame(FrameDecoder& decoder, FrameInput& frame);

// Nothing is left in any stream: every frame has been read.
bool decodingFinished(const FrameDecoder& decoder);
