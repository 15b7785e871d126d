/*
 * Finds the action for a key or pad button in two small tables, and keeps a pad's state from its
 * events so that steering can be read at any time. notePadEvent writes the PadState and
 * padSteering only reads it, so a joystick event that is not passed in is missing from the
 * steering.
 */
#include "app/controls.hpp"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<sf::Keyboard::Key, Action>, 10> kKeyActions{{
    {sf::Keyboard::Space, Action::Primary},
    {sf::Keyboard::Escape, Action::Back},
    {sf::Keyboard::H, Action::HighScores},
    {sf::Keyboard::F11, Action::ToggleFullscreen},
    {sf::Keyboard::F1, Action::OpenSite},
    {sf::Keyboard::M, Action::ToggleMute},
    {sf::Keyboard::Hyphen, Action::VolumeDown},
    {sf::Keyboard::Subtract, Action::VolumeDown},
    {sf::Keyboard::Add, Action::VolumeUp},
    {sf::Keyboard::Equal, Action::VolumeUp},
}};

constexpr std::array<std::pair<unsigned, Action>, 3> kPadActions{{
    {kPadSouthButton, Action::Primary},
    {kPadEastButton, Action::Back},
    {kPadStartButton, Action::PauseToggle},
}};

// The limit itself steers: 30 and -30 are beyond the zone, 29 is not.
bool beyondDeadZone(float position) { return position <= -kPadDeadZone || position >= kPadDeadZone; }

} // namespace

Action actionForKey(sf::Keyboard::Key key) {
  for (const auto& [k, action] : kKeyActions) {
    if (k == key) {
      return action;
    }
  }
  return Action::None;
}

Action actionForPadButton(unsigned button) {
  for (const auto& [b, action] : kPadActions) {
    if (b == button) {
      return action;
    }
  }
  return Action::None;
}

Steering padSteering(const PadState& pad) {
  if (!pad.connected) {
    return {};
  }
  // The stick goes before the D-pad: stick 50 with D-pad -100 steers right, but stick 10 rests in
  // the dead zone and the D-pad steers left.
  const float x = beyondDeadZone(pad.stickX) ? pad.stickX : beyondDeadZone(pad.dpadX) ? pad.dpadX : 0;
  return {x<0, x> 0};
}

bool notePadEvent(PadState& pad, const sf::Event& event) {
  switch (event.type) {
  case sf::Event::JoystickConnected:
    // The first pad keeps its place; a second one is ignored while it is connected.
    if (!pad.connected) {
      pad = PadState{true, event.joystickConnect.joystickId, 0, 0, pad.used};
    }
    return false;
  case sf::Event::JoystickDisconnected:
    if (pad.connected && event.joystickConnect.joystickId == pad.id) {
      // Zeroed positions leave no direction behind from the lost pad, while `used` survives.
      pad = PadState{false, 0, 0, 0, pad.used};
      return true;
    }
    return false;
  case sf::Event::JoystickMoved:
    if (pad.connected && event.joystickMove.joystickId == pad.id) {
      if (event.joystickMove.axis == sf::Joystick::X) {
        pad.stickX = event.joystickMove.position;
      } else if (event.joystickMove.axis == sf::Joystick::PovX) {
        pad.dpadX = event.joystickMove.position;
      }
    }
    return false;
  default: return false;
  }
}

// Opposite directions do not cancel here; both flags come out true.
Steering combinedSteering(Steering a, Steering b) { return {a.left || b.left, a.right || b.right}; }
