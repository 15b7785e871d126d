#pragma once

#include "audio/sound_id.hpp"
#include "game/entities.hpp"
#include "render/frame_drawing.hpp"
#include "scores/score_path.hpp"
#include "scores/score_types.hpp"

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>
#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/Window/Keyboard.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

inline constexpr unsigned kWindowWidth = 1280;
inline constexpr unsigned kWindowHeight = 960;

// Direction keys held this frame; the main loop polls the keyboard into it.
struct Steering {
  bool left = false;
  bool right = false;
};

// The one record of the program. Fields are destroyed in reverse order, so the
// sounds go before their buffers and the window goes last.
struct Game {
  sf::RenderWindow window;
  sf::Font font;
  bool fullscreen = false;
  GameState state = GameState::Menu;
  float animTime = 0;               // seconds of animation clock
  sf::Vector2f playerPos{640, 900}; // centre of the ship
  bool playerAlive = true;
  float respawnTimer = 0; // seconds until the lost ship returns
  std::int32_t lives = 3;
  std::int32_t score = 0;
  std::int32_t bestScore = 0; // of this run only
  std::int32_t wave = 1;
  std::vector<Enemy> enemies; // 55 slots, index row * 11 + column
  float formationDir = 1;     // +1 right, -1 left
  float stepTimer = 0;        // seconds to the next formation step
  float stepInterval = 0.8f;
  bool dropPending = false;
  bool mothershipActive = false;
  sf::Vector2f mothershipPos{0, 0}; // centre
  float mothershipDir = 1;
  float mothershipTimer = 20; // seconds to the next appearance
  std::int32_t mothershipPoints = 100;
  float mothershipFade = 0; // seconds left of the wreck
  std::vector<Shot> shots;
  float fireCooldown = 0;
  float enemyFireTimer = 0;
  float enemyFireInterval = 1.5f;
  std::vector<ShieldBlock> shields;
  std::vector<Particle> particles;
  std::vector<ScoreEntry> highScores; // at most 5, best first
  ScoreStorage scoreStorage;          // where highScores is kept; start-up finds it
  std::string playerName;             // UTF-8 bytes being typed
  // submitDone and submitOutcome, shared with a worker that may outlive us.
  std::shared_ptr<SubmitSlot> submission = std::make_shared<SubmitSlot>();
  std::vector<sf::Vertex> backgroundGrid; // pairs of line ends
  std::array<sf::SoundBuffer, kSoundCount> soundBuffers;
  std::array<std::optional<sf::Sound>, kSoundCount> sounds;
  std::string message;    // the one transient event text
  float messageTimer = 0; // seconds left to show it

  // Input bookkeeping of the application shell.
  Steering steering;
  std::array<bool, sf::Keyboard::KeyCount> keysDown{}; // pressed, not yet released
  bool spaceTextBlocked = false;                       // the Space that opened name entry types nothing
  bool windowIsNew = false; // a new window reports a loss and a regain of focus that are none
  // F11 and F1 act at most once per frame: a flood of queued presses must neither re-create the
  // window nor start the browser thousands of times. handleEvents clears both.
  bool modeSwitchedThisFrame = false;
  bool siteOpenedThisFrame = false;
  // A Space among this frame's interlude events has laid out the next wave; more Spaces in the same
  // frame would lay out the same wave again. runWaveClearStep clears it, and so does Escape.
  bool waveLaidOutThisFrame = false;
  // Field size used while no window is open (tests, the frame after closing).
  sf::Vector2u headlessSize{kWindowWidth, kWindowHeight};
  // The drawing's own records: the frame's primitives, laid-out texts, vertex batches.
  FrameDrawing drawing;
};

// The playfield's size W x H: the window's current size, asked every time.
inline sf::Vector2f fieldSize(const Game& game) {
  const sf::Vector2u size = game.window.isOpen() ? game.window.getSize() : game.headlessSize;
  return {static_cast<float>(size.x), static_cast<float>(size.y)};
}
