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

// --- The reads' statements (shown with their plans by the benchmark)

// A page of a period's table: its first row found by an index-only scan of the bests' index
// (`edge`), then the page read from there by the same index (the edge's values as parameters, so
// that they bound the index scan). The first row's place is the offset's, less the rows before it
// that tie with it (a short range of the index); the others follow from it (pg_board.cpp). The
// base row keeps the total when the page is past the end. All time reads players and its counts
// of bests, the other periods period_bests.
inline constexpr const char* kPgAllTimePage = R"sql(
WITH edge AS (
  SELECT best, best_game FROM players ORDER BY best DESC, best_game OFFSET $1::integer LIMIT 1
), page AS (
  SELECT p.name, p.best, p.best_at, p.best_game FROM players AS p
  WHERE p.best <= (SELECT best FROM edge)
    AND NOT (p.best = (SELECT best FROM edge) AND p.best_game < (SELECT best_game FROM edge))
  ORDER BY p.best DESC, p.best_game LIMIT $2::integer
)
SELECT coalesce((SELECT players FROM rank_counts WHERE level = 32 AND prefix = 0), 0),
  $1::integer + 1 - (SELECT count(*) FROM players AS t WHERE t.best = (SELECT best FROM edge)
                     AND t.best_game < (SELECT best_game FROM edge)),
  page.name, page.best, page.best_at, page.best_game, coalesce(g.verified, 0)
FROM (SELECT 1) AS one LEFT JOIN page ON true LEFT JOIN games AS g ON g.id = page.best_game
ORDER BY page.best DESC, page.best_game
)sql";
inline constexpr const char* kPgPeriodPage = R"sql(
WITH edge AS (
  SELECT best, best_game FROM period_bests WHERE period = $1::integer AND start = $2::bigint
  ORDER BY best DESC, best_game OFFSET $3::integer LIMIT 1
), page AS (
  SELECT b.name, b.best, b.best_at, b.best_game FROM period_bests AS b
  WHERE b.period = $1::integer AND b.start = $2::bigint AND b.best <= (SELECT best FROM edge)
    AND NOT (b.best = (SELECT best FROM edge) AND b.best_game < (SELECT best_game FROM edge))
  ORDER BY b.best DESC, b.best_game LIMIT $4::integer
)
SELECT coalesce((SELECT players FROM period_counts WHERE period = $1::integer AND start = $2::bigint), 0),
  $3::integer + 1 - (SELECT count(*) FROM period_bests AS t WHERE t.period = $1::integer
                     AND t.start = $2::bigint AND t.best = (SELECT best FROM edge)
                     AND t.best_game < (SELECT best_game FROM edge)),
  page.name, page.best, page.best_at, page.best_game, coalesce(g.verified, 0)
FROM (SELECT 1) AS one LEFT JOIN page ON true LEFT JOIN games AS g ON g.id = page.best_game
ORDER BY page.best DESC, page.best_game
)sql";

// A player's best, place and the period's total, one row per period (Day, Week, Month, All).
inline constexpr const char* kPgPlayerBests = R"sql(
SELECT s.period, b.best, b.best_at, b.best_game, coalesce(g.verified, 0),
  (SELECT 1 + count(*) FROM period_bests AS c WHERE c.period = s.period AND c.start = s.start AND c.best > b.best),
  coalesce((SELECT c.players FROM period_counts AS c WHERE c.period = s.period AND c.start = s.start), 0)
FROM (VALUES (0, $2::bigint), (1, $3::bigint), (2, $4::bigint)) AS s (period, start)
LEFT JOIN period_bests AS b ON b.period = s.period AND b.start = s.start AND b.name = $1::text
LEFT JOIN games AS g ON g.id = b.best_game
UNION ALL
SELECT 3, p.best, p.best_at, p.best_game, coalesce(g.verified, 0), frostlyn_place(p.best),
  coalesce((SELECT players FROM rank_counts WHERE level = 32 AND prefix = 0), 0)
FROM (SELECT 1) AS one LEFT JOIN players AS p ON p.name = $1::text LEFT JOIN games AS g ON g.id = p.best_game
ORDER BY 1
)sql";

// A name's visible games, newest first, by games_by_name.
inline constexpr const char* kPgRecentGames = R"sql(
SELECT id, score, played_at, verified FROM games WHERE name = $1::text AND hidden = 0
ORDER BY id DESC LIMIT $2::integer
)sql";

// --- Set-up

// After the migration: keys (foldedName) for the names stored without one (by a server of schema 3), and the
// period rows rebuilt when `zone` is not the zone they were computed in (kProcessZone, which
// the database cannot know, counts as UTC). Servers starting together take turns. False and why.
bool pgPrepareBoard(PGconn* connection, const std::string& zone, std::string& error);

// --- Reading

std::optional<BoardPage> pgBoardPage(PgStore& store, Period period, std::int64_t now, int offset, int limit);
std::optional<PlayerView> pgPlayerView(PgStore& store, const std::string& name, std::int64_t now,
                                       bool& found);

// --- Moderation

std::optional<std::int64_t> pgModerate(PgStore& store, ModerationAction action, const std::string& target,
                                       const std::string& actor, const std::string& reason, std::int64_t now,
                                       std::string& error);
bool pgUndoModeration(PgStore& store, std::int64_t entryId, const std::string& actor,
                      const std::string& reason, std::int64_t now, std::string& error);
std::optional<std::vector<ModerationEntry>> pgModerationLog(PgStore& store, int limit);
std::optional<Banned> pgBannedFrom(PgStore& store, const std::string& name, const std::string& clientAddress);
