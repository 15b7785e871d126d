#pragma once

// What a moderation action matches, alike for every back-end: a rule on a name matches every
// name that is the same after case folding, so that "KARI" does not dodge a ban on "Kari"; a
// rule on an address matches its rate-limit key, so an IPv6 address stands for its /64.

#include "server/board.hpp"

#include <optional>
#include <string>
#include <string_view>

// The name as rules match it: case-folded (Unicode's full folding) and composed (NFC).
std::string foldedName(std::string_view name);

// The target as the log keeps it (a name normalised as the server stores names) and the key the
// action matches (a game's number in decimal, a folded name, an address's rate key); nothing
// and why when the target is no game number, player's name or IP address as the action needs.
struct ModerationTarget {
  std::string target;
  std::string key;
};
std::optional<ModerationTarget> moderationTarget(ModerationAction action, const std::string& target,
                                                 std::string& error);

// Whether the action hides the games of a name (hide-name, ban-name).
bool hidesName(ModerationAction action);

// The refusal of an action already in force, in the same words on every back-end.
std::string alreadyInForce(ModerationAction action, const std::string& target);
