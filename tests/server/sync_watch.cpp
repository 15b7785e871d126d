/*
 * Stands between SQLite and its default file layer, forwarding each call to the real one and
 * keeping count of writes and syncs by path on the way. An open file is a `WatchedFile` with the
 * real layer's file behind it, and `realOf` steps from one to the other. Writes, truncations,
 * syncs and deletions also update the one shared `Watch` under its mutex, from which the
 * `SyncWatch` methods answer. Only connections opened after a `SyncWatch` is made are seen, since
 * SQLite picks the file layer when it opens a database.
 */
#include "sync_watch.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

const char* const kWatchName = "frostlyn-sync-watch";

// What the watch knows, shared by every connection's files (a sync through one descriptor
// syncs the file for all of them).
struct Watch {
  std::mutex mutex;
  // A file has unsynced writes when its two counts differ: after three writes and a sync both are
  // 3, and a fourth write makes them 4 and 3.
  std::map<std::string, std::uint64_t> writes; // writes so far, by path
  std::map<std::string, std::uint64_t> synced; // writes made before the last sync, by path
  std::map<std::string, sqlite3_int64> logEnd; // the furthest byte a log held, by path
  int logRestarts = 0;
  std::vector<std::string> faults;
  // Set before the layer is registered, so the forwarding functions read it without taking the
  // mutex.
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs vfs{};
};

// Static, because SQLite keeps the pointer to `vfs` that it is given at registration, and open
// files go on calling in here.
Watch& watch() {
  static Watch instance;
  return instance;
}

// The name must be longer than the suffix, which keeps the subtraction from wrapping and leaves a
// database name to find: "scores.db-wal" is the log of "scores.db", "-wal" alone is no log.
bool isLog(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, "-wal") == 0;
}

std::string databaseOf(const std::string& log) { return log.substr(0, log.size() - 4); }

// The file SQLite sees, with the real file right behind it in the same allocation.
struct WatchedFile {
  // Must stay first: SQLite holds a pointer to this member, and the casts below take it for the
  // whole `WatchedFile`.
  sqlite3_file base;
  const char* path; // valid until xClose, as SQLite promises for the name given to xOpen
};

sqlite3_file* realOf(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<WatchedFile*>(file) + 1);
}
// SQLite opens temporary files with a null name, from which a `std::string` must not be built.
std::string pathOf(sqlite3_file* file) {
  const char* path = reinterpret_cast<WatchedFile*>(file)->path;
  return path != nullptr ? path : "";
}

// The log written from its beginning again (its header) after it held pages: from here on those
// pages are written over, so the database file must already hold them on disk. (Pages of a
// transaction not yet committed are written over within the log too; that loses nothing.)
void noteWrite(const std::string& path, sqlite3_int64 offset, int amount) {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  if (isLog(path)) {
    // A log not seen before gets an end of 0 here, so its first header write at offset 0 is no
    // restart. Once a write has moved the end to 4152, say, the next write at offset 0 is one.
    sqlite3_int64& end = w.logEnd[path];
    const std::string database = databaseOf(path);
    if (offset == 0 && end > 0) {
      ++w.logRestarts;
      if (w.writes[database] != w.synced[database]) {
        w.faults.push_back("the log started over while the database file had unsynced writes");
      }
    }
    // The end never moves back on a restart; only truncating or deleting the log lowers it.
    end = std::max(end, offset + amount);
  }
  ++w.writes[path];
}

// The counts stay in `Watch` after the close, so `unsynced` can still be asked about a closed
// file.
int watchedClose(sqlite3_file* file) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xClose(real);
}
// As in the other forwarders, the real method must get the real file: it casts the pointer to its
// own type and would otherwise read this layer's fields.
int watchedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xRead(real, buffer, amount, offset);
}
int watchedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  // Noted first, so a restart is judged before the log's old bytes are overwritten. A write that
  // then fails is counted all the same.
  noteWrite(pathOf(file), offset, amount);
  sqlite3_file* real = realOf(file);
  return real->pMethods->xWrite(real, buffer, amount, offset);
}
int watchedTruncate(sqlite3_file* file, sqlite3_int64 size) {
  {
    const std::lock_guard lock(watch().mutex);
    sqlite3_int64& end = watch().logEnd[pathOf(file)];
    // A log cut to 0 bytes holds no pages any more, so its next write at offset 0 counts as a
    // first one and not as a restart.
    end = std::min(end, size);
  }
  sqlite3_file* real = realOf(file);
  return real->pMethods->xTruncate(real, size);
}
// Only the writes made before the sync began count as synced.
int watchedSync(sqlite3_file* file, int flags) {
  const std::string path = pathOf(file);
  std::uint64_t before = 0;
  {
    const std::lock_guard lock(watch().mutex);
    before = watch().writes[path];
  }
  sqlite3_file* real = realOf(file);
  // The mutex is free during the sync, so other threads can write meanwhile. If `before` is 5 and
  // a sixth write comes now, `synced` becomes 5 and the file still counts as unsynced.
  const int rc = real->pMethods->xSync(real, flags);
  if (rc == SQLITE_OK) {
    const std::lock_guard lock(watch().mutex);
    std::uint64_t& synced = watch().synced[path];
    // Syncs of one file can overlap and end out of order; one that began at 5 writes must not undo
    // one that began at 7.
    synced = std::max(synced, before);
  }
  return rc;
}
int watchedFileSize(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xFileSize(real, size);
}
int watchedLock(sqlite3_file* file, int level) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xLock(real, level);
}
int watchedUnlock(sqlite3_file* file, int level) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xUnlock(real, level);
}
int watchedCheckReservedLock(sqlite3_file* file, int* out) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xCheckReservedLock(real, out);
}
int watchedFileControl(sqlite3_file* file, int op, void* argument) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xFileControl(real, op, argument);
}
int watchedSectorSize(sqlite3_file* file) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xSectorSize(real);
}
// SQLite plans its writes and syncs partly by this answer, so it has to be the real layer's for
// the order watched to be the usual one.
int watchedDeviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xDeviceCharacteristics(real);
}
// The four shared-memory methods carry the write-ahead log's index between connections; without
// them SQLite could use such a log only in exclusive locking mode.
int watchedShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xShmMap(real, region, size, extend, out);
}
int watchedShmLock(sqlite3_file* file, int offset, int count, int flags) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xShmLock(real, offset, count, flags);
}
void watchedShmBarrier(sqlite3_file* file) {
  sqlite3_file* real = realOf(file);
  real->pMethods->xShmBarrier(real);
}
int watchedShmUnmap(sqlite3_file* file, int deleteFlag) {
  sqlite3_file* real = realOf(file);
  return real->pMethods->xShmUnmap(real, deleteFlag);
}

// Version 2: no memory-mapped reads, so every read and write passes through here.
const sqlite3_io_methods kWatchedMethods = {
    2,
    watchedClose,
    watchedRead,
    watchedWrite,
    watchedTruncate,
    watchedSync,
    watchedFileSize,
    watchedLock,
    watchedUnlock,
    watchedCheckReservedLock,
    watchedFileControl,
    watchedSectorSize,
    watchedDeviceCharacteristics,
    watchedShmMap,
    watchedShmLock,
    watchedShmBarrier,
    watchedShmUnmap,
    nullptr,
    nullptr,
};

int watchedOpen(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* real = watch().real;
  auto* watched = reinterpret_cast<WatchedFile*>(file);
  watched->path = name;
  const int rc = real->xOpen(real, name, realOf(file), flags, outFlags);
  // SQLite calls `xClose` whenever `pMethods` is set, even after a failed open, so this follows
  // what the real layer did with its own file.
  watched->base.pMethods = realOf(file)->pMethods != nullptr ? &kWatchedMethods : nullptr;
  return rc;
}
int watchedDelete(sqlite3_vfs* /*vfs*/, const char* name, int syncDirectory) {
  {
    const std::lock_guard lock(watch().mutex);
    // A new log under the same name must start from 0, or its first header write would be taken
    // for a restart.
    watch().logEnd.erase(name);
  }
  return watch().real->xDelete(watch().real, name, syncDirectory);
}
// Here and below the real layer is passed itself as first argument, since its functions may look
// up their own data through it.
int watchedAccess(sqlite3_vfs* /*vfs*/, const char* name, int flags, int* out) {
  return watch().real->xAccess(watch().real, name, flags, out);
}
int watchedFullPathname(sqlite3_vfs* /*vfs*/, const char* name, int size, char* out) {
  return watch().real->xFullPathname(watch().real, name, size, out);
}
int watchedRandomness(sqlite3_vfs* /*vfs*/, int size, char* out) {
  return watch().real->xRandomness(watch().real, size, out);
}
int watchedSleep(sqlite3_vfs* /*vfs*/, int microseconds) {
  return watch().real->xSleep(watch().real, microseconds);
}
int watchedCurrentTime(sqlite3_vfs* /*vfs*/, double* out) {
  return watch().real->xCurrentTime(watch().real, out);
}
int watchedGetLastError(sqlite3_vfs* /*vfs*/, int size, char* out) {
  return watch().real->xGetLastError(watch().real, size, out);
}
int watchedCurrentTimeInt64(sqlite3_vfs* /*vfs*/, sqlite3_int64* out) {
  return watch().real->xCurrentTimeInt64(watch().real, out);
}

} // namespace

SyncWatch::SyncWatch() {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  w.real = sqlite3_vfs_find(nullptr);
  if (w.real == nullptr || std::strcmp(w.real->zName, kWatchName) == 0) {
    throw std::logic_error("no SQLite file layer to watch, or a watch is installed already");
  }
  // `Watch` outlives each `SyncWatch`, so what an earlier one counted has to go.
  w.writes.clear();
  w.synced.clear();
  w.logEnd.clear();
  w.logRestarts = 0;
  w.faults.clear();
  w.vfs = sqlite3_vfs{};
  w.vfs.iVersion = 2;
  // SQLite allocates this many bytes for each file it opens, so it must cover both the
  // `WatchedFile` and the real file that `realOf` finds behind it.
  w.vfs.szOsFile = static_cast<int>(sizeof(WatchedFile)) + w.real->szOsFile;
  w.vfs.mxPathname = w.real->mxPathname;
  w.vfs.zName = kWatchName;
  w.vfs.xOpen = watchedOpen;
  w.vfs.xDelete = watchedDelete;
  w.vfs.xAccess = watchedAccess;
  w.vfs.xFullPathname = watchedFullPathname;
  w.vfs.xRandomness = watchedRandomness;
  w.vfs.xSleep = watchedSleep;
  w.vfs.xCurrentTime = watchedCurrentTime;
  w.vfs.xGetLastError = watchedGetLastError;
  w.vfs.xCurrentTimeInt64 = watchedCurrentTimeInt64;
  sqlite3_vfs_register(&w.vfs, 1);
}

SyncWatch::~SyncWatch() {
  Watch& w = watch();
  sqlite3_vfs_unregister(&w.vfs);
  // Once the default is unregistered SQLite may choose any other layer, so the earlier one is
  // named again.
  sqlite3_vfs_register(w.real, 1);
}

// The path must be spelled as SQLite opened it, which is the full path. Another spelling finds two
// counts of 0 and gets false.
bool SyncWatch::unsynced(const std::filesystem::path& file) const {
  Watch& w = watch();
  const std::lock_guard lock(w.mutex);
  return w.writes[file.string()] != w.synced[file.string()];
}

int SyncWatch::logRestarts() const {
  const std::lock_guard lock(watch().mutex);
  return watch().logRestarts;
}

std::vector<std::string> SyncWatch::faults() const {
  const std::lock_guard lock(watch().mutex);
  return watch().faults;
}
