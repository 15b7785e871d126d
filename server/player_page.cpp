// A player's own page: the best and place in each period, then the latest games.

#include "server/page.hpp"
#include "server/replies.hpp"

namespace {

// The text goes into the markup as it is, so entities work and outside text must be escaped before
// it comes here.
std::string td(const char* className, const std::string& text) {
  return std::string("<td class=\"") + className + "\">" + text + "</td>";
}

std::string periodRow(Period period, const PlayerBest& best, std::int64_t total) {
  std::string row = "<tr><th scope=\"row\">" + std::string(periodLabel(period)) + "</th>";
  // Places count from 1, so 0 means no game in this period; the dashes and the empty replay cell
  // keep the row at four columns.
  if (best.place == 0) {
    return row + td("plass", "&#8211;") + td("score", "&#8211;") + td("reprise", "") + "</tr>\n";
  }
  // Place 3 among 120 players reads "3 av 120".
  return row + td("plass", std::to_string(best.place) + " av " + std::to_string(total)) +
         td("score", std::to_string(best.best)) + replayCell(best.verified, best.bestGame) + "</tr>\n";
}

std::string periodsTable(const PlayerView& view) {
  std::string html =
      "<table>\n<caption>Beste og plass i hver periode</caption>\n"
      "<thead><tr><th scope=\"col\">Periode</th><th scope=\"col\">Plass</th>"
      "<th scope=\"col\" class=\"score\">Beste</th><th scope=\"col\">Reprise</th></tr></thead>\n"
      "<tbody>\n";
  // The same number is the Period value and the index into best and totals, so their orders must
  // agree.
  for (int i = 0; i < kPeriodCount; ++i) {
    html += periodRow(static_cast<Period>(i), view.best[i], view.totals[i]);
  }
  return html + "</tbody>\n</table>\n";
}

std::string recentRow(const RecentGame& game) {
  std::string when = utcTimestamp(game.playedAt);
  // Cuts by position: 2025-01-31T12:00:00Z gives 2025-01-31 from the first ten characters and
  // 12:00 from the five at index 11.
  when = when.substr(0, 10) + " " + when.substr(11, 5);
  return "<tr>" + td("tid", when + " UTC") + td("score", std::to_string(game.score)) +
         replayCell(game.verified, game.id) + "</tr>\n";
}

std::string recentTable(const PlayerView& view) {
  std::string html = "<table>\n<caption>Siste spill</caption>\n"
                     "<thead><tr><th scope=\"col\">Tid</th><th scope=\"col\" class=\"score\">Score</th>"
                     "<th scope=\"col\">Reprise</th></tr></thead>\n<tbody>\n";
  for (const RecentGame& game : view.recent) {
    html += recentRow(game);
  }
  return html + "</tbody>\n</table>\n";
}

} // namespace

std::string renderPlayerPage(const PlayerView& view) {
  // Escaped before the name is joined into the heading as raw markup.
  const std::string name = escapeHtml(view.name);
  return pageHead("FROSTLYN | SPILLER | " + name) + periodNav(nullptr) + "<h2>" + name + "</h2>\n" +
         periodsTable(view) + recentTable(view) + pageFoot();
}
