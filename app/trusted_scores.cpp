#include "app/trusted_scores.hpp"

#include "app/game.hpp"
#include "replay/replay_file.hpp"
#include "scores/score_file.hpp"
#include "scores/worker.hpp"

namespace {

// The states in which the game that asked is still being played.
bool gameGoesOn(GameState state) {
  return state == GameState::Playing || state == GameState::Paused || state == GameState::WaveClear;
}

} // namespace

void askForSession(Game& game) {
  game.trust = TrustedScores{};
  auto slot = std::make_shared<SessionSlot>();
  if (startSessionRequest(slot)) {
    game.trust.session = std::move(slot);
  }
}

void feedSessionState(Game& game, EventRules rules) {
  const std::shared_ptr<SessionSlot>& slot = game.trust.session;
  if (!slot || !slot->done.load() || !game.recorder.recording || !gameGoesOn(game.sim.state)) {
    return;
  }
  if (slot->session) {
    game.trust.sessionId = slot->session->id;
    passToSimulation(game, newRandomStateEvent(slot->session->randomState), rules);
  }
  game.trust.session.reset(); // fed, or no session came: either way once
}

void uploadLostGame(Game& game, const Replay& replay) {
  game.trust.session.reset(); // a reply still on its way is too late for this game
  if (!qualifiesForList(game.scores.highScores, game.sim.score)) {
    return; // no name is asked, so no named score will refer to it
  }
  auto slot = std::make_shared<UploadSlot>();
  if (startReplayUpload(slot, game.sim.score, game.trust.sessionId, writeReplay(replay))) {
    game.trust.upload = std::move(slot);
  }
}
