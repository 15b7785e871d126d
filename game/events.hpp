#pragma once

#include <cstdint>

struct Simulation;

// What the simulation hears from the player and the window. The application maps its keys, buttons
// and window changes onto these in one place; a game is replayed by handing the same events to the
// same functions. A new kind of event gets its own enumerator, and its own field below if it carries
// a value.
enum class SimEventKind : std::uint8_t {
  Primary,        // Space: fire while playing, resume when paused, the next wave in the interlude
  Back,           // Escape: pause, resume, leave the interlude for the menu
  PauseToggle,    // the right mouse button: pause or resume
  FocusLost,      // the window lost the keyboard to another program
  FocusGained,    // the window has the keyboard again
  FieldResized,   // the field took a new size (a display mode changed)
  NewRandomState, // the score server's random state arrived: it takes over at the next wave laid out
};

struct SimEvent {
  SimEventKind kind = SimEventKind::Primary;
  bool repeat = false;     // Primary: sent again by a held key, not a new press
  std::uint32_t width = 0; // FieldResized: the new field in pixels
  std::uint32_t height = 0;
  std::uint32_t randomState = 0; // NewRandomState: the generator's new state, never 0
};

inline SimEvent primaryEvent(bool repeat) { return {SimEventKind::Primary, repeat, 0, 0, 0}; }
inline SimEvent simEvent(SimEventKind kind) { return {kind, false, 0, 0, 0}; }
inline SimEvent fieldResizedEvent(std::uint32_t width, std::uint32_t height) {
  return {SimEventKind::FieldResized, false, width, height, 0};
}
inline SimEvent newRandomStateEvent(std::uint32_t state) {
  return {SimEventKind::NewRandomState, false, 0, 0, state};
}

// One event of a frame that began in any state but WaveClear.
void applyEvent(Simulation& sim, const SimEvent& event);

// One event of a frame that began in WaveClear. It follows the interlude's rules whatever state
// the frame's step or an earlier event left, as every event of such a frame does.
void applyInterludeEvent(Simulation& sim, const SimEvent& event);
