/*
 * Packs each frame's time, steering and events into four byte streams and reads them back with
 * checks. The flag byte says which of the other streams hold data for that frame, so the streams
 * can only be read from the start, frame by frame. Encoder and decoder each carry a TimeContext
 * and must update it identically; one differing update would shift the later frame times stored as
 * differences. Decoding stops at the first non-empty reason.
 */
#include "replay/frame_codec.hpp"

#include "replay/start_state.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr float kMicrosecondsPerSecond = 1000000.0f;
constexpr std::int64_t kTypicalTimeWeight = 8;         // the latest frame's share of the typical one: 1/8
constexpr std::int64_t kLongestMicroseconds = 1 << 24; // every whole number below it is an exact float

// The whole microseconds that make exactly `dt` the way the game measures it, or -1.
std::int64_t exactMicroseconds(float dt) {
  // Written as a negated range test so that NaN fails it too. Negative zero passes the comparison
  // but has other bits than 0, hence the sign test.
  if (!(dt >= 0 && dt <= kMaxFrameTime) || std::signbit(dt)) {
    return -1;
  }
  const auto us = static_cast<std::int64_t>(std::lround(dt * 1e6));
  // Repeats the decoder's division and compares bits, since a replay needs the very same float. A
  // dt of 0.016667 rounds to 16667 and comes back unchanged; a value between two whole
  // microseconds yields -1.
  const float back = static_cast<float>(us) / kMicrosecondsPerSecond;
  return us < kLongestMicroseconds && std::bit_cast<std::uint32_t>(back) == std::bit_cast<std::uint32_t>(dt)
             ? us
             : -1;
}

// The typical frame follows the measured ones slowly: a moving average in whole microseconds, so
// that a frame's noise is kept once, against the rate, and a long frame does not cost its
// successor too.
void learnTypicalTime(TimeContext& context, std::int64_t us) {
  // From 16667, a frame of 17067 moves the average by 400 / 8 to 16717. The division truncates, so
  // differences below 8 change nothing.
  context.typicalMicroseconds += (us - context.typicalMicroseconds) / kTypicalTimeWeight;
}

std::uint8_t encodeTime(EncodedFrames& out, TimeContext& context, float dt) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(dt);
  // The stream is moved into the writer to append without copying, and must be moved back before
  // returning or its earlier bytes would be lost.
  ByteWriter writer{std::move(out.times)};
  TimeMode mode = TimeMode::Bits;
  // lastBits starts at 0, so a first frame with a dt of exactly 0 already counts as a repeat.
  // Repeats leave the average alone, here and in the decoder.
  if (bits == context.lastBits) {
    mode = TimeMode::Repeat;
  } else if (const std::int64_t us = exactMicroseconds(dt); us >= 0) {
    mode = TimeMode::Microseconds;
    // With a typical 16667, a frame of 17000 differs by 333, which zigzags to 666: low byte 154,
    // high part 2. Small differences leave the high part 0, so that stream is mostly runs of equal
    // bytes when frames are steady.
    const std::uint64_t step = zigzag(us - context.typicalMicroseconds);
    putU8(writer, static_cast<std::uint8_t>(step));
    ByteWriter highs{std::move(out.timeHighs)};
    putVarint(highs, step >> 8);
    out.timeHighs = std::move(highs.bytes);
    // Learned only after the difference is taken, because the decoder knows this frame's time only
    // after adding the old average.
    learnTypicalTime(context, us);
  } else {
    putU32(writer, bits);
  }
  out.times = std::move(writer.bytes);
  context.lastBits = bits;
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) << kTimeModeShift);
}

// Only a lone Primary fits in the flags; a single event of another kind still needs the list.
EventMode eventMode(std::span<const SimEvent> events) {
  if (events.empty()) {
    return EventMode::None;
  }
  if (events.size() == 1 && events[0].kind == SimEventKind::Primary) {
    return events[0].repeat ? EventMode::OneRepeat : EventMode::OnePress;
  }
  return EventMode::List;
}

void encodeEvents(EncodedFrames& out, std::span<const SimEvent> events) {
  ByteWriter writer{std::move(out.events)};
  putVarint(writer, events.size());
  for (const SimEvent& event : events) {
    putU8(writer, static_cast<std::uint8_t>(static_cast<std::uint8_t>(event.kind) |
                                            (event.repeat ? kEventRepeatBit : 0)));
    // Only these two kinds carry a payload; decodeEvent must read the same fields in the same
    // order.
    if (event.kind == SimEventKind::FieldResized) {
      putVarint(writer, event.width);
      putVarint(writer, event.height);
    } else if (event.kind == SimEventKind::NewRandomState) {
      putU32(writer, event.randomState);
    }
  }
  out.events = std::move(writer.bytes);
}

std::string decodeTime(FrameDecoder& decoder, std::uint8_t flags, float& dt) {
  const auto mode = static_cast<TimeMode>((flags & kTimeModeMask) >> kTimeModeShift);
  std::uint32_t bits = decoder.context.lastBits;
  if (mode == TimeMode::Microseconds) {
    const std::uint64_t low = takeU8(decoder.times);
    const std::uint64_t high = takeVarint(decoder.timeHighs);
    // With this limit the shifted value stays within 49 bits, so neither the shift nor the sum
    // below can overflow.
    if (high > (std::uint64_t{1} << 40)) {
      return "frame time out of range";
    }
    const std::int64_t us = decoder.context.typicalMicroseconds + unzigzag((high << 8) | low);
    // The encoder's own upper limit: below it each whole number converts to float exactly.
    if (us < 0 || us >= kLongestMicroseconds) {
      return "frame time out of range";
    }
    learnTypicalTime(decoder.context, us);
    bits = std::bit_cast<std::uint32_t>(static_cast<float>(us) / kMicrosecondsPerSecond);
  } else if (mode == TimeMode::Bits) {
    bits = takeU32(decoder.times);
  } else if (mode != TimeMode::Repeat) {
    return "unknown frame time encoding";
  }
  decoder.context.lastBits = bits;
  dt = std::bit_cast<float>(bits);
  // Applied to all modes, since stored bits can hold any float pattern. The sign test also refuses
  // negative zero.
  if (std::isnan(dt) || std::isinf(dt) || std::signbit(dt) || dt > kMaxFrameTime) {
    return "frame time negative, not a number, infinite or above 0.05 s";
  }
  // Short reads give zeros, which can pass the checks above, so the overrun flags have the last
  // word.
  return decoder.times.overrun || decoder.timeHighs.overrun ? "frame times cut short" : "";
}

// The generator's state from the score server: one per game, and never 0 (which it cannot hand out).
std::string decodeRandomState(ByteReader& in, bool& seen, SimEvent& event) {
  event.randomState = takeU32(in);
  // Marks the state as seen and tests the old mark in one step, so the first one passes and the
  // second is refused.
  if (std::exchange(seen, true)) {
    return "a second new random state in one game";
  }
  // A zero caused by missing bytes is left to the caller, which reports it as events cut short.
  return event.randomState == 0 && !in.overrun ? "a new random state of 0" : "";
}

std::string decodeEvent(ByteReader& in, bool& randomStateSeen, SimEvent& event) {
  const std::uint8_t byte = takeU8(in);
  const std::uint8_t kind = byte & static_cast<std::uint8_t>(~kEventRepeatBit);
  // Relies on NewRandomState being the highest kind; a new kind has to move this limit.
  if (kind > static_cast<std::uint8_t>(SimEventKind::NewRandomState)) {
    return "unknown event kind " + std::to_string(kind);
  }
  event = SimEvent{static_cast<SimEventKind>(kind), (byte & kEventRepeatBit) != 0, 0, 0, 0};
  if (event.kind == SimEventKind::NewRandomState) {
    if (std::string reason = decodeRandomState(in, randomStateSeen, event); !reason.empty()) {
      return reason;
    }
  } else if (event.kind == SimEventKind::FieldResized) {
    const std::uint64_t width = takeVarint(in);
    const std::uint64_t height = takeVarint(in);
    // Checked before narrowing to 32 bits: a width of 2^32 + 800 is judged as 2^30, not as the 800
    // its low bits hold.
    if (!fieldSizeAllowed(static_cast<float>(std::min<std::uint64_t>(width, 1u << 30)),
                          static_cast<float>(std::min<std::uint64_t>(height, 1u << 30)))) {
      return "field size out of range";
    }
    event.width = static_cast<std::uint32_t>(width);
    event.height = static_cast<std::uint32_t>(height);
  }
  return in.overrun ? "events cut short" : "";
}

std::string decodeEvents(FrameDecoder& decoder, std::uint8_t flags, std::vector<SimEvent>& events) {
  const auto mode = static_cast<EventMode>((flags & kEventModeMask) >> kEventModeShift);
  if (mode != EventMode::List) {
    if (mode != EventMode::None) {
      // Appends, so it relies on decodeFrame having emptied the vector.
      events.push_back(primaryEvent(mode == EventMode::OneRepeat));
    }
    return {};
  }
  const std::uint64_t count = takeVarint(decoder.events);
  // The count is checked before the resize, so a damaged count cannot demand a huge allocation.
  // Zero is refused because the encoder marks an empty frame as None.
  if (count == 0 || count > kMaxEventsPerFrame) {
    return count == 0 ? "a frame marked with events has none"
                      : "more events in a frame than a keyboard can make";
  }
  events.resize(static_cast<std::size_t>(count));
  for (SimEvent& event : events) {
    if (std::string reason = decodeEvent(decoder.events, decoder.randomStateSeen, event); !reason.empty()) {
      return reason;
    }
  }
  return {};
}

} // namespace

// Frames must be passed in order with the same context throughout. Each adds exactly one flag
// byte, so the length of `flags` is the number of frames.
void encodeFrame(EncodedFrames& out, TimeContext& context, float dt, Steering steering,
                 std::span<const SimEvent> events) {
  std::uint8_t flags = encodeTime(out, context, dt);
  flags |= (steering.left ? kFlagLeft : 0) | (steering.right ? kFlagRight : 0);
  const EventMode mode = eventMode(events);
  flags |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) << kEventModeShift);
  if (mode == EventMode::List) {
    encodeEvents(out, events);
  }
  out.flags.push_back(flags);
}

// The readers are views into `frames`, which must outlive the decoder and stay unchanged. The
// fresh context equals the one an encoder starts with.
FrameDecoder startDecoding(const EncodedFrames& frames) {
  return {ByteReader{frames.flags},
          ByteReader{frames.times},
          ByteReader{frames.timeHighs},
          ByteReader{frames.events},
          {},
          false};
}

std::string decodeFrame(FrameDecoder& decoder, FrameInput& frame) {
  const std::uint8_t flags = takeU8(decoder.flags);
  // Tested before the flags are used, since the 0 from a short read would pass for a valid frame.
  if (decoder.flags.overrun) {
    return "fewer frames than the header says";
  }
  if ((flags & kReservedFlags) != 0) {
    return "unknown frame flags";
  }
  frame.steering = {(flags & kFlagLeft) != 0, (flags & kFlagRight) != 0};
  if (std::string reason = decodeTime(decoder, flags, frame.dt); !reason.empty()) {
    return reason;
  }
  // Emptied but not freed, so a caller reusing one FrameInput also reuses its storage.
  frame.events.clear();
  return decodeEvents(decoder, flags, frame.events);
}

// Worth asking after the last frame: decodeFrame notices missing bytes but not left-over ones.
bool decodingFinished(const FrameDecoder& decoder) {
  return bytesLeft(decoder.flags) == 0 && bytesLeft(decoder.times) == 0 &&
         bytesLeft(decoder.timeHighs) == 0 && bytesLeft(decoder.events) == 0;
}
