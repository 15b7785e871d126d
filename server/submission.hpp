#pragma once

// Reading and checking a score submission: the form exactly as the game sends it.

#include "server/api_key.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Why a request is turned away: its HTTP status and a short reason for the reply.
struct Refusal {
  int status = 400;
  std::string reason;
};

// What a form post is: today's named submission (with a receipt when an upload gave one), or
// the upload of a lost game's replay before its name is typed (with its session when it had one).
enum class FormKind { Named, Upload };

// A submission that passed every check.
struct Submission {
  FormKind kind = FormKind::Named;
  std::int32_t score = 0;
  std::string name;    // Named: as normalisePlayerName leaves it (scores/player_name.hpp), 1 to kMaxNameBytes
  std::string receipt; // Named: 32 lowercase hex digits, or empty
  std::string session; // Upload: 32 lowercase hex digits, or empty
  std::string replay;  // Upload: base64url as sent, not yet decoded
};

// The fields, percent-decoded, before their values are checked; `seen` holds a bit per field.
struct SubmissionForm {
  std::string apiKey;
  std::string game;
  std::string score;
  std::string name;
  std::string session;
  std::string replay;
  std::string receipt;
  unsigned seen = 0;
};

// --- Checks, each giving the refusal or nothing

// Splits a form body: each field at most once, nothing unknown, and the fields of one of the
// two forms (Named: key, game, score, name and perhaps a receipt; Upload: key, game, score,
// perhaps a session, and the replay).
std::optional<Refusal> readSubmissionForm(std::string_view body, SubmissionForm& form);

// The key, the game, the score and the name, in that order.
std::optional<Refusal> checkSubmission(const SubmissionForm& form, const KeyDigest& key,
                                       Submission& accepted);

// The whole body: form, then values.
std::optional<Refusal> parseSubmission(std::string_view body, const KeyDigest& key, Submission& accepted);

// --- Values

// Plain decimal digits from 0 to kMaxScore; no sign, no blanks.
std::optional<std::int32_t> parseScore(std::string_view text);

// The name as it is stored: at most kMaxNameBytes as sent and as stored, and passing the name
// rules both the game and the server keep (normalisePlayerName). Nothing when it is refused.
std::optional<std::string> acceptableName(std::string_view name);
bool isAcceptableName(std::string_view name);

// 32 lowercase hexadecimal digits: a session's or a receipt's id.
bool isTokenId(std::string_view text);
