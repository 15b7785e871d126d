#pragma once

// board.hpp on PostgreSQL (schema 4, pg_store.cpp): pages read period_bests and players, and
// moderation is one function call in the database, under the writers' advisory lock, so that an
// administrator's connection from any machine acts between two batches of every server.

#include "server/board.hpp"
#include "server/pg_store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// --- Set-up

// The key a name is matched by in name rules: its NFC form case-folded (utf8proc), so that a ban
// on one spelling holds for every case of it.
std::string pgNameKey(const std::string& name);

// After the migration: keys for the names stored without one (by a server of schema 3), and the
// period rows rebuilt when `zone` is not the zone they were computed in. A `zone` of
// kProcessZone leaves the rows as they are. False and why on failure.
bool pgPrepareBoard(PGconn* connection, const std::string& zone, std::string& error);

// --- Reading

std::optional<BoardPage> pgBoardPage(PgStore& store, Period period, std::int64_t now, int offset, int limit);
std::optional<PlayerView> pgPlayerView(PgStore& store, const std::string& name, std::int64_t now, bool& found);

// --- Moderation

std::optional<std::int64_t> pgModerate(PgStore& store, ModerationAction action, const std::string& target,
                                       const std::string& actor, const std::string& reason, std::int64_t now,
                                       std::string& error);
bool pgUndoModeration(PgStore& store, std::int64_t entryId, std::int64_t now, std::string& error);
std::optional<std::vector<ModerationEntry>> pgModerationLog(PgStore& store, int limit);
std::optional<Banned> pgBannedFrom(PgStore& store, const std::string& name, const std::string& clientAddress);
