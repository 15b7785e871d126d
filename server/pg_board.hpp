#pragma once

// The table by period and moderation in the PostgreSQL database (board.hpp).

#include "server/board.hpp"
#include "server/pg_store.hpp"

std::optional<BoardPage> pgBoardPage(PgStore& store, Period period, std::int64_t now, int offset, int limit);
std::optional<PlayerView> pgPlayerView(PgStore& store, const std::string& name, std::int64_t now,
                                       bool& found);
std::optional<std::int64_t> pgModerate(PgStore& store, ModerationAction action, const std::string& target,
                                       const std::string& actor, const std::string& reason, std::int64_t now,
                                       std::string& error);
bool pgUndoModeration(PgStore& store, std::int64_t entryId, std::int64_t now, std::string& error);
std::optional<std::vector<ModerationEntry>> pgModerationLog(PgStore& store, int limit);
std::optional<Banned> pgBannedFrom(PgStore& store, const std::string& name, const std::string& clientAddress);
