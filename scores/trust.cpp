/*
 * Builds the form bodies for the session request and the replay upload, posts them through
 * postForm and turns the replies into checked values. Both exchanges run the same way: build,
 * post, judge. The judges take nothing from a reply on its word: status, success marker and the
 * shape of each id are tested before a caller sees them. No state is kept here, so a session id
 * reaches the upload only through the caller.
 */
#include "scores/trust.hpp"

#include <algorithm>

namespace {

// Session ids and receipts share this form; uppercase hex fails.
bool isReceiptText(const std::string& text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string formField(const char* name, const std::string& value) { return std::string(name) + "=" + value; }

// The unsigned whole number after "key": in the reply, if it has one that fits in 64 bits.
std::optional<std::uint64_t> readReplyNumber(const std::string& reply, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  const std::size_t at = reply.find(marker);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (std::size_t i = at + marker.size(); i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
    // Nineteen digits reach at most 9999999999999999999, below 2^64, so the sum cannot wrap.
    // Leading zeros count towards the limit.
    if (++digits > 19) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(reply[i] - '0');
  }
  // A quoted or negative value stops the loop at its first character and so counts as absent.
  return digits > 0 ? std::optional(value) : std::nullopt;
}

} // namespace

std::string buildSessionBody(const std::string& apiKey) {
  return formField(kFieldApiKey, urlEncode(apiKey)) + "&" + formField(kFieldGame, urlEncode(kGameId));
}

std::string buildUploadBody(const std::string& apiKey, std::int32_t score, const std::string& sessionId,
                            std::span<const std::uint8_t> replay) {
  std::string body = buildSessionBody(apiKey) + "&" + formField(kFieldScore, std::to_string(score));
  if (!sessionId.empty()) {
    body += "&";
    body += formField(kFieldSession, urlEncode(sessionId));
  }
  // The base64url digits pass through a form unchanged, so the replay needs no urlEncode.
  return body + "&" + formField(kFieldReplay, base64Url(replay));
}

std::string base64Url(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length, rounded up: 4 bytes give (16 + 2) / 3 = 6 digits.
  out.reserve((bytes.size() * 4 + 2) / 3);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = std::uint32_t{bytes[at]} << 16;
    group |= n > 1 ? std::uint32_t{bytes[at + 1]} << 8 : 0;
    group |= n > 2 ? std::uint32_t{bytes[at + 2]} : 0;
    // n bytes fill n + 1 digits: the single byte 0xFF gives 63 and 48, written "_w".
    for (std::size_t digit = 0; digit <= n; ++digit) {
      out += kDigits[(group >> (18 - 6 * digit)) & 0x3f];
    }
  }
  return out;
}

std::optional<ScoreSession> judgeSessionReply(const ServerReply& reply) {
  if (reply.status != 200 || reply.body.find(kSuccessMarker) == std::string::npos) {
    return std::nullopt;
  }
  ScoreSession session;
  session.id = readReplyString(reply.body, kSessionKey);
  const std::optional<std::uint64_t> state = readReplyNumber(reply.body, kRandomStateKey);
  // The range is tested before the narrowing cast, which would turn 4294967296 into the forbidden
  // 0.
  if (!isReceiptText(session.id) || !state || *state == 0 || *state > UINT32_MAX) {
    return std::nullopt;
  }
  session.randomState = static_cast<std::uint32_t>(*state);
  // A missing lifetime becomes 0 without costing the session; the cap keeps a 19-digit value from
  // turning negative.
  session.lifetime = static_cast<std::int64_t>(std::min<std::uint64_t>(
      readReplyNumber(reply.body, kLifetimeKey).value_or(0), std::uint64_t{INT64_MAX}));
  return session;
}

UploadOutcome judgeUploadReply(const ServerReply& reply) {
  UploadOutcome outcome;
  outcome.status = reply.status;
  const std::string receipt = readReplyString(reply.body, kReceiptKey);
  if (reply.status == 200 && reply.body.find(kSuccessMarker) != std::string::npos && isReceiptText(receipt)) {
    outcome.receipt = receipt;
  } else {
    // A 200 without a well-formed receipt also ends here, so an empty receipt is the sign of
    // failure, not the status.
    outcome.reason = readReplyString(reply.body, kReasonKey);
  }
  return outcome;
}

std::optional<ScoreSession> requestSession(const ServerSettings& server) {
  try {
    return judgeSessionReply(postForm(server, kSessionPath, buildSessionBody(server.apiKey)));
  } catch (...) {
    return std::nullopt; // memory ran out: no session, the game plays on as without one
  }
}

UploadOutcome uploadReplay(const ServerSettings& server, std::int32_t score, const std::string& sessionId,
                           std::span<const std::uint8_t> replay) {
  try {
    return judgeUploadReply(
        postForm(server, kSubmitPath, buildUploadBody(server.apiKey, score, sessionId, replay)));
  } catch (...) {
    // Looks the same to the caller as no reply: status 0, no receipt, no reason.
    return {};
  }
}
