#pragma once

#include "app/input.hpp"

#include <SFML/System/Time.hpp>
#include <SFML/Window/Event.hpp>

struct Game;

// Runs frames until the window is closed.
void runMainLoop(Game& game);

// One pass of the loop with the capped frame time dt: the simulation's frame, its sounds, the
// drawing.
void runFrame(Game& game, float dt);

// The simulation's part of a frame, fed from the window: events, steering and update, or in
// WaveClear the interlude's step and then its events. What it handed the simulation is left in
// game.frameInput.
void advanceFrame(Game& game, float dt);

// The same with the events from `events` instead of the window's queue.
void advanceFrame(Game& game, float dt, const EventSource& events);

// The measured frame time, in microseconds' resolution, capped at 0.05 s.
float capFrameTime(sf::Time elapsed);

// A frame longer than the cap is played as equal steps of at most the cap, so that on a machine
// that drops frames the game's time keeps up with the wall clock (the score server holds an upload
// to it), up to this many steps; a longer frame falls behind by the rest.
inline constexpr int kMaxFrameSteps = 5;
struct FrameSteps {
  int count = 1;
  float dt = 0; // seconds each, at most kMaxFrameTime
};
FrameSteps splitFrameTime(sf::Time elapsed);

// A frame that began in WaveClear: the interlude's step, then every queued event by its rules.
void runWaveClearStep(Game& game, float dt);
void runWaveClearStep(Game& game, float dt, const EventSource& events);

// One queued event of the interlude.
void handleWaveClearEvent(Game& game, const sf::Event& event);

// A finished submission picks the next screen: the main thread reads the outcome only after the
// flag has loaded true.
void checkSubmission(Game& game);

// The worker's outcome: the result screen, or the table with the offline line and the reason on stderr.
void noteSubmissionOutcome(Game& game);
