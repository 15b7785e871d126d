#include "server/group_commit.hpp"

#include "server/access_log.hpp"

#include <exception>
#include <string>
#include <utility>

namespace {

// The batch written, or failed whole when its writing threw; never an exception past here, so
// the committing flag is always given back.
void writeOrFail(CommitQueue& commits, const std::vector<PendingGame*>& batch, const WriteBatch& write) {
  try {
    if (commits.beforeBatch) {
      commits.beforeBatch(batch);
    }
    write(batch);
  } catch (...) {
    for (PendingGame* each : batch) {
      each->standing.reset();
    }
    std::string what = "an unknown exception";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    writeLogLine("frostlyn-scored: a batch of " + std::to_string(batch.size()) +
                 " games failed: " + withinLine(what));
  }
}

} // namespace

void runBetweenBatches(CommitQueue& commits, const std::function<void()>& work) {
  std::unique_lock lock(commits.mutex);
  // Games arriving in a steady stream would otherwise take every turn before this thread wakes.
  commits.turnWanted = true;
  commits.batchDone.wait(lock, [&commits] { return !commits.committing; });
  commits.committing = true;
  commits.turnWanted = false;
  lock.unlock();
  work();
  lock.lock();
  commits.committing = false;
  // The games queued meanwhile: one of them writes the next batch.
  commits.batchDone.notify_all();
}

std::optional<Standing> commitInBatch(CommitQueue& commits, const GameRecord& game, const WriteBatch& write) {
  PendingGame pending;
  pending.game = &game;
  std::unique_lock lock(commits.mutex);
  commits.queue.push_back(&pending);
  while (!pending.done) {
    if (commits.committing || commits.turnWanted) {
      commits.batchDone.wait(lock);
      continue;
    }
    // No commit is running: this thread writes everything queued, its own game included.
    commits.committing = true;
    const std::vector<PendingGame*> batch = std::exchange(commits.queue, {});
    lock.unlock();
    writeOrFail(commits, batch, write);
    lock.lock();
    for (PendingGame* each : batch) {
      each->done = true;
    }
    commits.committing = false;
    commits.batchDone.notify_all();
  }
  return pending.standing;
}
