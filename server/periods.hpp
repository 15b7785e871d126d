#pragma once

// The periods of the table (board.hpp declares them) and the server's time zone that bounds them.

#include "server/board.hpp"

#include <string>

// The zone setTimeZone last set ("UTC" ...), or kProcessZone before any call: the stores note
// it beside the rows they computed in it, and rebuild those rows when the server starts in another.
// A program that opens a store before setting any zone (a command-line tool) takes the store's.
inline constexpr const char* kProcessZone = ":process";
std::string currentTimeZone();

// Whether a zone name names a zone file under /usr/share/zoneinfo: letters, digits and "_+-",
// in parts joined by "/", none of them "." or ".."; so no name reaches outside that folder.
bool isZoneName(const std::string& zone);
