/*
 * Builds the leaderboard's HTML by joining strings. renderBoardPage sets head, period links,
 * summary, table and foot one after another, and pageHead opens the html, body and main elements
 * that pageFoot closes. Escaping happens where a player's name enters, in playerRow; cell, navItem
 * and pageHead insert what they are given as it stands, so callers hand them finished markup. The
 * words for a period come from one constant table, and nothing is kept between calls.
 */
#include "server/page.hpp"

#include "server/board_links.hpp"
#include "server/replies.hpp"

#include <array>

namespace {

// The game's palette: night, aurora green, amber and pale.
constexpr const char* kStyle = R"css(<style>
body { margin: 0; background: rgb(4, 8, 20); color: rgb(216, 232, 248);
  font: 16px/1.4 "DejaVu Sans", system-ui, sans-serif; }
main { max-width: 44rem; margin: 0 auto; padding: 1.5rem 1rem; }
h1 { margin: 0; color: rgb(29, 158, 117); letter-spacing: 0.2em; font-size: 2rem; }
h2 { margin: 1rem 0 0.2rem; color: rgb(240, 160, 48); font-size: 1.4rem; overflow-wrap: anywhere; }
p { margin: 0.3rem 0 1.2rem; color: rgb(108, 92, 231); }
a { color: rgb(120, 220, 140); }
nav ul { list-style: none; margin: 0.8rem 0 0.4rem; padding: 0; display: flex; flex-wrap: wrap; gap: 0.4rem; }
nav a { display: inline-block; padding: 0.3rem 0.6rem; border: 1px solid rgb(29, 158, 117);
  text-decoration: none; letter-spacing: 0.08em; font-size: 0.85rem; }
nav a[aria-current] { background: rgb(29, 158, 117); color: rgb(4, 8, 20); }
nav.sider ul { justify-content: space-between; }
table { width: 100%; border-collapse: collapse; margin-bottom: 1.2rem; }
caption { text-align: left; color: rgb(150, 170, 190); padding: 0.2rem 0.5rem; }
th { text-align: left; color: rgb(29, 158, 117); font-weight: normal; }
thead th { border-bottom: 1px solid rgb(29, 158, 117); }
th, td { padding: 0.4rem 0.5rem; vertical-align: top; }
tr:nth-child(even) td, tr:nth-child(even) th { background: rgb(12, 20, 40); }
td.navn { overflow-wrap: anywhere; }
td.navn a { color: rgb(216, 232, 248); }
td.score { color: rgb(240, 160, 48); text-align: right; font-variant-numeric: tabular-nums; }
th.score { text-align: right; }
td.dato { white-space: nowrap; color: rgb(150, 170, 190); }
td.reprise a { white-space: nowrap; }
@media (max-width: 30rem) { th.dato, td.dato { display: none; } h1 { font-size: 1.5rem; } }
</style>
)css";

// Both texts go into the markup unescaped, so they must hold no &, < or quotes.
struct PeriodWords {
  Period period;
  const char* label;  // on the links
  const char* phrase; // in a sentence
};
// periodLabel and periodPhrase index this by the enum's value, so the rows must stand in the order
// of Period's enumerators. periodNav reads the period from the row itself: two swapped rows would
// still link correctly there, yet give wrong titles and captions.
constexpr std::array<PeriodWords, kPeriodCount> kPeriodWords{{
    {Period::Day, "I DAG", "i dag"},
    {Period::Week, "DENNE UKA", "denne uka"},
    {Period::Month, "DENNE MANEDEN", "denne maneden"},
    {Period::All, "ALLE TIDER", "alle tider"},
}};

// The five headings match the cells of playerRow in number and order. The tbody opened here is
// closed by renderBoardPage.
constexpr const char* kTableHead =
    "<thead><tr><th scope=\"col\">Plass</th><th scope=\"col\">Navn</th><th scope=\"col\" "
    "class=\"score\">Beste</th><th scope=\"col\" class=\"dato\">Dato</th><th scope=\"col\" "
    "class=\"reprise\">Reprise</th></tr></thead>\n<tbody>\n";

// The text is not escaped because it may be a link.
std::string cell(const char* className, const std::string& text) {
  return std::string("<td class=\"") + className + "\">" + text + "</td>";
}

// The name is used in two forms: playerHref builds the address from the raw name, and escapeHtml
// makes the visible text. Escaping it before playerHref would put entities into the address.
std::string playerRow(const PlayerBest& player) {
  const std::string link = "<a href=\"" + playerHref(player.name) + "\">" + escapeHtml(player.name) + "</a>";
  return "<tr>" + cell("plass", std::to_string(player.place)) + cell("navn", link) +
         cell("score", std::to_string(player.best)) + cell("dato", utcDate(player.bestAt)) +
         replayCell(player.verified, player.bestGame) + "</tr>\n";
}

std::string summary(std::int64_t totalPlayers) {
  if (totalPlayers == 0) {
    return "<p>TOPPLISTE | ingen resultater enna</p>\n";
  }
  return "<p>TOPPLISTE | " + std::to_string(totalPlayers) + (totalPlayers == 1 ? " spiller" : " spillere") +
         "</p>\n";
}

// The offset counts the rows before this page, so the first row is offset + 1: offset 50 with 50
// rows of 120 reads "rad 51 til 100 av 120". An offset past the end, such as 200 of 120, has no
// rows and gets its own wording instead of "rad 201 til 200".
std::string caption(Period period, int offset, std::size_t rows, std::int64_t total) {
  std::string text = "Topplisten for " + std::string(periodPhrase(period));
  if (rows == 0) {
    return "<caption>" + text + ": ingen rader etter plass " + std::to_string(offset) + "</caption>\n";
  }
  return "<caption>" + text + ", rad " + std::to_string(offset + 1) + " til " +
         std::to_string(offset + static_cast<std::int64_t>(rows)) + " av " + std::to_string(total) +
         "</caption>\n";
}

std::string navItem(const std::string& href, const char* rel, const std::string& text) {
  return "<li><a rel=\"" + std::string(rel) + "\" href=\"" + href + "\">" + text + "</a></li>";
}

// Links to the page before and the page after, where there is one.
std::string pageNav(Period period, int offset, std::int64_t total) {
  std::string items;
  // An offset need not be a multiple of the page size. If a page held 50 rows, offset 20 would
  // link back to 0, not to -30.
  if (offset > 0) {
    items += navItem(boardHref(period, std::max(0, offset - kBoardPageRows)), "prev",
                     "&#8592; FORRIGE " + std::to_string(kBoardPageRows));
  }
  // The strict comparison leaves the link out when this page ends exactly at the last row. The
  // next offset may equal kMaxOffset but not pass it.
  if (offset + kBoardPageRows < total && offset + kBoardPageRows <= kMaxOffset) {
    items += navItem(boardHref(period, offset + kBoardPageRows), "next",
                     "NESTE " + std::to_string(kBoardPageRows) + " &#8594;");
  }
  return items.empty() ? "" : "<nav class=\"sider\" aria-label=\"Sider\"><ul>" + items + "</ul></nav>\n";
}

// The result goes to pageHead as HTML, which holds because it is built from constant words and a
// number. The all-time table is left unnamed; offset 50 adds "FRA PLASS 51".
std::string boardTitle(Period period, int offset) {
  std::string title = "FROSTLYN | TOPPLISTE";
  if (period != Period::All) {
    title += " | " + std::string(periodLabel(period));
  }
  if (offset > 0) {
    title += " | FRA PLASS " + std::to_string(offset + 1);
  }
  return title;
}

} // namespace

// The total, not the number of rows, decides whether there is a table. A page past the end
// therefore still shows its caption and the link back.
std::string renderBoardPage(const BoardPage& page, Period period, int offset) {
  std::string html = pageHead(boardTitle(period, offset)) + periodNav(&period) + summary(page.total);
  if (page.total > 0) {
    html += "<table>\n" + caption(period, offset, page.rows.size(), page.total) + kTableHead;
    for (const PlayerBest& player : page.rows) {
      html += playerRow(player);
    }
    html += "</tbody>\n</table>\n" + pageNav(period, offset, page.total);
  }
  return html + pageFoot();
}

// The style is written inline because kPagePolicy lets no stylesheet load from elsewhere.
std::string pageHead(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"nb\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         std::string(title) + "</title>\n" + kStyle + "</head>\n<body>\n<main>\n<h1>FROSTLYN</h1>\n";
}

std::string pageFoot() { return "</main>\n</body>\n</html>\n"; }

// Null marks no link, for a page that belongs to no single period. Each link starts its table at
// offset 0, and aria-current is also what the style sheet highlights.
std::string periodNav(const Period* current) {
  std::string nav = "<nav aria-label=\"Perioder\"><ul>";
  for (const PeriodWords& words : kPeriodWords) {
    const bool here = current != nullptr && *current == words.period;
    nav += "<li><a href=\"" + boardHref(words.period, 0) + "\"" + (here ? " aria-current=\"page\"" : "") +
           ">" + words.label + "</a></li>";
  }
  return nav + "</ul></nav>\n";
}

std::string_view periodLabel(Period period) { return kPeriodWords[static_cast<std::size_t>(period)].label; }

std::string_view periodPhrase(Period period) { return kPeriodWords[static_cast<std::size_t>(period)].phrase; }

// An unverified game still gets its td, so the row keeps five columns; gameId is then unused.
std::string replayCell(bool verified, std::int64_t gameId) {
  return cell("reprise", verified ? "<a href=\"" + replayPath(gameId) + "\">&#10003; verifisert</a>" : "");
}

// One pass over the input, so the & of an entity just written is not escaped again. Calling it
// twice would be wrong: "<" becomes "&lt;" and then "&amp;lt;". UTF-8 bytes pass through
// unchanged.
std::string escapeHtml(std::string_view text) {
  std::string html;
  html.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&': html += "&amp;"; break;
    case '<': html += "&lt;"; break;
    case '>': html += "&gt;"; break;
    case '"': html += "&quot;"; break;
    case '\'': html += "&#39;"; break;
    default: html += c;
    }
  }
  return html;
}
