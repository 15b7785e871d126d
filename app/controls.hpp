#pragma once

#include "game/simulation.hpp"

#include <SFML/Window/Event.hpp>
#include <SFML/Window/Keyboard.hpp>

// The one table from the keyboard and the gamepad to what the game does. Every screen's rules are
// written in these actions, so a pad press acts exactly as the key it stands for, and the simulation
// (and so a replay) sees the same events whichever was used.
enum class Action {
  None,
  Primary,          // Space, the pad's south button: start, fire, resume, go on
  Back,             // Escape, the pad's east button: pause, back, quit
  PauseToggle,      // the right mouse button, the pad's Start: pause and resume a game
  HighScores,       // H
  ToggleFullscreen, // F11
  OpenSite,         // F1
  ToggleMute,       // M
  VolumeDown,       // - on the main keys or the keypad
  VolumeUp,         // + (or =, its unshifted key) on the main keys or the keypad
};

// The pad's buttons as the Linux joystick driver numbers them for the common layout.
inline constexpr unsigned kPadSouthButton = 0; // A / cross
inline constexpr unsigned kPadEastButton = 1;  // B / circle
inline constexpr unsigned kPadStartButton = 7;
// Stick and D-pad positions run from -100 to 100; within this distance of the centre they steer nothing.
inline constexpr float kPadDeadZone = 30;

// The pad's state as its events left it: which pad, and where its stick and D-pad stand.
struct PadState {
  bool connected = false;
  unsigned id = 0;   // the pad whose events count
  float stickX = 0;  // -100 (left) to 100 (right)
  float dpadX = 0;   // the D-pad's horizontal axis, -100, 0 or 100
  bool used = false; // a pad button was pressed since the game started
};

Action actionForKey(sf::Keyboard::Key key);
Action actionForPadButton(unsigned button);

// Left and right from the pad's stick or D-pad, outside the dead zone.
Steering padSteering(const PadState& pad);

// Keeps the pad's state from a joystick event. Returns true when the event was the pad's and it was
// unplugged.
bool notePadEvent(PadState& pad, const sf::Event& event);

// Either one steers.
Steering combinedSteering(Steering a, Steering b);
