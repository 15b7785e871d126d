/*
 * Answers the leaderboard and player routes. Each handler reads its parameters from the request's
 * target, refuses bad ones with 400 before touching the store, then reads under a database metric
 * and renders HTML or JSON. A storage failure becomes 503. The page and JSON handlers for a player
 * share readPlayer, and differ in the prefix they pass and the rendering.
 */
#include "server/board_routes.hpp"

#include "server/board_links.hpp"
#include "server/page.hpp"
#include "server/replies.hpp"

namespace {

HttpReply pageReply(std::string body) {
  return {200,
          kHtmlContentType,
          std::move(body),
          {{"Content-Security-Policy", kPagePolicy}, {"Referrer-Policy", "no-referrer"}}};
}

std::optional<BoardPage> readBoard(Service& service, const BoardQuery& query) {
  // Relies on the query having passed readBoardQuery, so an empty result here means that storage
  // failed and callers answer 503.
  return timed(service, DatabaseOperation::ReadTop, [&] {
    return boardPage(*service.store, query.period, service.now(), query.offset, query.limit);
  });
}

// The view of the name the target names; `status` 200, or the refusal's status and reason.
std::optional<PlayerView> readPlayer(Service& service, const HttpRequest& request, const char* prefix,
                                     HttpReply& refused) {
  const std::optional<std::string> name = playerNameOf(request.target, prefix);
  if (!name) {
    refused = refusal(400, "bad name");
    return std::nullopt;
  }
  bool found = false;
  const auto start = std::chrono::steady_clock::now();
  std::optional<PlayerView> view = playerView(*service.store, *name, service.now(), found);
  // An unknown name is a lookup that worked, so it is recorded as a success; the failure case is
  // an empty view with found true.
  observeDatabase(service.metrics, DatabaseOperation::ReadTop, std::chrono::steady_clock::now() - start,
                  view || !found);
  if (!view) {
    // The same flag picks the status: found true with no view is a storage failure, found false a
    // name without visible games.
    refused = found ? refusal(503, "storage failed") : refusal(404, "no such player");
  }
  return view;
}

// Today's list: the all-time best, exactly as before periods came.
HttpReply servePlainTop(Service& service, int limit) {
  const auto players =
      timed(service, DatabaseOperation::ReadTop, [&] { return topPlayers(*service.store, limit); });
  const auto total =
      timed(service, DatabaseOperation::CountPlayers, [&] { return countPlayers(*service.store); });
  // Both reads must succeed, since the reply carries the rows and the total together.
  if (!players || !total) {
    return refusal(503, "storage failed");
  }
  return {200, kJsonContentType, topPlayersJson(*players, *total), {}};
}

} // namespace

HttpReply serveBoardPage(Service& service, const HttpRequest& request) {
  std::string reason;
  // The limit is still validated although it is replaced below, so "limit=0" gets a 400 here too.
  std::optional<BoardQuery> query =
      readBoardQuery(targetQuery(request.target), kBoardPageRows, kPageRows, reason);
  if (!query) {
    return refusal(400, reason);
  }
  query->limit = kBoardPageRows; // the page's rows are fixed; a limit is for the JSON
  const std::optional<BoardPage> page = readBoard(service, *query);
  if (!page) {
    return refusal(503, "storage failed");
  }
  // The offset goes along with the rows because a page of rows does not itself tell where in the
  // table it starts.
  return pageReply(renderBoardPage(*page, query->period, query->offset));
}

HttpReply serveTopList(Service& service, const HttpRequest& request) {
  std::string reason;
  const std::optional<BoardQuery> query =
      readBoardQuery(targetQuery(request.target), kTopDefaultLimit, kPageRows, reason);
  if (!query) {
    return refusal(400, reason);
  }
  // Decided after validation, so a bad limit is refused on the plain list as well.
  if (!query->given) {
    return servePlainTop(service, query->limit);
  }
  const std::optional<BoardPage> page = readBoard(service, *query);
  if (!page) {
    return refusal(503, "storage failed");
  }
  return {200, kJsonContentType, boardPageJson(*page, query->period, query->offset, query->limit), {}};
}

HttpReply servePlayerPage(Service& service, const HttpRequest& request) {
  // Filled in by readPlayer whenever it returns no view, so it is a complete reply by the time it
  // is returned.
  HttpReply refused;
  const std::optional<PlayerView> view = readPlayer(service, request, kPlayerPagePrefix, refused);
  return view ? pageReply(renderPlayerPage(*view)) : refused;
}

HttpReply servePlayerJson(Service& service, const HttpRequest& request) {
  HttpReply refused;
  const std::optional<PlayerView> view = readPlayer(service, request, kPlayerApiPrefix, refused);
  return view ? HttpReply{200, kJsonContentType, playerViewJson(*view), {}} : refused;
}
