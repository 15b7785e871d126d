#pragma once

// Clocks, memory figures, scripted input and a silent server for the probes.

#include "app/game.hpp"

#include <SFML/Window/Event.hpp>

#include <string>
#include <vector>

// The wide window of the busy scene: it stands in for a wide full-screen mode.
inline const sf::Vector2u kWideSize{1280, 720};

// Seconds on the monotonic clock, comparable between processes.
double nowSeconds();

// User plus system time of every thread of this process.
double processCpuSeconds();

// The value below which a `fraction` of the samples lie (nearest rank).
double percentile(std::vector<double> samples, double fraction);

// Plays like a player who sweeps the ship to and fro firing for 40 seconds and
// then gives up, pauses now and then, looks at the high-score table and types a
// name after each game.
struct Pilot {
  Steering steering;
  GameState lastState = GameState::Menu;
  GameState cameFrom = GameState::Menu; // the screen before the current one
  int framesInState = 0;
  int gamesStarted = 0;
  int framesPlayed = 0; // in the current game
  bool spaceDown = false;
  std::string typed; // what is left to type on the name-entry screen
};

// This frame's key and text events; updates the steering.
std::vector<sf::Event> steerPilot(Pilot& pilot, const Game& game);

// From the game-over screen: Space, then the name's letters.
std::vector<sf::Event> nameEntryEvents(const std::string& name);

// A key pressed and released.
std::vector<sf::Event> keyTap(sf::Keyboard::Key key);

// A TCP port on 127.0.0.1 that takes connections and never answers; the
// score server settings in the environment point at it.
struct SilentServer {
  int socket = -1;
  unsigned port = 0;
};
SilentServer listenSilently();
