#pragma once

// The leaderboard's read-only routes: the table by period as a page and as JSON, and each
// player's own page and JSON. Each answers a GET or HEAD that passed screenHead.

#include "server/http_message.hpp"
#include "server/routes.hpp"

// / ?period=&offset= : one page of kBoardPageRows rows.
HttpReply serveBoardPage(Service& service, const HttpRequest& request);
// /api/top ?period=&offset=&limit= : today's reply when neither period nor offset is given.
HttpReply serveTopList(Service& service, const HttpRequest& request);
// /spiller/NAME and /api/player/NAME: 404 when the name has no game to show.
HttpReply servePlayerPage(Service& service, const HttpRequest& request);
HttpReply servePlayerJson(Service& service, const HttpRequest& request);
