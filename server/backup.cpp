/*
 * Runs the backup subcommand: the arguments are parsed into a source and a destination, the
 * source's kind is checked, and only an SQLite file goes on to be copied. Each outcome is written
 * as a log line and returned as an exit status.
 */
#include "server/backup.hpp"

#include "server/access_log.hpp"
#include "server/options.hpp"
#include "server/sqlite_store.hpp"
#include "server/store.hpp"

#include <optional>

namespace {

struct BackupOptions {
  // Taken from the server's own default, so a backup without --db copies what a server without
  // --db uses.
  std::string database = ServerOptions{}.database;
  std::string destination;
};

void say(const std::string& text) { writeLogLine("frostlyn-scored: " + text); }

std::optional<BackupOptions> parseBackupOptions(const std::vector<std::string>& args) {
  BackupOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A final --db with no value fails this test and falls through to the dash check below, which
    // refuses it.
    if (args[i] == "--db" && i + 1 < args.size()) {
      options.database = args[++i];
    } else if (args[i].starts_with("--db=")) {
      options.database = args[i].substr(5);
    } else if (args[i].starts_with("-") || !options.destination.empty()) {
      return std::nullopt;
    } else {
      options.destination = args[i];
    }
  }
  // An empty database name, as "--db=" gives, is refused like a missing destination.
  return options.destination.empty() || options.database.empty() ? std::nullopt : std::optional(options);
}

} // namespace

std::string backupUsageLine() { return "usage: frostlyn-scored backup FILE [--db PATH]"; }

int runBackupCommand(const std::vector<std::string>& args) {
  const std::optional<BackupOptions> options = parseBackupOptions(args);
  if (!options) {
    say("backup wants the file to write and at most a --db\n" + backupUsageLine());
    return 2;
  }
  const StoreKind kind = storeKindOf(options->database);
  // Must come before the copy, which handles SQLite alone.
  if (kind != StoreKind::SqliteFile) {
    say("backup copies an SQLite file; " + describeStore(options->database) +
        (kind == StoreKind::Postgres ? " is backed up with PostgreSQL's pg_dump (pg_dump -Fc DBNAME > FILE; "
                                       "see README)"
                                     : " is no database --db knows"));
    return 2;
  }
  std::string error;
  if (!sqliteBackup(options->database, options->destination, error)) {
    say("cannot back up " + options->database + " to " + options->destination + ": " + error);
    return 1;
  }
  say("backed up " + options->database + " to " + options->destination);
  return 0;
}
