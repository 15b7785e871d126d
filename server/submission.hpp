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

// A submission that passed every check.
struct Submission {
  std::int32_t score = 0;
  std::string name; // as normalisePlayerName leaves it (scores/player_name.hpp), 1 to kMaxNameBytes
};

// The four fields, percent-decoded, before their values are checked.
struct SubmissionForm {
  std::string apiKey;
  std::string game;
  std::string score;
  std::string name;
};

// --- Checks, each giving the refusal or nothing

// Splits a form body: each of the four fields exactly once and nothing else.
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
