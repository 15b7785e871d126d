#pragma once

// Trusted scores: the session a game asks for when it starts, the upload of its replay when it is
// lost (played through here before it counts), and the named submission that refers to the
// upload's receipt. What the table ranks is the operator's choice (--accept).

#include "server/records.hpp"
#include "server/submission.hpp"
#include "server/verify_pool.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct HttpReply;
struct Service;
struct VerifyResult;

// What the table ranks: any game (today's form), games whose replay was verified, or those
// that also passed their session's checks.
enum class AcceptLevel { Unverified, Verified, Session };

// Defaults, documented in README and the manual page.
inline constexpr int kDefaultSessionSeconds = 4 * 3600; // a long game with pauses still ends within it
inline constexpr int kDefaultOpenSessions = 16; // per client: games started and left, a shared address
inline constexpr int kReceiptSeconds = 3600;    // from the upload to the name typed
// A body with a replay: about 1 h 45 min of play (a replay grows about 7.2 KiB a minute; base64url
// adds a third).
inline constexpr std::size_t kDefaultMaxUploadBytes = 1u << 20;
// The CPU limit of one verification, as frames played: the work of one frame is bounded (the
// formation, the shots and a frame's events are), so frames bound the time. About 2 s of a core.
inline constexpr std::uint32_t kDefaultMaxVerifyFrames = 1'500'000;
// Slow motion: an upload may arrive this long after its session was issued, beyond the replay's
// game time since the session's state was fed in, plus a share of that game time.
inline constexpr double kDefaultSlowToleranceSeconds = 30;
inline constexpr double kSlowToleranceShare = 0.05;

struct TrustSettings {
  AcceptLevel accept = AcceptLevel::Verified;
  int sessionSeconds = kDefaultSessionSeconds;
  int openSessionsPerClient = kDefaultOpenSessions;
  std::size_t maxUploadBytes = kDefaultMaxUploadBytes;
  std::uint32_t maxVerifyFrames = kDefaultMaxVerifyFrames;
  double slowToleranceSeconds = kDefaultSlowToleranceSeconds;
  std::shared_ptr<VerifyPool> verifier; // nothing: verified on the request's thread (in-process tests)
};

// Milliseconds since 1970 UTC; the sessions' clock.
std::int64_t wallClockMilliseconds();

// POST /session with its form body.
HttpReply handleSession(Service& service, std::string_view body, const std::string& client);

// The upload and the named submission, their form already checked.
HttpReply handleUpload(Service& service, const Submission& upload, const std::string& client);
HttpReply handleNamed(Service& service, const Submission& named, const std::string& client);

// GET /replay/ID.frostlyn-replay.
HttpReply serveReplay(Service& service, const std::string& path);

// --- Pieces the tests check on their own

// Why a replay's verification refuses it for `claimedScore`, or empty when it reaches that score.
std::string replayRefusal(const std::vector<std::uint8_t>& bytes, std::int32_t claimedScore,
                          std::uint32_t maxFrames, VerifyResult& result);

// Why a verified replay fails its session's checks, or empty when it passes: the session's random
// state took over, and the upload at `arrivalMs` is not later than the game time after the state
// was fed in, plus the tolerance, after the session was issued.
std::string sessionRefusal(const VerifyResult& result, const SessionRecord& session, std::int64_t arrivalMs,
                           double toleranceSeconds);

// "unverified", "verified", "session"; nothing for anything else.
std::optional<AcceptLevel> parseAcceptLevel(std::string_view text);
