// One frame that finds 10,000 key and text events queued: the time from the first event to the
// frame drawn, per kind of flood. Needs a display (xvfb-run -a) and ALSOFT_DRIVERS=null. The events
// go through handleEvent (or the interlude's handler) as the frame's loop hands them on, then the
// frame's update and drawing follow; the frame limit is off, so the figure is the work alone.
#include "app/game.hpp"
#include "app/input.hpp"
#include "app/library_log.hpp"
#include "app/loop.hpp"
#include "app/platform.hpp"
#include "app/window.hpp"
#include "game/random.hpp"
#include "game/update.hpp"
#include "game/wave.hpp"
#include "render/frame.hpp"
#include "tests/support/events.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEvents = 10'000;
constexpr int kFrames = 15;

struct Flood {
  const char* name;
  GameState state;
  std::function<sf::Event(std::mt19937&, int)> event; // the i-th event
  bool interlude = false;                             // taken by the wave-clear interlude's rules
};

const Flood kFloods[] = {
    {"typing into the name (text, backspace)", GameState::NameEntry,
     [](std::mt19937& random, int) { return textEvent(random() % 4 == 0 ? 8 : random() % 2048); }},
    {"every key but F11 pressed and released, playing", GameState::Playing,
     [](std::mt19937& random, int i) {
       const auto key = static_cast<sf::Keyboard::Key>(random() % sf::Keyboard::KeyCount);
       return keyEvent(key == sf::Keyboard::F11 ? sf::Keyboard::Space : key, i % 2 == 0);
     }},
    {"Space tapped while playing", GameState::Playing,
     [](std::mt19937&, int i) { return keyEvent(sf::Keyboard::Space, i % 2 == 0); }},
    {"F1 tapped on the menu", GameState::Menu,
     [](std::mt19937&, int i) { return keyEvent(sf::Keyboard::F1, i % 2 == 0); }},
    {"F11 tapped on the menu (one new window)", GameState::Menu,
     [](std::mt19937&, int i) { return keyEvent(sf::Keyboard::F11, i % 2 == 0); }},
    {"Space tapped in the wave-clear interlude", GameState::WaveClear,
     [](std::mt19937&, int i) { return keyEvent(sf::Keyboard::Space, i % 2 == 0); }, true},
};

struct FrameTimes {
  double events = 0; // milliseconds handling the events
  double frame = 0;  // milliseconds for the events, the update and the drawing
};

// One frame of the flood, from a game freshly in the flood's state.
FrameTimes floodFrame(Game& game, const Flood& flood, unsigned seed) {
  startNewGame(game.sim);
  game.sim.state = flood.state;
  game.playerName.clear();
  std::mt19937 random(seed);
  std::vector<sf::Event> events;
  for (int i = 0; i < kEvents; ++i) {
    events.push_back(flood.event(random, i));
  }
  game.modeSwitchedThisFrame = false; // what handleEvents and runWaveClearStep do as the frame begins
  game.siteOpenedThisFrame = false;
  game.sim.waveLaidOutThisFrame = false;
  const auto start = Clock::now();
  for (const sf::Event& event : events) {
    flood.interlude ? handleWaveClearEvent(game, event) : static_cast<void>(handleEvent(game, event));
  }
  const auto handled = Clock::now();
  update(game.sim, 1.0f / 60);
  drawFrame(game);
  const auto end = Clock::now();
  return {std::chrono::duration<double, std::milli>(handled - start).count(),
          std::chrono::duration<double, std::milli>(end - start).count()};
}

// The median and the worst of a set of times.
std::pair<double, double> medianAndWorst(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

} // namespace

int main() {
  ::setenv("PATH", "/nonexistent", 1); // F1 asks for a browser; none is started here
  keepLibraryComplaintsQuiet();
  auto game = std::make_unique<Game>();
  seedRandom(game->sim.random, 12345);
  openWindow(*game);
  buildBackgroundGrid(*game);
  loadGameFont(game->font, kFontCandidates);
  std::printf("%d events in one frame, %d frames each; milliseconds, median / worst\n", kEvents, kFrames);
  std::printf("%-48s %17s %17s\n", "flood", "events", "whole frame");
  for (const Flood& flood : kFloods) {
    std::vector<double> events;
    std::vector<double> frames;
    for (int frame = 0; frame < kFrames; ++frame) {
      if (game->fullscreen) {
        setFullscreen(*game, false);
      }
      game->window.setFramerateLimit(0);
      const FrameTimes times = floodFrame(*game, flood, static_cast<unsigned>(frame));
      events.push_back(times.events);
      frames.push_back(times.frame);
    }
    const auto [eventsMedian, eventsWorst] = medianAndWorst(events);
    const auto [frameMedian, frameWorst] = medianAndWorst(frames);
    std::printf("%-48s %8.2f / %6.2f %8.2f / %6.2f\n", flood.name, eventsMedian, eventsWorst, frameMedian,
                frameWorst);
  }
  return 0;
}
