// The server's reading of a form body on any bytes: a refusal is 400 or 401 with a reason; an
// accepted submission has a score from 0 to kMaxScore; a named one has a printable UTF-8 name of 1
// to kMaxNameBytes bytes, and the game's own form for it is accepted as the same submission; an
// upload carries no name and no receipt.

#include "fuzz_check.hpp"
#include "scores/protocol.hpp"
#include "scores/submit.hpp"
#include "server/submission.hpp"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const KeyDigest key = digestKey(kDefaultApiKey);
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  Submission accepted;
  const std::optional<Refusal> refusal = parseSubmission(body, key, accepted);
  if (refusal) {
    FUZZ_CHECK(refusal->status == 400 || refusal->status == 401);
    FUZZ_CHECK(!refusal->reason.empty());
    return 0;
  }
  FUZZ_CHECK(accepted.score >= 0 && accepted.score <= kMaxScore);
  if (accepted.kind == FormKind::Upload) {
    FUZZ_CHECK(accepted.name.empty() && accepted.receipt.empty());
    return 0;
  }
  FUZZ_CHECK(!accepted.name.empty() && accepted.name.size() <= kMaxNameBytes);
  FUZZ_CHECK(isPrintableUtf8(accepted.name));

  Submission again;
  FUZZ_CHECK(!parseSubmission(
      buildSubmitBody(kDefaultApiKey, accepted.score, accepted.name, accepted.receipt), key, again));
  FUZZ_CHECK(again.score == accepted.score && again.name == accepted.name &&
             again.receipt == accepted.receipt);
  return 0;
}
