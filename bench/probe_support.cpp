/*
 * Gives the probes their clocks, a percentile, scripted input and a listening socket that answers
 * nothing. steerPilot is meant for one call per frame: it compares the game's state with the last
 * call's, restarts the frame count on a change and lets the current screen's code append events.
 * Times are counted in frames, so 60 of them make a second only at 60 frames per second.
 */
#include "probe_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

sf::Event keyEvent(sf::Keyboard::Key key, bool pressed) {
  sf::Event event{};
  event.type = pressed ? sf::Event::KeyPressed : sf::Event::KeyReleased;
  event.key.code = key;
  return event;
}

sf::Event textEvent(char c) {
  sf::Event event{};
  event.type = sf::Event::TextEntered;
  event.text.unicode = static_cast<sf::Uint32>(c);
  return event;
}

void tap(std::vector<sf::Event>& events, sf::Keyboard::Key key) {
  events.push_back(keyEvent(key, true));
  events.push_back(keyEvent(key, false));
}

// Sweeps left and right every 1.5 s and fires three times a second for 40 s,
// then stands still until the game is lost; pauses every ten seconds.
void playing(Pilot& pilot, std::vector<sf::Event>& events) {
  const int t = pilot.framesInState;
  // Frames 1 to 89 steer left, 90 to 179 right. framesPlayed runs on across pauses and ends the
  // play after 2400 frames, while framesInState starts again after a pause, so the Escape at 600
  // can recur.
  const bool givenUp = ++pilot.framesPlayed > 40 * 60;
  pilot.steering.left = !givenUp && (t / 90) % 2 == 0;
  pilot.steering.right = !givenUp && !pilot.steering.left;
  // The release comes on the next playing frame, even once given up, so Space does not stay held.
  // A press at frame 600 is released on the first frame after the pause.
  if (pilot.spaceDown) {
    events.push_back(keyEvent(sf::Keyboard::Space, false));
    pilot.spaceDown = false;
  } else if (!givenUp && t % 20 == 0) {
    events.push_back(keyEvent(sf::Keyboard::Space, true));
    pilot.spaceDown = true;
  }
  if (t == 600) {
    tap(events, sf::Keyboard::Escape); // pause; the pause screen resumes
  }
}

void menu(Pilot& pilot, std::vector<sf::Event>& events) {
  if (pilot.framesInState == 60) {
    // Every other visit looks at the high-score table first.
    if (pilot.gamesStarted % 2 == 1 && pilot.cameFrom != GameState::HighScoreTable) {
      tap(events, sf::Keyboard::H);
    } else {
      tap(events, sf::Keyboard::Space);
      ++pilot.gamesStarted;
      pilot.framesPlayed = 0;
    }
  }
}

void nameEntry(Pilot& pilot, std::vector<sf::Event>& events) {
  if (pilot.framesInState == 1) {
    pilot.typed = "Pilot";
  }
  // The five letters go out at frames 6 to 30 and Return at 36, then again every sixth frame until
  // the screen changes.
  if (pilot.framesInState % 6 != 0) {
    return;
  }
  if (!pilot.typed.empty()) {
    events.push_back(textEvent(pilot.typed.front()));
    pilot.typed.erase(0, 1);
  } else {
    tap(events, sf::Keyboard::Return);
  }
}

} // namespace

double nowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) {
    return 0;
  }
  std::sort(samples.begin(), samples.end());
  // Ten samples at 0.95 give ceil(9.5) = 10, the largest; a fraction of 0 gives rank 0, which the
  // clamp lifts to 1.
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

std::vector<sf::Event> steerPilot(Pilot& pilot, const Game& game) {
  // cameFrom has to be taken before lastState is overwritten at the end. Steering is cleared so
  // that no direction carries over to the next screen.
  if (game.sim.state != pilot.lastState) {
    pilot.cameFrom = pilot.lastState;
    pilot.framesInState = 0;
    pilot.steering = {};
  }
  ++pilot.framesInState;
  std::vector<sf::Event> events;
  switch (game.sim.state) {
  case GameState::Menu: menu(pilot, events); break;
  case GameState::Playing: playing(pilot, events); break;
  case GameState::NameEntry: nameEntry(pilot, events); break;
  case GameState::Paused:
  case GameState::GameOver:
  case GameState::HighScoreTable:
  case GameState::SubmitResult:
    if (pilot.framesInState == 60) {
      tap(events, game.sim.state == GameState::Paused ? sf::Keyboard::Escape : sf::Keyboard::Space);
    }
    break;
  default: break;
  }
  pilot.lastState = game.sim.state;
  return events;
}

std::vector<sf::Event> nameEntryEvents(const std::string& name) {
  std::vector<sf::Event> events;
  tap(events, sf::Keyboard::Space);
  for (const char c : name) {
    events.push_back(textEvent(c));
  }
  return events;
}

std::vector<sf::Event> keyTap(sf::Keyboard::Key key) {
  std::vector<sf::Event> events;
  tap(events, key);
  return events;
}

SilentServer listenSilently() {
  SilentServer server;
  server.socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0, left by the zeroed address, lets the kernel choose a free port, which getsockname then
  // reads back.
  socklen_t length = sizeof address;
  ::bind(server.socket, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(server.socket, 4); // the kernel completes the handshake; nobody ever reads
  ::getsockname(server.socket, reinterpret_cast<sockaddr*>(&address), &length);
  server.port = ntohs(address.sin_port);
  setenv("FROSTLYN_SCORE_HOST", "127.0.0.1", 1);
  setenv("FROSTLYN_SCORE_PORT", std::to_string(server.port).c_str(), 1);
  return server;
}
