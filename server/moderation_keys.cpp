/*
 * Turns an operator's target for a moderation action into the text to log and the key to match.
 * moderationTarget picks the check by action and reports a reason when the target does not fit;
 * names go through normalisePlayerName and then foldedName, so the key is always folded from the
 * normalised form.
 */
#include "server/moderation_keys.hpp"

#include "scores/player_name.hpp"
#include "server/client_address.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kLongestGameNumber = 18; // below 2^63

// utf8proc_map allocates its result with malloc, so it must go back through free.
struct FreeBytes {
  void operator()(utf8proc_uint8_t* bytes) const { std::free(bytes); }
};

// Writes the number anew, so that "007" and "7" give the same key, "7". Signs, zero and more than
// 18 digits are refused; the length check keeps atoll from overflowing.
std::optional<std::string> gameKey(const std::string& target, std::string& error) {
  const bool digits = !target.empty() && target.size() <= kLongestGameNumber &&
                      target.find_first_not_of("0123456789") == std::string::npos;
  const long long number = digits ? std::atoll(target.c_str()) : 0;
  if (number <= 0) {
    error = "\"" + target + "\" is no game number";
    return std::nullopt;
  }
  return std::to_string(number);
}

} // namespace

std::string foldedName(std::string_view name) {
  utf8proc_uint8_t* raw = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
      &raw, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // Frees the buffer on both returns; after a failure the pointer is null, which free accepts.
  const std::unique_ptr<utf8proc_uint8_t, FreeBytes> folded(raw);
  if (length < 0) {
    return std::string(name); // not UTF-8: no stored name is, so it matches only itself
  }
  return {reinterpret_cast<const char*>(folded.get()), static_cast<std::size_t>(length)};
}

bool hidesName(ModerationAction action) {
  return action == ModerationAction::HideName || action == ModerationAction::BanName;
}

std::optional<ModerationTarget> moderationTarget(ModerationAction action, const std::string& target,
                                                 std::string& error) {
  if (action == ModerationAction::HideGame) {
    const std::optional<std::string> key = gameKey(target, error);
    return key ? std::optional<ModerationTarget>({*key, *key}) : std::nullopt;
  }
  if (action == ModerationAction::BanAddress) {
    if (!isIpAddress(target)) {
      error = "\"" + target + "\" is no IP address";
      return std::nullopt;
    }
    // The log keeps the address as typed, while the key may cover more than that one address.
    return ModerationTarget{target, rateKey(target)};
  }
  const std::optional<std::string> name = normalisePlayerName(target);
  if (!name) {
    error = "\"" + target + "\" is no player's name";
    return std::nullopt;
  }
  return ModerationTarget{*name, foldedName(*name)};
}

std::string alreadyInForce(ModerationAction action, const std::string& target) {
  if (action == ModerationAction::HideGame) {
    return "game " + target + " is already hidden";
  }
  return "\"" + target +
         (action == ModerationAction::HideName ? "\" is already hidden" : "\" is already banned");
}
