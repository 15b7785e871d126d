#include "server/submission.hpp"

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

// Length of the UTF-8 sequence that `lead` starts, 0 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80)
    return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 0;
}

// The code point of a well-formed sequence at `at`, or nothing (overlong, surrogate, too high, cut short).
std::optional<char32_t> decodeAt(std::string_view text, std::size_t at, std::size_t length) {
  if (length == 0 || at + length > text.size()) {
    return std::nullopt;
  }
  const auto lead = static_cast<unsigned char>(text[at]);
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    code = (code << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return code;
}

bool isControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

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
  if (!isAcceptableName(form.name)) {
    return malformed("bad name");
  }
  accepted = {*score, form.name};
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

bool isAcceptableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) {
    return false;
  }
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(name[at]));
    const std::optional<char32_t> code = decodeAt(name, at, length);
    if (!code || isControl(*code)) {
      return false;
    }
    at += length;
  }
  return true;
}
