#pragma once

#include <SFML/System/Time.hpp>
#include <SFML/Window/Event.hpp>

struct Game;

// Seconds spent in the current wave-clear interlude.
extern float waveClearTimer;

inline constexpr float kMaxFrameTime = 0.05f;
inline constexpr float kInterludeSeconds = 2.5f;

// Runs frames until the window is closed.
void runMainLoop(Game& game);

// One pass of the loop with the capped frame time dt.
void runFrame(Game& game, float dt);

// The measured frame time, in microseconds' resolution, capped at 0.05 s.
float capFrameTime(sf::Time elapsed);

// The interlude between waves, which the loop runs in place of input and update.
void runWaveClearStep(Game& game, float dt);

// One queued event of the interlude.
void handleWaveClearEvent(Game& game, const sf::Event& event);
