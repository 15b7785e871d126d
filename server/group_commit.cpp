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

std::optional<Standing> commitInBatch(CommitQueue& commits, const GameRecord& game, const WriteBatch& write) {
  PendingGame pending;
  pending.game = &game;
  std::unique_lock lock(commits.mutex);
  commits.queue.push_back(&pending);
  while (!pending.done) {
    if (commits.committing) {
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
