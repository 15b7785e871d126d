/*
 * Answers the requests that lead from a played game to a verified ranking, and checks the replays
 * behind them. A client may open a session with handleSession, then sends its replay to
 * handleUpload, which verifies it and returns a receipt; handleNamed trades that receipt for a
 * ranked game, and serveReplay hands out the stored replay. Sessions and receipts travel through
 * the store, which ties the separate requests together. A storage failure in one of these steps is
 * answered with 503, while a refusal by the store gets an answer that fits the step.
 */
#include "server/trusted.hpp"

#include "replay/replay_file.hpp"
#include "replay/verify.hpp"
#include "scores/protocol.hpp"
#include "server/access_log.hpp"
#include "server/client_address.hpp"
#include "server/http_message.hpp"
#include "server/replies.hpp"
#include "server/routes.hpp"
#include "server/tokens.hpp"

#include <chrono>
#include <cmath>
#include <future>

namespace {

constexpr const char* kReplayContentType = "application/x-frostlyn-replay";
constexpr const char* kQueueRetrySeconds = "5";
constexpr const char* kSessionRetrySeconds = "60";

// Built by appending: GCC 12 warns falsely about a literal joined to a string.
std::string member(const char* key, std::string_view text) {
  // The key is written without escaping, so only keys that need none may be passed.
  std::string json = "\"";
  json.append(key);
  json.append("\":");
  json.append(jsonString(text));
  return json;
}

// --- Session form: the key and the game, nothing else

std::optional<Refusal> readSessionForm(std::string_view body, std::string& key, std::string& game) {
  bool keySeen = false;
  bool gameSeen = false;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    const std::string_view pair = body.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      return Refusal{400, "malformed form"};
    }
    const std::string name = percentDecode(pair.substr(0, equals), true);
    // An unknown name is bound to gameSeen too, but the next test refuses it before the flag or a
    // value is written.
    bool& seen = name == kFieldApiKey ? keySeen : gameSeen;
    if ((name != kFieldApiKey && name != kFieldGame) || seen) {
      return Refusal{400, name == kFieldApiKey || name == kFieldGame ? "duplicate field" : "unknown field"};
    }
    seen = true;
    (name == kFieldApiKey ? key : game) = percentDecode(pair.substr(equals + 1), true);
    start = end + 1;
  }
  if (!keySeen || !gameSeen) {
    return Refusal{400, "missing field"};
  }
  return std::nullopt;
}

// --- Refusals of uploads: said in the reply, the log and the store

HttpReply refuseUpload(Service& service, const Submission& upload, const std::string& client,
                       std::string reason) {
  writeLogLine("frostlyn-scored: upload from " + printable(client) + " refused: " + withinLine(reason));
  // The result is not used: a refusal that could not be stored is still logged and answered in the
  // same way. The store gets the size of the base64url text, not the replay.
  timed(service, DatabaseOperation::StoreRefusal, [&] {
    return storeRefusal(*service.store, {service.now(), client, upload.score,
                                         static_cast<std::int64_t>(upload.replay.size()), reason});
  });
  return unprocessable(reason);
}

// Runs the check in the pool, or here when the service has none; nothing when the queue is full.
std::optional<std::string> verifyInPool(Service& service, const std::vector<std::uint8_t>& bytes,
                                        std::int32_t score, VerifyResult& result) {
  const std::uint32_t maxFrames = service.trust.maxVerifyFrames;
  Metrics& metrics = service.metrics;
  // `bytes` and `result` are captured by reference, which holds only because this function runs
  // the check itself or waits for it in done.get(). Returning earlier would leave the pool's
  // thread with dangling references.
  const auto verify = [&bytes, score, maxFrames, &result, &metrics] {
    const auto start = std::chrono::steady_clock::now();
    std::string refused = replayRefusal(bytes, score, maxFrames, result);
    observeVerification(metrics, std::chrono::steady_clock::now() - start);
    return refused;
  };
  if (!service.trust.verifier) {
    return verify();
  }
  // A packaged_task cannot be copied, but a lambda holding it by shared_ptr can; the pointer also
  // keeps the task alive until the pool has run it.
  auto task = std::make_shared<std::packaged_task<std::string()>>(verify);
  std::future<std::string> done = task->get_future();
  if (!offerVerification(*service.trust.verifier, [task] { (*task)(); })) {
    return std::nullopt;
  }
  // Callers must tell three results apart: nothing means the check was not queued, an empty string
  // that the replay passed, and other text why it was refused. An exception from the check is
  // thrown again here.
  return done.get();
}

HttpReply queueFull() {
  HttpReply reply = refusal(503, "verification queue full");
  reply.headers.emplace_back("Retry-After", kQueueRetrySeconds);
  return reply;
}

std::string uploadAccepted(const std::string& receipt) {
  return std::string("{") + kSuccessMarker + "," + member(kReceiptKey, receipt) + ",\"" + kVerifiedKey +
         "\":true}";
}

// The stored replay carries the name its game was ranked under: the name is in the header, before
// the compressed body, so it is put in place without inflating or compressing anything.
std::string replayWithName(const std::string& encoded, const std::string& name) {
  std::optional<std::vector<std::uint8_t>> bytes = decodeBase64Url(encoded);
  ReplayHeader header;
  // On a failure here the replay is returned as it was uploaded, so a name that cannot be put in
  // does not stop the game from being recorded.
  if (!bytes || name.size() > kMaxReplayNameBytes || !readReplayHeader(*bytes, header).empty()) {
    return encoded;
  }
  // The offset of the name's length byte, behind the header's fixed part and the game version:
  // with a version of 5 bytes it is kReplayMagicBytes + 12. The sum must follow any change to the
  // header's layout.
  const std::size_t nameAt = kReplayMagicBytes + 2 + 4 + 1 + header.gameVersion.size();
  if (nameAt + 1 + header.playerName.size() > bytes->size()) {
    return encoded;
  }
  std::vector<std::uint8_t> named(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(nameAt));
  // The length takes a single byte, so kMaxReplayNameBytes may not exceed 255.
  named.push_back(static_cast<std::uint8_t>(name.size()));
  named.insert(named.end(), name.begin(), name.end());
  // Copying resumes behind the old name, so putting 5 bytes in place of 3 makes the file 2 bytes
  // longer and leaves the rest as it was.
  named.insert(named.end(),
               bytes->begin() + static_cast<std::ptrdiff_t>(nameAt + 1 + header.playerName.size()),
               bytes->end());
  return encodeBase64Url(named);
}

// "{"ok":true,"plass":P,"totalt":T}" with "verifisert" added before the closing brace.
std::string namedAccepted(const Standing& standing, bool verified) {
  std::string json = acceptedJson(standing);
  // Relies on the closing brace being the very last character of acceptedJson's text.
  json.pop_back();
  return json + ",\"" + kVerifiedKey + "\":" + (verified ? "true" : "false") + "}";
}

std::optional<std::int64_t> replayIdOf(const std::string& path) {
  // The prefix is cut by length without being compared, so the caller must already have matched
  // it; substr throws for a shorter path.
  const std::string name = path.substr(std::string_view(kReplayPathPrefix).size());
  const std::string_view extension = kReplayExtension;
  if (!name.ends_with(extension)) {
    return std::nullopt;
  }
  const std::string digits = name.substr(0, name.size() - extension.size());
  // Eighteen digits always fit 64 bits, so stoll cannot overflow. Refusing a leading zero leaves
  // one path per game and rules out id 0.
  if (digits.empty() || digits.size() > 18 || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(digits);
}

} // namespace

std::int64_t wallClockMilliseconds() {
  // system_clock gives times that can still be compared after a restart, which steady_clock does
  // not promise.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<AcceptLevel> parseAcceptLevel(std::string_view text) {
  if (text == "unverified") {
    return AcceptLevel::Unverified;
  }
  if (text == "verified") {
    return AcceptLevel::Verified;
  }
  return text == "session" ? std::optional(AcceptLevel::Session) : std::nullopt;
}

std::string replayRefusal(const std::vector<std::uint8_t>& bytes, std::int32_t claimedScore,
                          std::uint32_t maxFrames, VerifyResult& result) {
  const ReadReplayResult read = readReplay(bytes);
  if (!read.error.empty()) {
    return "unreadable replay: " + read.error;
  }
  // The frame count is tested before verifyReplay, so a replay over the limit costs no
  // verification.
  if (read.replay.header.frames > maxFrames) {
    return "over its CPU limit: " + std::to_string(read.replay.header.frames) + " frames, at most " +
           std::to_string(maxFrames);
  }
  // `result` is filled only from here on; an empty return value therefore means it holds the
  // verified game.
  result = verifyReplay(read.replay);
  if (result.verdict != Verdict::Matches) {
    return "the replay does not verify: " + result.reason;
  }
  // The claimed score must equal the one the verification computed; a lower claim is refused as
  // well.
  if (result.score != claimedScore) {
    return "score not reached: the replay reaches " + std::to_string(result.score) + ", not " +
           std::to_string(claimedScore);
  }
  return {};
}

std::string sessionRefusal(const VerifyResult& result, const SessionRecord& session, std::int64_t arrivalMs,
                           double toleranceSeconds) {
  if (!result.sessionRandomState) {
    return "the replay has no session's random state";
  }
  if (*result.sessionRandomState != session.randomState) {
    return "the replay's random state is not its session's";
  }
  // A game lost before its next wave never used the state, and could not have: the simulation
  // takes it over at the first wave laid out after it, so any later wave was played with it.
  const double playedAfter = std::max(0.0, result.gameSeconds - result.sessionEventSeconds);
  // If kSlowToleranceShare were 0.05 and the tolerance 10 s, 100 s of play after the session event
  // would be allowed 115 s of real time.
  const double allowed = playedAfter * (1 + kSlowToleranceShare) + toleranceSeconds;
  // Real time runs from the session's issue to the upload's arrival, which handleUpload notes
  // before the check is queued, so waiting for the verifier does not count against the player.
  const double taken = static_cast<double>(arrivalMs - session.issuedMs) / 1000.0;
  if (taken > allowed) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "too late for its session (slow motion): %.1f s after the session, %.1f s of game time",
                  taken, playedAfter);
    return text;
  }
  return {};
}

HttpReply handleSession(Service& service, std::string_view body, const std::string& clientAddress) {
  const std::string client = rateKey(clientAddress);
  // One unit of the wrong-key limit is taken before the key is read and given back below unless
  // the answer is 401, so only wrong keys use it up. Taking it first keeps simultaneous requests
  // from all passing on the same remaining unit.
  if (!takeSubmission(service.wrongKeys, client, RateClock::now())) {
    countRateLimitRefusal(service.metrics, RateLimitKind::WrongKeys);
    return refusal(429, "too many wrong keys");
  }
  std::string key;
  std::string game;
  std::optional<Refusal> refused = readSessionForm(body, key, game);
  // A malformed form skips the key check and keeps its 400, so it gets its unit back.
  if (!refused && !keyMatches(service.apiKey, key)) {
    refused = Refusal{401, "wrong key"};
  }
  if (!refused || refused->status != 401) {
    returnSubmission(service.wrongKeys, client);
  }
  if (!refused && game != kGameId) {
    refused = Refusal{400, "unknown game"};
  }
  if (refused) {
    return refusal(refused->status, refused->reason);
  }
  if (std::optional<HttpReply> banned = screenBans(service, "", clientAddress)) {
    return std::move(*banned);
  }
  // Counted only after the key, the game and the bans have been checked, so requests refused there
  // do not use up the session limit.
  if (!takeSubmission(service.sessions, client, RateClock::now())) {
    countRateLimitRefusal(service.metrics, RateLimitKind::Sessions);
    return refusal(429, "too many sessions");
  }
  const std::int64_t now = service.nowMs();
  // Issue time, expiry and the store's call share one `now`. The lifetime is widened before
  // multiplying: 2,592,000 s make 2,592,000,000 ms, more than a 32-bit int holds.
  const SessionRecord session{randomTokenId(), randomSessionState(), client, now,
                              now + static_cast<std::int64_t>(service.trust.sessionSeconds) * 1000};
  switch (timed(service, DatabaseOperation::AddSession, [&] {
    return addSession(*service.store, session, service.trust.openSessionsPerClient, now);
  })) {
  case StoreOutcome::Failed: return refusal(503, "storage failed");
  case StoreOutcome::Refused: {
    HttpReply reply = refusal(429, "too many open sessions");
    reply.headers.emplace_back("Retry-After", kSessionRetrySeconds);
    return reply;
  }
  case StoreOutcome::Done: break;
  }
  const std::string json = std::string("{") + kSuccessMarker + "," + member(kSessionKey, session.id) + ",\"" +
                           kRandomStateKey + "\":" + std::to_string(session.randomState) + ",\"" +
                           kLifetimeKey + "\":" + std::to_string(service.trust.sessionSeconds) + "}";
  return {200, kJsonContentType, json, {}};
}

HttpReply handleUpload(Service& service, const Submission& upload, const std::string& client) {
  // Read once at the start, because the session's expiry, the slow-motion check and the receipt's
  // expiry must all count from the same moment, however long verification takes.
  const std::int64_t arrivalMs = service.nowMs();
  if (!takeSubmission(service.uploads, client, RateClock::now())) {
    countRateLimitRefusal(service.metrics, RateLimitKind::Uploads);
    return refusal(429, "too many uploads");
  }
  const std::optional<std::vector<std::uint8_t>> bytes = decodeBase64Url(upload.replay);
  if (!bytes) {
    return refuseUpload(service, upload, client, "corrupt replay: not base64url");
  }
  // The hash covers the decoded bytes; since decodeBase64Url accepts one text per byte sequence, a
  // replay cannot return as new under another spelling.
  const std::string hash = sha256Hex({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  const StoreOutcome seen =
      timed(service, DatabaseOperation::ReplaySeen, [&] { return replaySeen(*service.store, hash); });
  // Finding a known replay here spares the verification; keepReceipt still has the last word on
  // duplicates.
  if (seen != StoreOutcome::Done) {
    return seen == StoreOutcome::Failed ? refusal(503, "storage failed")
                                        : refuseUpload(service, upload, client, "duplicate replay");
  }
  VerifyResult result;
  const std::optional<std::string> refused = verifyInPool(service, *bytes, upload.score, result);
  if (!refused) {
    // The replay was not checked, so the attempt does not count against the client's upload limit
    // and can be repeated after the Retry-After time.
    returnSubmission(service.uploads, client);
    return queueFull();
  }
  if (!refused->empty()) {
    return refuseUpload(service, upload, client, *refused);
  }
  bool withSession = false;
  // The session is taken only after the replay has verified, so an unreadable or failing replay
  // does not use it up.
  if (!upload.session.empty()) {
    SessionRecord session;
    const StoreOutcome taken = timed(service, DatabaseOperation::TakeSession, [&] {
      return takeSession(*service.store, upload.session, arrivalMs, session);
    });
    if (taken == StoreOutcome::Failed) {
      return refusal(503, "storage failed");
    }
    if (taken == StoreOutcome::Refused) {
      return refuseUpload(service, upload, client, "session unknown, used or expired");
    }
    // Compares the state and game time that verifyInPool left in `result` with the session just
    // taken.
    if (std::string why = sessionRefusal(result, session, arrivalMs, service.trust.slowToleranceSeconds);
        !why.empty()) {
      return refuseUpload(service, upload, client, why);
    }
    withSession = true;
  }
  // The receipt keeps the replay as base64url text and whether a session backed it, since
  // handleNamed gets only the receipt's id from the client.
  const ReceiptRecord receipt{randomTokenId(), upload.score, upload.replay, withSession,
                              arrivalMs + static_cast<std::int64_t>(kReceiptSeconds) * 1000};
  switch (timed(service, DatabaseOperation::KeepReceipt,
                [&] { return keepReceipt(*service.store, receipt, hash, arrivalMs); })) {
  case StoreOutcome::Failed: return refusal(503, "storage failed");
  // Another upload of the same replay may have been stored while this one was being verified,
  // after replaySeen had found it new.
  case StoreOutcome::Refused: return refuseUpload(service, upload, client, "duplicate replay");
  case StoreOutcome::Done: break;
  }
  return {200, kJsonContentType, uploadAccepted(receipt.id), {}};
}

HttpReply handleNamed(Service& service, const Submission& named, const std::string& client) {
  // Refused before the submission limit is touched, so such a post costs the client nothing.
  if (named.receipt.empty() && service.trust.accept != AcceptLevel::Unverified) {
    return unprocessable("this server ranks only games whose replay it verified");
  }
  if (!takeSubmission(service.limiter, client, RateClock::now())) {
    countRateLimitRefusal(service.metrics, RateLimitKind::Submissions);
    return refusal(429, "too many submissions");
  }
  // The game starts without a replay and unverified; only a receipt that was taken changes that.
  GameRecord game{named.name, named.score, service.now(), {}, false, false};
  if (!named.receipt.empty()) {
    ReceiptRecord receipt;
    const StoreOutcome taken = timed(service, DatabaseOperation::TakeReceipt, [&] {
      return takeReceipt(*service.store, named.receipt, named.score, service.nowMs(), receipt);
    });
    if (taken != StoreOutcome::Done) {
      // The unit goes back on each failure from here on, so only recorded games count towards the
      // submission limit.
      returnSubmission(service.limiter, client);
      return taken == StoreOutcome::Failed
                 ? refusal(503, "storage failed")
                 : unprocessable("receipt unknown, used, expired or for another score");
    }
    // At this level a verified replay is not enough: the upload behind the receipt must have named
    // a session.
    if (service.trust.accept == AcceptLevel::Session && !receipt.withSession) {
      returnSubmission(service.limiter, client);
      return unprocessable("this server ranks only games played in a session");
    }
    game.replay = replayWithName(receipt.replay, named.name);
    game.verified = true;
    game.withSession = receipt.withSession;
  }
  const auto standing =
      timed(service, DatabaseOperation::RecordGame, [&] { return recordGame(*service.store, game); });
  if (!standing) {
    returnSubmission(service.limiter, client);
    return refusal(503, "storage failed");
  }
  return {200, kJsonContentType, namedAccepted(*standing, game.verified), {}};
}

HttpReply serveReplay(Service& service, const std::string& path) {
  const std::optional<std::int64_t> id = replayIdOf(path);
  std::string encoded;
  // A path without a valid id is treated as Refused without asking the store, so it gets the same
  // 404 as an unknown game.
  const StoreOutcome found = id ? timed(service, DatabaseOperation::ReadReplay,
                                        [&] { return verifiedReplay(*service.store, *id, encoded); })
                                : StoreOutcome::Refused;
  if (found == StoreOutcome::Failed) {
    return refusal(503, "storage failed");
  }
  const std::optional<std::vector<std::uint8_t>> bytes =
      found == StoreOutcome::Done ? decodeBase64Url(encoded) : std::nullopt;
  if (!bytes) {
    return refusal(404, "not found");
  }
  // `id` holds a value here, because bytes exist only after Done, which needs an id.
  const std::string file = "frostlyn-" + std::to_string(*id) + kReplayExtension;
  return {200,
          kReplayContentType,
          std::string(bytes->begin(), bytes->end()),
          {{"Content-Disposition", "attachment; filename=\"" + file + "\""}}};
}
