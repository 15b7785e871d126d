#pragma once

#include "scores/score_types.hpp"
#include "scores/submit.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct Game;

// The worker's input: copies of what it sends and where, and the slots it reports to.
struct SubmitJob {
  std::int32_t score = 0;
  std::string name;                 // UTF-8 bytes
  std::shared_ptr<SubmitSlot> slot; // shared with the Game, which may be gone first
  ServerSettings server;            // the server initNetwork chose
};

// Enter with a name: records the score locally, then sends it on a thread of its own.
// Goes to Submitting, or to HighScoreTable when no thread can be started.
void startSubmission(Game& game);

// The worker's body: sends, stores the outcome, then raises the done flag.
void runSubmitJob(SubmitJob job);

// Whether a worker thread has been started and has not yet reached its last statement.
bool submissionInFlight();

// Whether any worker thread was started in this run; even a finished one may
// still be tidying up inside the TLS library as its thread ends.
bool submissionEverStarted();
