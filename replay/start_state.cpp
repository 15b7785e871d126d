/*
 * Copies the values a new game does not set out of a Simulation, builds a Simulation from them
 * again, and judges whether such a set could come from real play. takeStartState and
 * simulationFrom mirror each other, so a field added to StartState needs a place in both, and in
 * the replay file's reader and writer. checkStartState returns the first reason it finds, the
 * timers before the rest, and an empty string when there is none.
 */
#include "replay/start_state.hpp"

#include "game/frame.hpp"
#include "game/simulation.hpp"

#include <cmath>
#include <string>

namespace {

// The game's own bounds of each carried timer (seconds): each counts down from its largest value
// and is reset once it has passed zero, by at most one frame.
struct TimerRange {
  const char* name;
  // A pointer to member, so that one loop in checkTimers can read a different field for each row.
  float StartState::*field;
  float low;
  float high;
};

// Finite, so that an infinite animTime is refused too.
constexpr float kLongestAnimTime = 1e9f;
constexpr TimerRange kTimerRanges[] = {
    {"animTime", &StartState::animTime, 0, kLongestAnimTime},
    {"respawnTimer", &StartState::respawnTimer, -kMaxFrameTime, 1.8f},
    {"stepTimer", &StartState::stepTimer, -kMaxFrameTime, 0.8f},
    {"enemyFireTimer", &StartState::enemyFireTimer, -kMaxFrameTime, 1.5f},
    {"fireCooldown", &StartState::fireCooldown, 0, 0.35f},
    {"mothershipFade", &StartState::mothershipFade, 0, 0.4f},
    {"messageTimer", &StartState::messageTimer, 0, 2.0f},
    {"waveClearTimer", &StartState::waveClearTimer, 0, 0}, // every interlude ends by setting it to 0
};

constexpr float kFarOff = 1e6f; // pixels: the mothership waits within this of the field
constexpr std::int32_t kMostMothershipPoints = 400;

std::string checkTimers(const StartState& start) {
  for (const TimerRange& range : kTimerRanges) {
    const float value = start.*range.field;
    // Written as a negated inside test because comparisons with NaN are false: asking whether
    // value is below low or above high would let NaN pass. A stepTimer of 0.9 fails against its
    // high of 0.8.
    if (!(value >= range.low && value <= range.high)) {
      return std::string("start state: ") + range.name + " out of range";
    }
  }
  return {};
}

std::string checkRest(const StartState& start) {
  if (start.bestScore < 0) {
    return "start state: bestScore negative";
  }
  if (start.mothershipDir != 1 && start.mothershipDir != -1) {
    return "start state: mothershipDir is neither 1 nor -1";
  }
  if (start.mothershipPoints < 0 || start.mothershipPoints > kMostMothershipPoints) {
    return "start state: mothershipPoints out of range";
  }
  if (!(std::abs(start.mothershipPos.x) <= kFarOff && std::abs(start.mothershipPos.y) <= kFarOff)) {
    return "start state: mothershipPos out of range";
  }
  if (start.message.size() > kMaxMessageBytes) {
    return "start state: message too long";
  }
  if (!fieldSizeAllowed(start.field.x, start.field.y)) {
    return "start state: field size out of range";
  }
  // Checked before the loop, which uses this count as its bound.
  if (start.sounds.count > kSoundCount) {
    return "start state: too many sound requests";
  }
  for (std::size_t i = 0; i < start.sounds.count; ++i) {
    // When the start state comes from a file, its ids were cast from raw bytes and may match no
    // SoundId.
    if (static_cast<int>(start.sounds.ids[i]) < 0 || static_cast<int>(start.sounds.ids[i]) >= kSoundCount) {
      return "start state: unknown sound";
    }
  }
  return {};
}

} // namespace

bool fieldSizeAllowed(float width, float height) {
  const auto allowed = [](float side) {
    // 640.5 fails because trunc makes it 640; NaN already fails the first comparison.
    return side >= kMinFieldSide && side <= kMaxFieldSide && std::trunc(side) == side;
  };
  return allowed(width) && allowed(height);
}

StartState takeStartState(const Simulation& sim) {
  // Filled by position, in the order StartState declares its fields. Two neighbouring floats
  // swapped here would still compile, and the replay would start from wrong values.
  return {sim.animTime,
          sim.respawnTimer,
          sim.bestScore,
          sim.stepTimer,
          sim.mothershipPos,
          sim.mothershipDir,
          sim.mothershipPoints,
          sim.mothershipFade,
          sim.fireCooldown,
          sim.enemyFireTimer,
          sim.message,
          sim.messageTimer,
          sim.random.state,
          sim.waveClearTimer,
          sim.waveLaidOutThisFrame,
          sim.field,
          sim.windowHasFocus,
          sim.steering,
          sim.sounds};
}

Simulation simulationFrom(const StartState& start) {
  Simulation sim;
  sim.animTime = start.animTime;
  sim.respawnTimer = start.respawnTimer;
  sim.stepTimer = start.stepTimer;
  sim.bestScore = start.bestScore;

  sim.mothershipPos = start.mothershipPos;
  sim.mothershipDir = start.mothershipDir;
  sim.mothershipPoints = start.mothershipPoints;
  sim.mothershipFade = start.mothershipFade;
  sim.fireCooldown = start.fireCooldown;
  sim.enemyFireTimer = start.enemyFireTimer;
  sim.message = start.message;
  sim.messageTimer = start.messageTimer;
  sim.random.state = start.randomState;
  sim.waveClearTimer = start.waveClearTimer;
  sim.waveLaidOutThisFrame = start.waveLaidOutThisFrame;
  sim.field = start.field;
  sim.windowHasFocus = start.windowHasFocus;
  sim.steering = start.steering;
  sim.sounds = start.sounds;
  return sim;
}

std::string checkStartState(const StartState& start) {
  std::string reason = checkTimers(start);
  return reason.empty() ? checkRest(start) : reason;
}
