#pragma once

#include "game/entities.hpp"
#include "game/random.hpp"
#include "game/sound_requests.hpp"

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The nine screens of the game; the simulation moves between the first five, the application
// between the screens around a game.
enum class GameState : std::int32_t {
  Menu = 0,
  Playing = 1,
  Paused = 2,
  GameOver = 3,
  WaveClear = 4,
  NameEntry = 5,
  HighScoreTable = 6,
  Submitting = 7,
  SubmitResult = 8,
};

// The animation clock runs at this share of real time, in every state.
inline constexpr float kAnimationRate = 0.4f;

// The field a new game has before the application says otherwise: the window's size.
inline constexpr float kDefaultFieldWidth = 1280;
inline constexpr float kDefaultFieldHeight = 960;

// Direction keys held in a frame, as the application read them.
struct Steering {
  bool left = false;
  bool right = false;
};

// Everything the simulation reads and writes, and nothing else: a game is this record, stepped by
// the frame's time, its steering and its events (game/frame.hpp). Nothing in it points outside it,
// so a copy is an independent game.
struct Simulation {
  GameState state = GameState::Menu;
  float animTime = 0;               // animation seconds: kAnimationRate of each real second
  sf::Vector2f playerPos{640, 900}; // centre of the ship
  bool playerAlive = true;
  float respawnTimer = 0; // seconds until the lost ship returns or the game ends
  std::int32_t lives = 3;
  std::int32_t score = 0;
  std::int32_t bestScore = 0; // of this run only
  std::int32_t wave = 1;
  std::vector<Enemy> enemies; // 55 slots, index row * 11 + column
  float formationDir = 1;     // +1 right, -1 left
  float stepTimer = 0;        // seconds to the next formation step
  float stepInterval = 0.8f;  // seconds between steps with the full formation
  bool dropPending = false;
  bool mothershipActive = false;
  sf::Vector2f mothershipPos{0, 0}; // centre
  float mothershipDir = 1;          // +1 right, -1 left
  float mothershipTimer = 20;       // seconds to the next appearance
  std::int32_t mothershipPoints = 100;
  float mothershipFade = 0; // seconds left of the wreck
  std::vector<Shot> shots;
  float fireCooldown = 0;         // seconds until the ship may fire again
  float enemyFireTimer = 0;       // seconds to the next enemy shot
  float enemyFireInterval = 1.5f; // seconds between enemy shots with the full formation
  std::vector<ShieldBlock> shields;
  std::vector<Particle> particles;
  std::string message;    // the one transient event text
  float messageTimer = 0; // seconds left to show it

  // What the simulation keeps beyond the screens' fields.
  Random random;                        // the generator every random choice draws from
  std::uint32_t pendingRandomState = 0; // a state waiting for the next wave laid out; 0 for none
  float waveClearTimer = 0;             // seconds spent in the current wave-clear interlude
  bool waveLaidOutThisFrame = false;    // an event of this interlude frame has laid out the next wave
  sf::Vector2f field{kDefaultFieldWidth, kDefaultFieldHeight}; // W x H in pixels, as the application set it
  bool windowHasFocus = true; // as the simulation last heard: a wave begun without it waits paused
  Steering steering;          // the direction keys of the frame being stepped
  SoundRequests sounds;       // asked for by this frame, not yet played
};
