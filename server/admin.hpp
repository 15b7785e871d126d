#pragma once

// frostlyn-scored admin ...: moderation by the operator, on the live database a server runs on
// (SQLite file or PostgreSQL). Each action is logged with who and why and undone by its number.

#include "server/board.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kAdminCommand = "admin";
inline constexpr int kDefaultLogEntries = 20;
inline constexpr int kMaxLogEntries = 10'000;

// The process's exit statuses.
inline constexpr int kAdminDone = 0;
inline constexpr int kAdminRefused = 1; // the database said no: no such game or entry, already in force
inline constexpr int kAdminUsage = 2;   // the command line is wrong; nothing was opened
inline constexpr int kAdminNoStore = 3; // the database could not be opened or failed

// One subcommand: its name, what it takes, and what it does, for --help and the manual page.
struct AdminSubcommand {
  const char* name;
  const char* operand; // as --help shows it; "[COUNT]" is optional
  const char* summary;
};
inline constexpr AdminSubcommand kAdminSubcommands[] = {
    {"hide-game", "ID", "hide one game (its number, as /api/top's replay links show it)"},
    {"hide-name", "NAME", "hide every game of a name, past and future"},
    {"ban-name", "NAME", "refuse every submission under a name"},
    {"ban-address", "ADDRESS", "refuse every submission from an address (IPv6: its /64)"},
    {"undo", "ENTRY", "undo a logged action by its entry's number"},
    {"log", "[COUNT]", "show the newest COUNT entries of the log (20 by default)"},
};

// A command line after "admin", read and checked.
struct AdminRequest {
  std::string subcommand;
  std::string operand;     // normalised: a name as it is stored, an address in its usual form
  std::string database;    // --db, as the server's
  std::string reason;      // --reason; actions and undo
  std::string actor;       // --by; the login name when absent
  std::int64_t number = 0; // the game (hide-game), the entry (undo) or the count (log)
  bool help = false;
};

// Nothing, and a reason, when the command line is wrong.
std::optional<AdminRequest> parseAdminArgs(const std::vector<std::string>& args, std::string& error);

// The arguments after "admin"; the exit status above, results on stdout, complaints on stderr.
int runAdminCommand(const std::vector<std::string>& args);

// The log as a table, newest first, one entry a line, with a line of headings.
std::string moderationTable(const std::vector<ModerationEntry>& entries);

std::string adminUsageLine();
std::string adminHelpText();
