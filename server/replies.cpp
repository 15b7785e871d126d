/*
 * Builds the server's JSON replies by joining strings, from single members up through player and
 * game objects to whole replies. Text values pass through jsonString, while keys are written raw
 * and so must need no escaping. The member helpers add no separators, so their callers place the
 * commas; verifiedMembers instead brings its own leading comma. The functions share no state, and
 * the time and path helpers at the end also serve code outside the JSON.
 */
#include "server/replies.hpp"

#include "scores/protocol.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace {

// "key":value; built by appending (GCC 12 warns falsely about literal + temporary string).
std::string member(const char* key, std::int64_t value) {
  std::string text = "\"";
  text += key;
  text += "\":";
  text += std::to_string(value);
  return text;
}

std::string member(const char* key, std::string_view value) {
  std::string text = "\"";
  text += key;
  text += "\":";
  text += jsonString(value);
  return text;
}

std::string formatUtc(std::int64_t seconds, const char* format) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  std::array<char, 32> text{};
  // strftime returns 0 when the text and its terminator do not fit the 32 bytes; that and a failed
  // conversion both give an empty string.
  if (gmtime_r(&time, &parts) == nullptr || std::strftime(text.data(), text.size(), format, &parts) == 0) {
    return "";
  }
  return text.data();
}

// Starts with a comma, so it must follow another member. The replay path is added only for a
// verified game.
std::string verifiedMembers(bool verified, std::int64_t gameId) {
  std::string json = std::string(",\"") + kVerifiedKey + "\":" + (verified ? "true" : "false");
  if (verified) {
    json += ",";
    json += member(kFieldReplay, std::string_view(replayPath(gameId)));
  }
  return json;
}

std::string playerJson(const PlayerBest& player) {
  std::string json = "{";
  json += member(kPlaceKey, player.place) + ",";
  json += member(kFieldName, std::string_view(player.name)) + ",";
  json += member(kFieldScore, player.best) + ",";
  // The temporary string lives until the whole statement ends, so the view into it stays valid
  // during the call.
  json += member("tid", std::string_view(utcTimestamp(player.bestAt)));
  return json + verifiedMembers(player.verified, player.bestGame) + "}";
}

std::string playersArray(const std::vector<PlayerBest>& players) {
  std::string json = "[";
  for (std::size_t i = 0; i < players.size(); ++i) {
    // A comma goes before each element but the first, so an empty list gives [].
    json += i == 0 ? "" : ",";
    json += playerJson(players[i]);
  }
  return json + "]";
}

std::string periodBestJson(const PlayerBest& best, std::int64_t total) {
  std::string json = "{";
  json +=
      member(kPlaceKey, best.place) + "," + member(kTotalKey, total) + "," + member(kFieldScore, best.best);
  // Without a game bestAt is still 0, which would print as 1970-01-01T00:00:00Z, so the time is
  // left out along with the replay members.
  if (best.place > 0) {
    json += ",";
    json += member("tid", std::string_view(utcTimestamp(best.bestAt)));
    json += verifiedMembers(best.verified, best.bestGame);
  }
  return json + "}";
}

std::string recentGameJson(const RecentGame& game) {
  std::string json = "{";
  json += member("id", game.id) + "," + member(kFieldScore, game.score) + "," +
          member("tid", std::string_view(utcTimestamp(game.playedAt)));
  return json + verifiedMembers(game.verified, game.id) + "}";
}

} // namespace

std::string acceptedJson(const Standing& standing) {
  return std::string("{") + kSuccessMarker + "," + member(kPlaceKey, standing.place) + "," +
         member(kTotalKey, standing.total) + "}";
}

std::string refusalJson(std::string_view reason) {
  return "{\"ok\":false,\"error\":" + jsonString(reason) + "}";
}

std::string topPlayersJson(const std::vector<PlayerBest>& players, std::int64_t totalPlayers) {
  std::string json =
      std::string("{") + kSuccessMarker + "," + member(kTotalKey, totalPlayers) + ",\"spillere\":";
  return json + playersArray(players) + "}";
}

std::string boardPageJson(const BoardPage& page, Period period, int offset, int limit) {
  std::string json = topPlayersJson(page.rows, page.total);
  // Takes off the closing brace so that more members can follow in the same object: ...]} becomes
  // ...], and the brace is put back at the end.
  json.pop_back();
  return json + "," + member("period", periodName(period)) + "," + member("offset", offset) + "," +
         member("limit", limit) + "}";
}

std::string playerViewJson(const PlayerView& view) {
  std::string json = std::string("{") + kSuccessMarker + "," +
                     member(kFieldName, std::string_view(view.name)) + ",\"perioder\":{";
  for (int i = 0; i < kPeriodCount; ++i) {
    json += i == 0 ? "" : ",";
    // The period's name becomes the key, and the same index picks its best and its total.
    json +=
        jsonString(periodName(static_cast<Period>(i))) + ":" + periodBestJson(view.best[i], view.totals[i]);
  }
  json += "},\"spill\":[";
  for (std::size_t i = 0; i < view.recent.size(); ++i) {
    json += i == 0 ? "" : ",";
    json += recentGameJson(view.recent[i]);
  }
  return json + "]}";
}

std::string jsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character; as unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", byte);
      json += escape.data();
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// The player page cuts this text by position, so the layout must stay as it is.
std::string utcTimestamp(std::int64_t seconds) { return formatUtc(seconds, "%Y-%m-%dT%H:%M:%SZ"); }

std::string utcDate(std::int64_t seconds) { return formatUtc(seconds, "%Y-%m-%d"); }

std::string replayPath(std::int64_t gameId) {
  return "/replay/" + std::to_string(gameId) + ".frostlyn-replay";
}
