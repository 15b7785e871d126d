/*
 * Turns the body of a score post into a checked Submission, or into a Refusal with a status and a
 * short reason. parseSubmission runs two stages: readSubmissionForm splits and decodes the pairs
 * and notes each field's presence as a bit in `seen`, then checkSubmission tests the values. The
 * second stage needs those bits to tell an absent field from an empty one. The accepted submission
 * is written only once the checks for its form have passed.
 */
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
      // In a text of 5 bytes an escape may start at index 2 at the latest; at index 3, i + 2 is 5
      // and the escape is cut short.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
        return false;
      }
      i += 2;
    }
  }
  return true;
}

// The form's fields and where each goes.
constexpr std::array<std::pair<const char*, std::string SubmissionForm::*>, 7> kFields{{
    {kFieldApiKey, &SubmissionForm::apiKey},
    {kFieldGame, &SubmissionForm::game},
    {kFieldScore, &SubmissionForm::score},
    {kFieldName, &SubmissionForm::name},
    {kFieldSession, &SubmissionForm::session},
    {kFieldReplay, &SubmissionForm::replay},
    {kFieldReceipt, &SubmissionForm::receipt},
}};
// Entry i of kFields owns bit 1u << i, so moving or inserting an entry there means changing these
// masks too.
constexpr unsigned kCommonFields = 0b111; // key, game, score
constexpr unsigned kNameBit = 1u << 3;
constexpr unsigned kSessionBit = 1u << 4;
constexpr unsigned kReplayBit = 1u << 5;
constexpr unsigned kReceiptBit = 1u << 6;

// The form the fields make, or nothing when they make neither.
std::optional<FormKind> formKind(unsigned seen) {
  if ((seen & kCommonFields) != kCommonFields) {
    return std::nullopt;
  }
  // A replay makes the form an upload, which allows a session but neither name nor receipt: key,
  // game, score and replay give 0b0100111, and a name's bit on top makes it neither form.
  if ((seen & kReplayBit) != 0) {
    return (seen & (kNameBit | kReceiptBit)) == 0 ? std::optional(FormKind::Upload) : std::nullopt;
  }
  return (seen & kNameBit) != 0 && (seen & kSessionBit) == 0 ? std::optional(FormKind::Named) : std::nullopt;
}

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
  // The pair is split at its first raw '=' before decoding, so an escaped %3D stays part of the
  // name or value.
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
  // The bit belongs to the decoded name, so a field repeated with escapes in its name still counts
  // as a duplicate.
  if ((seen & bit) != 0) {
    return malformed("duplicate field");
  }
  seen |= bit;
  form.*kFields[*index].second = percentDecode(pair.substr(equals + 1), true);
  return std::nullopt;
}

} // namespace

std::optional<Refusal> readSubmissionForm(std::string_view body, SubmissionForm& form) {
  // Bits left from an earlier use of the form would make its fields look like duplicates.
  form.seen = 0;
  std::size_t start = 0;
  // The bound includes the body's size, so an empty body or a trailing '&' yields one empty pair,
  // which is refused for having no '='.
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    if (auto refusal = readPair(body.substr(start, end - start), form, form.seen)) {
      return refusal;
    }
    start = end + 1;
  }
  if (!formKind(form.seen)) {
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
  // A form that readSubmissionForm accepted has a kind; the fallback matters only for one filled
  // by other means.
  const FormKind kind = formKind(form.seen).value_or(FormKind::Named);
  if (kind == FormKind::Upload) {
    // Tested by presence, so a session field sent with an empty value is refused instead of
    // passing as no session.
    if ((form.seen & kSessionBit) != 0 && !isTokenId(form.session)) {
      return malformed("bad session");
    }
    accepted = {kind, *score, {}, {}, form.session, form.replay};
    return std::nullopt;
  }
  const std::optional<std::string> name = acceptableName(form.name);
  if (!name) {
    return malformed("bad name");
  }
  if ((form.seen & kReceiptBit) != 0 && !isTokenId(form.receipt)) {
    return malformed("bad receipt");
  }
  accepted = {kind, *score, *name, form.receipt, {}, {}};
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
  // Ten digits keep the sum at 9,999,999,999 or less, so the 64-bit value cannot overflow before
  // the range check. Leading zeros count towards the ten: "0000000007" is 7.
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
  // The length is tested before normalising and again after it, as either form may be the longer
  // one.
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

bool isTokenId(std::string_view text) {
  // Matches what randomTokenId makes: 16 bytes as two lowercase digits each.
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}
