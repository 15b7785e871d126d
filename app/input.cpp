#include "app/input.hpp"

#include "app/config.hpp"
#include "app/game.hpp"
#include "app/name_typing.hpp"
#include "app/platform.hpp"
#include "app/window.hpp"
#include "game/ship.hpp"
#include "game/wave.hpp"
#include "scores/score_file.hpp"
#include "scores/worker.hpp"

#include <utility>

namespace {

bool validKey(sf::Keyboard::Key key) { return key >= 0 && key < sf::Keyboard::KeyCount; }

void goOnFromGameOver(Game& game) {
  if (qualifiesForList(game.highScores, game.score)) {
    game.playerName.clear();
    game.state = GameState::NameEntry;
    game.spaceTextBlocked = true; // its own text event follows this press
  } else {
    game.state = GameState::HighScoreTable;
  }
}

void pressSpace(Game& game) {
  switch (game.state) {
  case GameState::Menu: startNewGame(game); break;
  case GameState::Playing: fireShot(game); break;
  case GameState::Paused: game.state = GameState::Playing; break;
  case GameState::GameOver: goOnFromGameOver(game); break;
  case GameState::HighScoreTable:
  case GameState::SubmitResult: game.state = GameState::Menu; break;
  default: break;
  }
}

void pressEscape(Game& game) {
  switch (game.state) {
  case GameState::Menu:
  case GameState::Submitting: game.window.close(); break;
  case GameState::Playing: game.state = GameState::Paused; break;
  case GameState::Paused: game.state = GameState::Playing; break;
  case GameState::GameOver:
  case GameState::HighScoreTable:
  case GameState::SubmitResult: game.state = GameState::Menu; break;
  default: break;
  }
}

void toggleFullscreenOncePerFrame(Game& game) {
  if (!std::exchange(game.modeSwitchedThisFrame, true)) {
    setFullscreen(game, !game.fullscreen);
  }
}

void openWebSiteOncePerFrame(Game& game) {
  if (!std::exchange(game.siteOpenedThisFrame, true)) {
    openWebSite(kSiteUrl);
  }
}

void pressKey(Game& game, sf::Keyboard::Key key, bool repeat) {
  if (repeat) {
    // A held Space keeps firing; every other key acts once per press.
    if (key == sf::Keyboard::Space && game.state == GameState::Playing) {
      fireShot(game);
    }
    return;
  }
  switch (key) {
  case sf::Keyboard::Space: pressSpace(game); break;
  case sf::Keyboard::Escape: pressEscape(game); break;
  case sf::Keyboard::H:
    if (game.state == GameState::Menu) {
      game.state = GameState::HighScoreTable;
    }
    break;
  case sf::Keyboard::F11: toggleFullscreenOncePerFrame(game); break;
  case sf::Keyboard::F1: openWebSiteOncePerFrame(game); break;
  default: break;
  }
}

// A game loses the player's attention with the focus and waits, paused, for the player to resume.
// The window system reports a lost and regained focus for every new window (F11 makes one): until
// the new window has gained its focus, and while it still holds it, no focus is lost.
void loseFocus(Game& game) {
  if (game.state == GameState::Playing && !game.windowIsNew && !game.window.hasFocus()) {
    game.state = GameState::Paused;
  }
}

void pressRightButton(Game& game) {
  if (game.state == GameState::Playing) {
    game.state = GameState::Paused;
  } else if (game.state == GameState::Paused) {
    game.state = GameState::Playing;
  }
}

void handleNameEntry(Game& game, const sf::Event& event, bool repeat) {
  if (event.type == sf::Event::TextEntered) {
    typeIntoName(game.playerName, event.text.unicode, game.spaceTextBlocked);
  } else if (event.type == sf::Event::KeyPressed && !repeat) {
    const std::optional<std::string> name =
        event.key.code == sf::Keyboard::Return ? nameToSend(game.playerName) : std::nullopt;
    if (name) {
      game.playerName = *name;
      startSubmission(game); // records the score, then sends it
    } else if (event.key.code == sf::Keyboard::Escape) {
      addScore(game, "Anonym", game.score);
      game.state = GameState::HighScoreTable;
    }
  }
}

} // namespace

bool noteKeyEvent(Game& game, const sf::Event& event) {
  if (event.type == sf::Event::KeyPressed && validKey(event.key.code)) {
    const bool repeat = game.keysDown[event.key.code];
    game.keysDown[event.key.code] = true;
    return repeat;
  }
  if (event.type == sf::Event::KeyReleased && validKey(event.key.code)) {
    game.keysDown[event.key.code] = false;
    if (event.key.code == sf::Keyboard::Space) {
      game.spaceTextBlocked = false;
    }
  } else if (event.type == sf::Event::LostFocus) {
    game.keysDown.fill(false);
    game.spaceTextBlocked = false;
  } else if (event.type == sf::Event::GainedFocus) {
    // Keys pressed or released while another window had the keyboard are read anew.
    game.windowIsNew = false;
    resyncHeldKeys(game);
  }
  return false;
}

bool handleEvent(Game& game, const sf::Event& event) {
  if (event.type == sf::Event::Closed) {
    game.window.close();
    return false;
  }
  const bool repeat = noteKeyEvent(game, event);
  if (game.state == GameState::NameEntry) {
    handleNameEntry(game, event, repeat);
  } else if (event.type == sf::Event::LostFocus) {
    loseFocus(game);
  } else if (event.type == sf::Event::KeyPressed) {
    pressKey(game, event.key.code, repeat);
  } else if (event.type == sf::Event::MouseButtonPressed && event.mouseButton.button == sf::Mouse::Right) {
    pressRightButton(game);
  }
  return true;
}

void handleEvents(Game& game) {
  game.modeSwitchedThisFrame = false;
  game.siteOpenedThisFrame = false;
  sf::Event event;
  while (game.window.pollEvent(event)) {
    if (!handleEvent(game, event)) {
      return;
    }
  }
}

void pollSteering(Game& game) {
  using sf::Keyboard;
  // The keyboard's state is the whole desktop's: keys meant for another window steer nothing.
  if (!game.window.hasFocus()) {
    game.steering = {};
    return;
  }
  game.steering.left = Keyboard::isKeyPressed(Keyboard::Left) || Keyboard::isKeyPressed(Keyboard::A);
  game.steering.right = Keyboard::isKeyPressed(Keyboard::Right) || Keyboard::isKeyPressed(Keyboard::D);
}
