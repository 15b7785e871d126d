// The judgement of a server's reply on any bytes: the success marker decides, and every number is
// read as std::stoi reads the text after the first "key": pattern, 0 where std::stoi would throw.

#include "fuzz_check.hpp"
#include "scores/protocol.hpp"
#include "scores/submit.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

std::int32_t referenceInt(const std::string& reply, const std::string& key) {
  const std::string pattern = "\"" + key + "\":";
  const std::size_t at = reply.find(pattern);
  if (at == std::string::npos) {
    return 0;
  }
  try {
    return std::stoi(reply.substr(at + pattern.size()));
  } catch (const std::logic_error&) {
    return 0;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const SubmitOutcome outcome = judgeReply(reply);
  FUZZ_CHECK(outcome.ok == (reply.find(kSuccessMarker) != std::string::npos));
  FUZZ_CHECK(outcome.place == referenceInt(reply, kPlaceKey));
  FUZZ_CHECK(outcome.total == referenceInt(reply, kTotalKey));
  for (const char* key : {"ok", "", "\"", "plass\":"}) {
    FUZZ_CHECK(readReplyInt(reply, key) == referenceInt(reply, key));
  }
  return 0;
}
