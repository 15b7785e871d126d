/*
 * Plays a recorded game back in the window. startPlayback verifies the replay, puts the simulation
 * in its starting state and decodes one frame ahead; watchReplay then handles events, advances and
 * draws on each pass. Real time is paid into playback.owed, and a frame is played once that sum
 * covers its own dt, so the pace follows the recording and not the display. Until finished is set,
 * playback.next holds a decoded frame that has not been played.
 */
#include "app/replay_player.hpp"

#include "app/game.hpp"
#include "audio/sounds.hpp"
#include "render/frame.hpp"
#include "render/palette.hpp"
#include "render/text.hpp"
#include "screens/screen_layout.hpp"

#include <SFML/Graphics/View.hpp>
#include <SFML/System/Clock.hpp>

#include <algorithm>
#include <string>

namespace {

constexpr unsigned kHintSize = 16;
constexpr float kHintY = 92; // pixels from the top: between the HUD and the formation

void readNextFrame(ReplayPlayback& playback) {
  // The count is tested first, so nothing is decoded past the frames the header promises. A frame
  // that fails to decode ends playback just as the last one does.
  if (playback.played >= playback.replay.header.frames ||
      !decodeFrame(playback.decoder, playback.next).empty()) {
    playback.finished = true;
  }
}

// The window shows the recorded field, whatever its own size.
void showField(Game& game) {
  const sf::Vector2f field = game.sim.field;
  // Rebuilding only on a size change spares the grid from being made anew for every picture.
  if (game.window.getView().getSize() != field) {
    game.window.setView(sf::View(sf::FloatRect(0, 0, field.x, field.y)));
    buildBackgroundGrid(game);
  }
}

void playOneFrame(Game& game, ReplayPlayback& playback) {
  // A reference, not a copy: readNextFrame overwrites it, so dt must be taken off the debt before
  // that call.
  const FrameInput& frame = playback.next;
  runSimulationFrame(game.sim, frame.dt, frame.steering, frame.events);
  playRequestedSounds(game);
  playback.owed -= frame.dt;
  ++playback.played;
  readNextFrame(playback);
}

// The score here is the one stored in the file; the end screen's first line shows the one the
// simulation reached.
std::string endLine(const ReplayPlayback& playback) {
  if (playback.verdict.verdict == Verdict::Matches) {
    return "Stemmer med filen: " + std::to_string(playback.replay.header.score) + " poeng";
  }
  return "Stemmer IKKE med filen (" + std::to_string(playback.replay.header.score) + " poeng i filen)";
}

void drawEndScreen(Game& game, const ReplayPlayback& playback) {
  const sf::Color verdictColor = toColor(playback.verdict.verdict == Verdict::Matches ? kAuroraGreen : kRed);
  drawCentredLines(
      game, {
                {"REPRISE SLUTT   POENG: " + std::to_string(game.sim.score), 26, 0.76f, toColor(kAmber)},
                {endLine(playback), 22, 0.82f, verdictColor},
                {"[ ESC ] Avslutt", 20, 0.88f, toColor(kPale)},
            });
}

void drawHint(Game& game, const ReplayPlayback& playback) {
  const std::string state = playback.paused ? "PAUSE" : playback.fast ? "4x" : "1x";
  drawText(game, "REPRISE " + state + "   [ SPACE ] Pause   [ -> ] 4x   [ ESC ] Avslutt",
           game.sim.field.x * 0.5f, kHintY, kHintSize, toColor(kBlue), true);
}

} // namespace

ReplayPlayback startPlayback(Game& game, Replay replay) {
  ReplayPlayback playback;
  playback.replay = std::move(replay);
  playback.verdict = verifyReplay(playback.replay);
  playback.decoder = startDecoding(playback.replay.frames);
  game.sim = startingSimulation(playback.replay);
  readNextFrame(playback);
  return playback;
}

void advancePlayback(Game& game, ReplayPlayback& playback, float elapsed) {
  // Time that passes while paused is dropped, not owed, so play resumes where it stopped without a
  // leap.
  if (playback.paused || playback.finished) {
    return;
  }
  const double rate = playback.fast ? kFastForward : 1;
  // The cap is scaled with the rate: after a 2 s stall at most 0.25 s is owed at normal speed and
  // 1 s at 4x.
  playback.owed = std::min(playback.owed + elapsed * rate, kLongestCatchUp * rate);
  // With 0.040 s owed and frames of 0.016 s, two are played and 0.008 s is carried to the next
  // call.
  while (!playback.finished && playback.next.dt <= playback.owed) {
    playOneFrame(game, playback);
  }
}

void handlePlaybackEvent(Game& game, ReplayPlayback& playback, const sf::Event& event) {
  if (event.type == sf::Event::Closed) {
    game.window.close();
  } else if (event.type == sf::Event::LostFocus) {
    // The key's release may go to another window, which would leave fast play stuck on.
    playback.fast = false;
  } else if (event.type == sf::Event::KeyPressed || event.type == sf::Event::KeyReleased) {
    const bool pressed = event.type == sf::Event::KeyPressed;
    if (event.key.code == sf::Keyboard::Right) {
      playback.fast = pressed;
    } else if (pressed && event.key.code == sf::Keyboard::Escape) {
      game.window.close();
    } else if (pressed && event.key.code == sf::Keyboard::Space && !playback.finished) {
      playback.paused = !playback.paused;
    }
  }
}

void drawPlayback(Game& game, const ReplayPlayback& playback) {
  showField(game);
  game.window.clear(toColor(kNight));
  drawBackground(game);
  drawParticles(game);
  drawStateLayers(game);
  if (playback.finished) {
    drawEndScreen(game, playback);
  } else {
    drawHint(game, playback);
  }
  submitDrawing(game);
  game.window.display();
}

void watchReplay(Game& game, Replay replay) {
  ReplayPlayback playback = startPlayback(game, std::move(replay));
  sf::Clock clock;
  while (game.window.isOpen()) {
    sf::Event event;
    while (game.window.pollEvent(event)) {
      handlePlaybackEvent(game, playback, event);
    }
    advancePlayback(game, playback, clock.restart().asSeconds());
    drawPlayback(game, playback);
  }
}
