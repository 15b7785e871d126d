#pragma once

// The client's side of trusted scores: a session asked for when a game starts, and the lost game's
// replay uploaded before its name is typed, so that the named score can refer to it.

#include "scores/submit.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What POST /session gave: an id for the upload and the random state the game takes over.
struct ScoreSession {
  std::string id;              // 32 lowercase hex digits
  std::uint32_t randomState{}; // never 0
  std::int64_t lifetime = 0;   // seconds, as the server said
};

// What an upload came back with: a receipt for the named submission, or the server's reason.
struct UploadOutcome {
  std::string receipt; // 32 lowercase hex digits; empty when refused or not reached
  long status = 0;     // 0 when no reply came
  std::string reason;  // a refusal's reason (422), else empty
};

// The slots a session or upload worker reports through, shared as the submission's slot is.
struct SessionSlot {
  std::atomic<bool> done{false};       // stored by the worker after `session`
  std::optional<ScoreSession> session; // read only after `done` loads true
};
struct UploadSlot {
  std::atomic<bool> done{false}; // stored (and notified) by the worker after `outcome`
  UploadOutcome outcome;
};

// --- The exchanges: they block, never throw, and send nothing when serverUsable says no.

std::optional<ScoreSession> requestSession(const ServerSettings& server);
UploadOutcome uploadReplay(const ServerSettings& server, std::int32_t score, const std::string& sessionId,
                           std::span<const std::uint8_t> replay);

// --- Request and reply text

// api_key and spill: the session's form carries nothing about the player.
std::string buildSessionBody(const std::string& apiKey);
// api_key, spill, score, okt (only with a session) and reprise, in that order.
std::string buildUploadBody(const std::string& apiKey, std::int32_t score, const std::string& sessionId,
                            std::span<const std::uint8_t> replay);
// base64url without padding.
std::string base64Url(std::span<const std::uint8_t> bytes);

// A session only from a 200 with the success marker, a 32-digit lowercase hex id and a state
// of 1 .. 2^32-1; anything else is none.
std::optional<ScoreSession> judgeSessionReply(const ServerReply& reply);
UploadOutcome judgeUploadReply(const ServerReply& reply);
