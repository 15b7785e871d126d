#pragma once

#include "scores/score_file.hpp"
#include "scores/score_types.hpp"
#include "scores/submit.hpp"
#include "scores/trust.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The worker's input: copies of what it sends and where, and the slots it reports to.
struct SubmitJob {
  std::int32_t score = 0;
  std::string name;                 // UTF-8 bytes
  std::shared_ptr<SubmitSlot> slot; // shared with the Game, which may be gone first
  ServerSettings server;            // the server initNetwork chose
  // The game's replay upload, when one was started: the worker waits for it and sends its
  // receipt with the name; without a receipt it sends today's form.
  std::shared_ptr<UploadSlot> upload;
};

// Records the score locally under the name, then sends it on a thread of its own, which reports
// through `slot`. False when no thread could be started or the player wants no network; the
// score is recorded all the same.
bool startSubmission(LocalScores& scores, const std::shared_ptr<SubmitSlot>& slot, const std::string& name,
                     std::int32_t score, std::shared_ptr<UploadSlot> upload = nullptr);

// Whether the game asks for sessions and uploads its replays: initNetwork has run and
// serverUsable says yes.
bool trustedScoresWanted();

// Asks the server initNetwork chose for a session, on a thread of its own that reports through
// `slot`. False when nothing was asked.
bool startSessionRequest(const std::shared_ptr<SessionSlot>& slot);

// Uploads a lost game's replay (its name still empty) on a thread of its own that reports
// through `slot`; `sessionId` empty when the game had no session. False when nothing was sent.
bool startReplayUpload(const std::shared_ptr<UploadSlot>& slot, std::int32_t score, std::string sessionId,
                       std::vector<std::uint8_t> replay);

// The worker's body: sends, stores the outcome, then raises the done flag.
void runSubmitJob(SubmitJob job);

// Whether a worker thread has been started and has not yet reached its last statement.
bool submissionInFlight();

// Whether any worker thread was started in this run; even a finished one may
// still be tidying up inside the TLS library as its thread ends.
bool submissionEverStarted();
