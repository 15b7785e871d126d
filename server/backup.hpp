#pragma once

// frostlyn-scored backup FILE [--db PATH]: a consistent copy of the SQLite database while a server
// runs on it. README's restore steps put such a copy back. A PostgreSQL database is backed up with
// its own tools (pg_dump), which the command says.

#include <string>
#include <vector>

inline constexpr const char* kBackupCommand = "backup";

// The arguments after "backup"; the process's exit status (0 done, 1 failed, 2 wrong usage), with
// what happened on the standard error stream.
int runBackupCommand(const std::vector<std::string>& args);

std::string backupUsageLine();
