#pragma once

// A file layer over SQLite's own that watches what a disk would keep: it notes which files have
// writes not yet synced, and finds the ordering that would lose acknowledged games at a power cut,
// the write-ahead log starting over while the database file still holds unsynced pages copied
// from it. Installed as SQLite's default for as long as a SyncWatch lives; one at a time.

#include <filesystem>
#include <string>
#include <vector>

class SyncWatch {
public:
  SyncWatch();
  ~SyncWatch();
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  // Whether the file has been written since its last sync.
  bool unsynced(const std::filesystem::path& file) const;
  // How often a write-ahead log was written from its beginning again after it had held pages.
  int logRestarts() const;
  // Each time a log started over while its database file had unsynced writes.
  std::vector<std::string> faults() const;
};
