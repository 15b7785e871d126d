#pragma once

// Group commit: games that arrive while a transaction is committing wait and go
// together into the next one, so one commit (and its disk sync) acknowledges many
// games. The back-end says how a batch is written; this file only queues and waits.

#include "server/records.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// A game waiting for its commit, on the stack of the request thread that waits.
struct PendingGame {
  const GameRecord* game = nullptr;
  std::optional<Standing> standing; // set by the committing thread; nothing when it failed
  bool done = false;                // set under the queue's mutex once the batch's commit ended
};

// Runs on the committing thread just before a batch is written (tests hold or break a batch here).
using BeforeBatch = std::function<void(const std::vector<PendingGame*>&)>;

struct CommitQueue {
  std::mutex mutex;
  std::condition_variable batchDone;
  std::vector<PendingGame*> queue; // games for the next transaction
  bool committing = false;         // a thread is writing a batch; only it uses the writer
  bool turnWanted = false;         // work waits to run between two batches: it goes before the next
  BeforeBatch beforeBatch;         // nothing in service
};

// Writes a batch in one transaction, setting each game's standing only when the
// commit succeeded. Called by one thread at a time.
using WriteBatch = std::function<void(const std::vector<PendingGame*>&)>;

// Queues the game and returns once a batch holding it has been written, by this
// thread or by another; the game's standing, or nothing when its batch failed. A batch whose
// writing throws has failed (said in the log), and the next batch is written as usual.
std::optional<Standing> commitInBatch(CommitQueue& commits, const GameRecord& game, const WriteBatch& write);

// Runs `work` in the writer's turn, between two batches: none is written meanwhile, and the games
// that arrive wait for the next. `work` must not throw.
void runBetweenBatches(CommitQueue& commits, const std::function<void()>& work);
