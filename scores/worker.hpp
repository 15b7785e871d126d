#pragma once

#include "scores/score_file.hpp"
#include "scores/score_types.hpp"
#include "scores/submit.hpp"

#include <cstdint>
#include <memory>
#include <string>

// The worker's input: copies of what it sends and where, and the slots it reports to.
struct SubmitJob {
  std::int32_t score = 0;
  std::string name;                 // UTF-8 bytes
  std::shared_ptr<SubmitSlot> slot; // shared with the Game, which may be gone first
  ServerSettings server;            // the server initNetwork chose
};

// Records the score locally under the name, then sends it on a thread of its own, which reports
// through `slot`. False when no thread could be started; the score is recorded all the same.
bool startSubmission(LocalScores& scores, const std::shared_ptr<SubmitSlot>& slot, const std::string& name,
                     std::int32_t score);

// The worker's body: sends, stores the outcome, then raises the done flag.
void runSubmitJob(SubmitJob job);

// Whether a worker thread has been started and has not yet reached its last statement.
bool submissionInFlight();

// Whether any worker thread was started in this run; even a finished one may
// still be tidying up inside the TLS library as its thread ends.
bool submissionEverStarted();
