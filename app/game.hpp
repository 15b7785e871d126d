#pragma once

#include "app/controls.hpp"
#include "app/replay_keeping.hpp"
#include "app/settings.hpp"
#include "app/trusted_scores.hpp"
#include "game/frame.hpp"
#include "game/simulation.hpp"
#include "render/frame_drawing.hpp"
#include "replay/recorder.hpp"
#include "scores/score_file.hpp"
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

inline constexpr unsigned kWindowWidth = 1280;
inline constexpr unsigned kWindowHeight = 960;

// The one record of the program. Fields are destroyed in reverse order, so the
// sounds go before their buffers and the window goes last.
struct Game {
  sf::RenderWindow window;
  sf::Font font;
  bool fullscreen = false;
  bool windowScaled = false; // the window is smaller than the field, which a view scales into it
  Simulation sim;            // the game itself: screens, playfield, timers, generator
  LocalScores scores;        // the best-score list and its file
  std::string playerName;    // UTF-8 bytes being typed
  // submitDone and submitOutcome, shared with a worker that may outlive us.
  std::shared_ptr<SubmitSlot> submission = std::make_shared<SubmitSlot>();
  std::vector<sf::Vertex> backgroundGrid; // pairs of line ends
  std::array<sf::SoundBuffer, kSoundCount> soundBuffers;
  std::array<std::optional<sf::Sound>, kSoundCount> sounds;

  // Input bookkeeping of the application shell.
  FrameInput frameInput;                               // what the simulation consumed in this frame, so far
  std::array<bool, sf::Keyboard::KeyCount> keysDown{}; // pressed, not yet released
  bool spaceTextBlocked = false;                       // the Space that opened name entry types nothing
  bool windowIsNew = false; // a new window reports a loss and a regain of focus that are none
  // F11 and F1 act at most once per frame: a flood of queued presses must neither re-create the
  // window nor start the browser thousands of times. handleEvents clears both.
  bool modeSwitchedThisFrame = false;
  bool siteOpenedThisFrame = false;
  // The game being recorded, and the replays kept.
  ReplayRecorder recorder;
  ReplayKeeping replays;
  // The player's settings and their file; the volume shows on screen for a moment after a change.
  SettingsFile settings;
  float volumeShownFor = 0; // seconds left
  PadState pad;             // the gamepad as its events left it
  // A submission failed in this visit to the table: it says the score is only kept here.
  bool submissionFailed = false;
  TrustedScores trust; // the session and upload of the game being played or just lost
  // The drawing's own records: the frame's primitives, laid-out texts, vertex batches.
  FrameDrawing drawing;
};

// The playfield's size W x H, which the application keeps equal to the window's.
inline sf::Vector2f fieldSize(const Game& game) { return game.sim.field; }
