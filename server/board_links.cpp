/*
 * Reads leaderboard and player addresses and builds the matching links. Query fields are checked
 * strictly: a repeated, empty or out-of-range value refuses the whole request instead of falling
 * back to a default. Player names go through percentEncode on the way out and strictDecode on the
 * way in, then through acceptableName, so a lookup uses the stored form.
 */
#include "server/board_links.hpp"

#include "server/http_message.hpp"
#include "server/submission.hpp"

#include <algorithm>
#include <cctype>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Seven digits are enough for kMaxOffset, 1,000,000, and hold the value to 9,999,999, which
// std::stoi can convert without overflow.
constexpr std::size_t kMaxOffsetDigits = 7;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) {
    return c - '0';
  }
  // Setting bit 0x20 folds capitals to small letters: 'C' (0x43) becomes 'c' (0x63), worth 12.
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// %XX decoded, '+' kept; nothing when an escape is broken.
std::optional<std::string> strictDecode(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist before they are read; "%4" at the end of the text is a broken escape.
    if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
      return std::nullopt;
    }
    // For "%C3" this is 12 * 16 + 3 = 195, one byte of a UTF-8 sequence.
    decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return decoded;
}

// One digits-only value from `low` to `high`; `fallback` when the field is absent.
std::optional<int> numberField(std::string_view query, const char* name, int fallback, int low, int high) {
  const std::vector<std::string> values = queryValues(query, name);
  if (values.empty()) {
    return fallback;
  }
  const std::string& text = values.front();
  if (values.size() != 1 || text.empty() || text.size() > kMaxOffsetDigits ||
      !std::all_of(text.begin(), text.end(), isDigit)) {
    return std::nullopt;
  }
  const int value = std::stoi(text);
  return value >= low && value <= high ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<BoardQuery> readBoardQuery(std::string_view query, int defaultLimit, int maxLimit,
                                         std::string& reason) {
  BoardQuery board;
  const std::vector<std::string> periods = queryValues(query, "period");
  std::optional<Period> period = Period::All;
  if (!periods.empty()) {
    period = periods.size() == 1 ? periodFromName(periods[0]) : std::nullopt;
  }
  const std::optional<int> offset = numberField(query, "offset", 0, 0, kMaxOffset);
  const std::optional<int> limit = numberField(query, "limit", defaultLimit, 1, maxLimit);
  // Just the first bad field is reported, in the order period, offset, limit.
  reason = !period ? "bad period" : !offset ? "bad offset" : !limit ? "bad limit" : "";
  if (!reason.empty()) {
    return std::nullopt;
  }
  // A limit alone leaves this false, so /api/top?limit=5 still gets the plain list.
  board.given = !periods.empty() || !queryValues(query, "offset").empty();
  board.period = *period;
  board.offset = *offset;
  board.limit = *limit;
  return board;
}

std::optional<std::string> playerNameOf(std::string_view target, std::string_view prefix) {
  const std::string_view path = target.substr(0, target.find('?'));
  if (!path.starts_with(prefix)) {
    return std::nullopt;
  }
  const std::string_view segment = path.substr(prefix.size());
  // Looks at the segment before decoding, so an encoded slash (%2F) passes here and the decoded
  // name is left to acceptableName.
  if (segment.empty() || segment == "." || segment == ".." || segment.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<std::string> name = strictDecode(segment);
  return name ? acceptableName(*name) : std::nullopt;
}

std::string percentEncode(std::string_view text) {
  std::string encoded;
  for (const char c : text) {
    // std::isalnum is undefined for negative values, which a plain char may hold; the test below
    // 128 keeps bytes of UTF-8 letters escaped in any locale.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 128 && std::isalnum(byte) != 0) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::string boardHref(Period period, int offset) {
  if (period == Period::All && offset == 0) {
    return "/";
  }
  std::string href = "/?period=" + std::string(periodName(period));
  // The ampersand is already escaped for HTML: week at offset 50 gives
  // "/?period=week&amp;offset=50".
  return offset == 0 ? href : href + "&amp;offset=" + std::to_string(offset);
}

std::string playerHref(std::string_view name) {
  const std::string segment = percentEncode(name);
  // A browser takes a segment of dots (encoded or not) for a step up the path; a blank after
  // them keeps it a name, and the lookup trims it off again.
  const bool onlyDots =
      !name.empty() && name.size() <= 2 && name.find_first_not_of('.') == std::string_view::npos;
  return kPlayerPagePrefix + segment + (onlyDots ? "%20" : "");
}
