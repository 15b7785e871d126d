/*
 * Gives successful replies an entity tag made from their body, and answers 304 without a body when
 * the client's If-None-Match already names that tag. Equal bodies get equal tags, so nothing has
 * to be stored between requests.
 */
#include "server/caching.hpp"

#include "server/api_key.hpp"

namespace {

// Half of the SHA-256 digest, written as 32 hex digits between quotes.
constexpr std::size_t kTagBytes = 16;

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    return {};
  }
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

} // namespace

std::string entityTag(std::string_view body) {
  static constexpr char kHex[] = "0123456789abcdef";
  const KeyDigest digest = digestKey(body);
  std::string tag = "\"";
  for (std::size_t i = 0; i < kTagBytes; ++i) {
    tag += kHex[digest.bytes[i] >> 4];
    tag += kHex[digest.bytes[i] & 15];
  }
  return tag + "\"";
}

bool tagMatches(std::string_view ifNoneMatch, std::string_view tag) {
  if (trimmed(ifNoneMatch) == "*") {
    return true;
  }
  while (!ifNoneMatch.empty()) {
    const std::size_t comma = ifNoneMatch.find(',');
    std::string_view one = trimmed(ifNoneMatch.substr(0, comma));
    // The weak mark is dropped, so W/"x" matches "x".
    if (one.starts_with("W/")) {
      one.remove_prefix(2);
    }
    if (one == tag) {
      return true;
    }
    // The last item needs its own case: npos + 1 wraps to 0, which would start the same text again
    // without end.
    ifNoneMatch = comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
  }
  return false;
}

HttpReply withValidator(const HttpRequest& request, HttpReply reply, const char* cacheControl) {
  if (reply.status != 200) {
    return reply;
  }
  // Taken before the body may be cleared, so a 304 carries the full reply's tag.
  const std::string tag = entityTag(reply.body);
  reply.headers.emplace_back("Cache-Control", cacheControl);
  reply.headers.emplace_back("ETag", tag);
  for (const std::string& value : headerValues(request.headers, "If-None-Match")) {
    if (tagMatches(value, tag)) {
      reply.status = 304;
      reply.body.clear();
      break;
    }
  }
  return reply;
}
