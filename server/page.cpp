#include "server/page.hpp"

#include "server/replies.hpp"

namespace {

// The game's palette: night, aurora green, amber and pale.
constexpr const char* kPageHead = R"html(<!DOCTYPE html>
<html lang="no">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>FROSTLYN | TOPPLISTE</title>
<style>
body { margin: 0; background: rgb(4, 8, 20); color: rgb(216, 232, 248);
  font: 16px/1.4 "DejaVu Sans", system-ui, sans-serif; }
main { max-width: 44rem; margin: 0 auto; padding: 1.5rem 1rem; }
h1 { margin: 0; color: rgb(29, 158, 117); letter-spacing: 0.2em; font-size: 2rem; }
p { margin: 0.3rem 0 1.2rem; color: rgb(108, 92, 231); }
table { width: 100%; border-collapse: collapse; }
th { text-align: left; color: rgb(29, 158, 117); font-weight: normal; border-bottom: 1px solid rgb(29, 158, 117); }
th, td { padding: 0.4rem 0.5rem; vertical-align: top; }
tr:nth-child(even) td { background: rgb(12, 20, 40); }
td.navn { overflow-wrap: anywhere; }
td.score { color: rgb(240, 160, 48); text-align: right; font-variant-numeric: tabular-nums; }
th.score { text-align: right; }
td.dato { white-space: nowrap; color: rgb(150, 170, 190); }
td.reprise a { color: rgb(120, 220, 140); white-space: nowrap; }
@media (max-width: 30rem) { th.dato, td.dato { display: none; } h1 { font-size: 1.5rem; } }
</style>
</head>
<body>
<main>
<h1>FROSTLYN</h1>
)html";

constexpr const char* kTableHead =
    "<table>\n<thead><tr><th>Plass</th><th>Navn</th><th class=\"score\">Beste</th>"
    "<th class=\"dato\">Dato</th><th class=\"reprise\">Reprise</th></tr></thead>\n<tbody>\n";

std::string cell(const char* className, const std::string& text) {
  return std::string("<td class=\"") + className + "\">" + text + "</td>";
}

std::string playerRow(const PlayerBest& player) {
  return "<tr>" + cell("plass", std::to_string(player.place)) + cell("navn", escapeHtml(player.name)) +
         cell("score", std::to_string(player.best)) + cell("dato", utcDate(player.bestAt)) +
         cell("reprise", player.verified
                             ? "<a href=\"" + replayPath(player.bestGame) + "\">&#10003; verifisert</a>"
                             : "") +
         "</tr>\n";
}

std::string summary(std::int64_t totalPlayers) {
  if (totalPlayers == 0) {
    return "<p>TOPPLISTE | ingen resultater enna</p>\n";
  }
  return "<p>TOPPLISTE | " + std::to_string(totalPlayers) + (totalPlayers == 1 ? " spiller" : " spillere") +
         "</p>\n";
}

} // namespace

std::string renderLeaderboardPage(const std::vector<PlayerBest>& players, std::int64_t totalPlayers) {
  std::string page = kPageHead + summary(totalPlayers);
  if (!players.empty()) {
    page += kTableHead;
    for (const PlayerBest& player : players) {
      page += playerRow(player);
    }
    page += "</tbody>\n</table>\n";
  }
  return page + "</main>\n</body>\n</html>\n";
}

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
