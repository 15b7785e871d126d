#include "server/sqlite_checkpoint.hpp"

#include "server/access_log.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Before the writer's turn is held for the last part of a long log, copies go on while games do
// until at most this many pages are left, or this many times.
constexpr int kTailPages = 64;
constexpr int kTailRounds = 8;
// A restart of the log waits this long for readers still in it (see checkpointOnce).
constexpr int kReadersWaitMs = 250;
// The writer paused this long: what it added to the log is copied.
constexpr std::chrono::milliseconds kQuietCheckpointAfter{1000};
// Each page in the log comes with a header of this size.
constexpr std::int64_t kWalFrameHeaderBytes = 24;

// The writer's commit hook: how long the log is now, and a checkpoint woken once enough came.
int noteCommit(void* context, sqlite3* /*writer*/, const char* /*schema*/, int pages) {
  auto& checkpointer = *static_cast<WalCheckpointer*>(context);
  bool due = false;
  {
    const std::lock_guard lock(checkpointer.mutex);
    // A log shorter than before has started over from its beginning.
    const int added = pages >= checkpointer.walPages ? pages - checkpointer.walPages : pages;
    checkpointer.pagesSinceCheckpoint += added;
    checkpointer.counts.pagesLogged += added;
    checkpointer.walPages = pages;
    ++checkpointer.commitCount;
    checkpointer.counts.longestWal = std::max(checkpointer.counts.longestWal, pages);
    due = checkpointer.pagesSinceCheckpoint >= checkpointer.limits.checkpointPages;
  }
  if (due) {
    checkpointer.wake.notify_one();
  }
  return SQLITE_OK;
}

// Counts a checkpoint and says in the log when checkpoints begin or stop failing: the log then
// grows until they work again, and the disk may be failing.
void noteResult(WalCheckpointer& checkpointer, int rc, bool restart, double seconds) {
  const bool failed = rc != SQLITE_OK;
  bool changed = false;
  {
    const std::lock_guard lock(checkpointer.mutex);
    CheckpointCounts& counts = checkpointer.counts;
    ++counts.checkpoints;
    counts.restarts += restart ? 1 : 0;
    counts.failures += failed ? 1 : 0;
    counts.checkpointSeconds += seconds;
    counts.restartSeconds += restart ? seconds : 0;
    changed = std::exchange(checkpointer.failing, failed) != failed;
  }
  if (changed) {
    writeLogLine(failed ? std::string("frostlyn-scored: a checkpoint of the database's log failed (") +
                              sqlite3_errstr(rc) + "); the log grows until one succeeds"
                        : std::string("frostlyn-scored: checkpoints of the database's log succeed again"));
  }
}

// One checkpoint on the checkpointer's connection: how many pages of the log it copied, or
// nothing when it failed.
std::optional<int> checkpoint(WalCheckpointer& checkpointer, int mode) {
  {
    const std::lock_guard lock(checkpointer.mutex);
    checkpointer.pagesSinceCheckpoint = 0;
  }
  const auto start = Clock::now();
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(checkpointer.db.get(), nullptr, mode, nullptr, &copied);
  noteResult(checkpointer, rc, mode != SQLITE_CHECKPOINT_PASSIVE,
             std::chrono::duration<double>(Clock::now() - start).count());
  return rc == SQLITE_OK ? std::optional(copied) : std::nullopt;
}

// Whether the log has grown past its limit, and how many of its pages a checkpoint that copied
// `copied` of them left behind (none once it started over).
bool walTooLong(WalCheckpointer& checkpointer) {
  const std::lock_guard lock(checkpointer.mutex);
  return checkpointer.walPages >= checkpointer.limits.restartPages;
}

int pagesLeft(WalCheckpointer& checkpointer, int copied) {
  const std::lock_guard lock(checkpointer.mutex);
  return std::max(checkpointer.walPages - copied, 0);
}

// More copies while games go on, each of what came during the one before, until little is left.
std::optional<int> copyUntilLittleIsLeft(WalCheckpointer& checkpointer, std::optional<int> copied) {
  for (int round = 0; round < kTailRounds && copied && pagesLeft(checkpointer, *copied) > kTailPages;
       ++round) {
    copied = checkpoint(checkpointer, SQLITE_CHECKPOINT_PASSIVE);
  }
  return copied;
}

// Flushes what the copies so far wrote into the database file, while games go on: the copy that
// finishes the log syncs the file too, and at millions of players those pages lie scattered over
// it, which took a tenth of a second with the games waiting. Failing here costs nothing: that
// copy syncs the file anyway.
void syncDatabaseFile(WalCheckpointer& checkpointer) {
  sqlite3_file* file = nullptr;
  sqlite3_file_control(checkpointer.db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (file != nullptr && file->pMethods != nullptr) {
    file->pMethods->xSync(file, SQLITE_SYNC_FULL);
  }
}

// Copies the log while games go on. A log grown too long is then finished between two batches:
// what little is left is copied with the writer's turn held, and the writer's next batch, finding
// all of the log in the database file, starts it over (RESTART waits for readers still in the
// old log).
void checkpointOnce(WalCheckpointer& checkpointer) {
  std::optional<int> copied = checkpoint(checkpointer, SQLITE_CHECKPOINT_PASSIVE);
  if (copied && walTooLong(checkpointer)) {
    copied = copyUntilLittleIsLeft(checkpointer, copied);
  }
  if (copied && walTooLong(checkpointer)) {
    syncDatabaseFile(checkpointer);
    runBetweenBatches(*checkpointer.commits,
                      [&checkpointer] { checkpoint(checkpointer, SQLITE_CHECKPOINT_RESTART); });
  }
}

// The log's file keeps its length when it starts over, for writing over it is cheaper than
// growing it; grown past twice its limit (checkpoints failing a while), it is cut back to that.
bool limitWalFile(sqlite3* writer, const WalLimits& limits, std::string& error) {
  const Statement pageSize = prepare(writer, "PRAGMA page_size");
  const std::optional<std::int64_t> bytes = pageSize ? readInteger(pageSize.get()) : std::nullopt;
  if (!bytes) {
    error = sqlite3_errmsg(writer);
    return false;
  }
  const std::int64_t limit =
      2 * static_cast<std::int64_t>(limits.restartPages) * (*bytes + kWalFrameHeaderBytes);
  return exec(writer, ("PRAGMA journal_size_limit = " + std::to_string(limit)).c_str(), error);
}

// Copies the log whenever the writer added enough to it, and once the writer has paused, so that
// the next batch starts the log over (a quiet moment costs nobody anything).
void checkpointLoop(WalCheckpointer& checkpointer) {
  std::unique_lock lock(checkpointer.mutex);
  std::int64_t commitsBeforeWait = -1;
  while (!checkpointer.stopping) {
    const bool due = checkpointer.pagesSinceCheckpoint >= checkpointer.limits.checkpointPages;
    const bool quiet = checkpointer.pagesSinceCheckpoint > 0 && checkpointer.commitCount == commitsBeforeWait;
    if (!checkpointer.held && (due || quiet)) {
      lock.unlock();
      checkpointOnce(checkpointer);
      lock.lock();
      continue;
    }
    commitsBeforeWait = checkpointer.commitCount;
    checkpointer.wake.wait_for(lock, kQuietCheckpointAfter);
  }
}

} // namespace

WalCheckpointer::~WalCheckpointer() { stopCheckpointer(*this); }

bool startCheckpointer(WalCheckpointer& checkpointer, sqlite3* writer, const std::string& path,
                       CommitQueue& commits, std::string& error) {
  checkpointer.db = openConnection(path, SQLITE_OPEN_READWRITE, error);
  // The database file is synced before the log's pages may be written over.
  if (!checkpointer.db || !exec(checkpointer.db.get(), "PRAGMA synchronous = FULL", error)) {
    return false;
  }
  // Games wait while a long log starts over: readers still in it get this long, then it is tried later.
  sqlite3_busy_timeout(checkpointer.db.get(), kReadersWaitMs);
  if (!limitWalFile(writer, checkpointer.limits, error)) {
    return false;
  }
  checkpointer.writer = writer;
  checkpointer.commits = &commits;
  // Replaces SQLite's own checkpoint at the commit that fills the log (wal_autocheckpoint).
  sqlite3_wal_hook(writer, noteCommit, &checkpointer);
  checkpointer.thread = std::thread(checkpointLoop, std::ref(checkpointer));
  return true;
}

void stopCheckpointer(WalCheckpointer& checkpointer) {
  if (!checkpointer.thread.joinable()) {
    return;
  }
  {
    const std::lock_guard lock(checkpointer.mutex);
    checkpointer.stopping = true;
  }
  checkpointer.wake.notify_one();
  checkpointer.thread.join();
  sqlite3_wal_hook(checkpointer.writer, nullptr, nullptr);
}

CheckpointCounts checkpointCounts(WalCheckpointer& checkpointer) {
  const std::lock_guard lock(checkpointer.mutex);
  return checkpointer.counts;
}
