#include "server/submission.hpp"

#include "scores/player_name.hpp"
#include "scores/protocol.hpp"
#include "server/http_message.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace {

Refusal malformed(std::string reason) { return {400, std::move(reason)}; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Every '%' starts two hexadecimal digits; the decoder would pass anything else on as it is.
bool isWellEncoded(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    }
  }
  return true;
}

// The form's fields and where each goes.
constexpr std::array<std::pair<const char*, std::string SubmissionForm::*>, 4> kFields{{
    {kFieldApiKey, &SubmissionForm::apiKey},
    {kFieldGame, &SubmissionForm::game},
    {kFieldScore, &SubmissionForm::score},
    {kFieldName, &SubmissionForm::name},
}};
constexpr unsigned kAllFields = (1u << kFields.size()) - 1;

// The index in kFields of a decoded field name, or nothing.
std::optional<std::size_t> fieldIndex(const std::string& name) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (name == kFields[i].first) {
      return i;
    }
  }
  return std::nullopt;
}

// One "name=value" pair of the form, stored into its field once.
std::optional<Refusal> readPair(std::string_view pair, SubmissionForm& form, unsigned& seen) {
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos || !isWellEncoded(pair)) {
    return malformed("malformed form");
  }
  // %XX escapes and '+' for a blank, as forms are written.
  const std::string name = percentDecode(pair.substr(0, equals), true);
  const std::optional<std::size_t> index = fieldIndex(name);
  if (!index) {
    return malformed("unknown field");
  }
  const unsigned bit = 1u << *index;
  if ((seen & bit) != 0) {
    return malformed("duplicate field");
  }
  seen |= bit;
  form.*kFields[*index].second = percentDecode(pair.substr(equals + 1), true);
  return std::nullopt;
}

} // namespace

std::optional<Refusal> readSubmissionForm(std::string_view body, SubmissionForm& form) {
  unsigned seen = 0;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    if (auto refusal = readPair(body.substr(start, end - start), form, seen)) {
      return refusal;
    }
    start = end + 1;
  }
  if (seen != kAllFields) {
    return malformed("missing field");
  }
  return std::nullopt;
}

std::optional<Refusal> checkSubmission(const SubmissionForm& form, const KeyDigest& key,
                                       Submission& accepted) {
  if (!keyMatches(key, form.apiKey)) {
    return Refusal{401, "wrong key"};
  }
  if (form.game != kGameId) {
    return malformed("unknown game");
  }
  const std::optional<std::int32_t> score = parseScore(form.score);
  if (!score) {
    return malformed("bad score");
  }
  const std::optional<std::string> name = acceptableName(form.name);
  if (!name) {
    return malformed("bad name");
  }
  accepted = {*score, *name};
  return std::nullopt;
}

std::optional<Refusal> parseSubmission(std::string_view body, const KeyDigest& key, Submission& accepted) {
  SubmissionForm form;
  if (auto refusal = readSubmissionForm(body, form)) {
    return refusal;
  }
  return checkSubmission(form, key, accepted);
}

std::optional<std::int32_t> parseScore(std::string_view text) {
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  if (value > kMaxScore) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> acceptableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) {
    return std::nullopt;
  }
  std::optional<std::string> stored = normalisePlayerName(name);
  if (stored && stored->size() > kMaxNameBytes) {
    return std::nullopt; // composing can make a few characters longer
  }
  return stored;
}

bool isAcceptableName(std::string_view name) { return acceptableName(name).has_value(); }
