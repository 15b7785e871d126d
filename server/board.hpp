#pragma once

// The table seen by period, a page at a time; one player's own view; and moderation. Hidden
// games leave every view and every place and total a later submission gets; nothing is deleted
// when a period ends or a game is hidden. Times are seconds since 1970 UTC; a period's bounds
// are midnights in the server's zone (--time-zone, UTC by default).

#include "server/records.hpp"
#include "server/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// --- Periods

// Today, this week (Monday to Sunday), this month, and all time; named in URLs and JSON as
// "day", "week", "month" and "all" (the page shows them in Norwegian).
enum class Period { Day, Week, Month, All };
inline constexpr int kPeriodCount = 4;
std::string_view periodName(Period period);
std::optional<Period> periodFromName(std::string_view name);

// The first second of the period that holds `at` in the server's zone (0 for All). The zone is
// set once at start-up, before any thread runs (setTimeZone), as the TZ names it ("Europe/Oslo").
std::int64_t periodStart(Period period, std::int64_t at);
// False, and the zone unchanged, when the name is no zone this machine knows.
bool setTimeZone(const std::string& zone);

// --- Reading

// Pages of the table: `offset` rows skipped, at most `limit` (1 to kPageRows) given.
inline constexpr int kMaxOffset = 1'000'000;

// One page of a period's table, best first, as topPlayers orders them, for the period holding
// `now`; with the number of players in it. Nothing also for an offset or limit out of range
// (callers refuse those first). A player is in a period's table with the best of the visible
// games played in it.
struct BoardPage {
  std::vector<PlayerBest> rows;
  std::int64_t total = 0;
};
std::optional<BoardPage> boardPage(Store& store, Period period, std::int64_t now, int offset, int limit);

// One player's own view: the best in each period (place 0 and best 0 when no game in it) and
// the most recent games (at most kRecentGames, newest first), hidden games left out.
inline constexpr int kRecentGames = 20;
struct RecentGame {
  std::int64_t id = 0;
  std::int32_t score = 0;
  std::int64_t playedAt = 0;
  bool verified = false; // its replay is offered
};
struct PlayerView {
  std::string name;
  PlayerBest best[kPeriodCount]; // indexed by Period
  std::int64_t totals[kPeriodCount] = {};
  std::vector<RecentGame> recent;
};
// Nothing and `found` false when the name has no visible game; nothing and `found` true when
// storage failed. The name is matched as stored, byte for byte, like gamesOf; places as in
// boardPage, totals the players in each period's table.
std::optional<PlayerView> playerView(Store& store, const std::string& name, std::int64_t now, bool& found);

// --- Moderation: every action logged with who and why, and undone by its log number

enum class ModerationAction { HideGame, HideName, BanName, BanAddress };
std::string_view actionName(ModerationAction action); // "hide-game", "hide-name", "ban-name", "ban-address"
std::optional<ModerationAction> actionFromName(std::string_view name);

struct ModerationEntry {
  std::int64_t id = 0;
  std::int64_t at = 0;
  ModerationAction action = ModerationAction::HideGame;
  std::string target; // a game's number, a name, or an address (an IPv6 address stands for its /64)
  std::string actor;
  std::string reason;
  std::int64_t undoneAt = 0; // 0 while in force
  std::string undoneBy;      // who undid it and why, empty while in force
  std::string undoReason;
};

// Applies and logs an action; its log entry's number, or nothing (`error` says why: no such
// game, a target that is no game number / player's name / IP address, no actor or reason, the
// same action on the same target already in force, or "storage: ..." when storage failed).
// A rule on a name matches every stored name equal to it after case folding (moderation_keys.hpp);
// hide-name and ban-name hide those games and the games stored later under them; a ban on an
// address matches its rate-limit key. A game is hidden while any rule in force matches it, so
// undoing one of two rules that hide it leaves it hidden. Hiding needs no game yet (a name may be
// hidden or banned before it plays).
std::optional<std::int64_t> moderate(Store& store, ModerationAction action, const std::string& target,
                                     const std::string& actor, const std::string& reason, std::int64_t now,
                                     std::string& error);
// Undoes a logged action (the undo, with who and why, is noted in its entry) and recomputes what
// it hid from the rules still in force; false and `error` when none, undone, or no actor or reason.
bool undoModeration(Store& store, std::int64_t entryId, const std::string& actor, const std::string& reason,
                    std::int64_t now, std::string& error);
// The log, newest first, at most `limit` entries.
std::optional<std::vector<ModerationEntry>> moderationLog(Store& store, int limit);

// Whether a submission from this name (as the server stores it) or client address is refused, a
// banned name before a banned address; nothing when storage failed.
enum class Banned { No, Name, Address };
std::optional<Banned> bannedFrom(Store& store, const std::string& name, const std::string& clientAddress);
