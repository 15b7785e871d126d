#pragma once

// Checkpoints of the SQLite store's write-ahead log, off the request path. Left to SQLite, the
// commit that fills the log copies it into the database file and syncs that file before its
// games are answered: at millions of players those pages lie scattered over the file and such a
// commit took tens of milliseconds. Here the writer never checkpoints; a thread of its own with a
// connection of its own copies the log while games go on being committed, whenever the writer
// added enough to it and once the writer pauses. The log starts over from its beginning when the
// writer's next batch finds all of it in the database file; under a stream of games without a
// pause that moment never comes, so once the log has grown past a limit the thread takes the
// writer's turn between two batches for the short last part, and the log stays bounded.

#include "server/group_commit.hpp"
#include "server/sqlite_connection.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The log's limits, in database pages (4 KiB each unless the file says otherwise).
struct WalLimits {
  int checkpointPages = 1000; // a checkpoint begins once the writer added this many pages
  int restartPages = 16000;   // a log this long is made to start over between two batches
};

// What the checkpoints did, for the benchmark and the tests.
struct CheckpointCounts {
  std::int64_t checkpoints = 0; // checkpoints run, of either kind
  std::int64_t restarts = 0;    // of them, those run between two batches so that the log starts over
  std::int64_t failures = 0;    // checkpoints SQLite refused (the log says why)
  std::int64_t pagesLogged = 0; // pages the writer added to the log
  int longestWal = 0;           // the most pages the log held after a commit
  double checkpointSeconds = 0; // spent in checkpoints
  double restartSeconds = 0;    // of that, spent holding the writer's turn: games waited meanwhile
};

struct WalCheckpointer {
  WalLimits limits;
  Connection db;                  // the checkpointer's own connection to the file
  sqlite3* writer = nullptr;      // whose commits are counted
  CommitQueue* commits = nullptr; // the writer's turn, taken while the log starts over
  std::mutex mutex;
  std::condition_variable wake;
  int walPages = 0;             // pages in the log after the writer's last commit
  int pagesSinceCheckpoint = 0; // pages the writer added since the last checkpoint began
  std::int64_t commitCount = 0; // the writer's commits so far
  bool held = false;            // tests: no checkpoint begins while set
  bool failing = false;         // the last checkpoint failed; said once in the log
  bool stopping = false;
  CheckpointCounts counts;
  std::thread thread;

  WalCheckpointer() = default;
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  ~WalCheckpointer(); // stops the thread
};

// Opens the checkpointer's connection to the file at `path`, starts its thread, and counts the
// commits of `writer`, which from then on never checkpoints itself; false and why on failure.
bool startCheckpointer(WalCheckpointer& checkpointer, sqlite3* writer, const std::string& path,
                       CommitQueue& commits, std::string& error);

// Ends the thread, after the checkpoint under way if any; the writer's commits are no longer counted.
void stopCheckpointer(WalCheckpointer& checkpointer);

CheckpointCounts checkpointCounts(WalCheckpointer& checkpointer);
