// The name-entry rules under any sequence of text and key events: the name stays printable UTF-8 of
// at most 17 bytes, what Enter would send passes the score server's name rules unchanged, and a
// backspace takes away exactly one character.

#include "app/name_typing.hpp"
#include "fuzz_check.hpp"
#include "fuzz_inputs.hpp"
#include "scores/player_name.hpp"

#include <cstdint>
#include <string>

namespace {

// The bytes of the name's last character.
std::size_t lastCharacterBytes(const std::string& name) {
  std::size_t bytes = 0;
  while (bytes < name.size() && (static_cast<unsigned char>(name[name.size() - 1 - bytes]) & 0xC0) == 0x80) {
    ++bytes;
  }
  return bytes < name.size() ? bytes + 1 : bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name;
  bool spaceBlocked = false;
  for (const NameStep& step : readNameSteps({reinterpret_cast<const char*>(data), size})) {
    if (step.event == NameEvent::SpaceUp) {
      spaceBlocked = false;
      continue;
    }
    if (step.event == NameEvent::Reopened) {
      name.clear();
      spaceBlocked = true;
      continue;
    }
    const std::string before = name;
    typeIntoName(name, step.codePoint, spaceBlocked);
    FUZZ_CHECK(name.size() <= kMaxTypedNameBytes);
    FUZZ_CHECK(isPrintableUtf8(name));
    // What Enter would send is what the server stores: its rules leave it as it is.
    if (const std::optional<std::string> sent = nameToSend(name)) {
      FUZZ_CHECK(normalisePlayerName(*sent) == sent);
      FUZZ_CHECK(!sent->empty() && sent->size() <= 2 * kMaxTypedNameBytes);
    }
    if (step.codePoint == 8) {
      FUZZ_CHECK(name == before.substr(0, before.size() - lastCharacterBytes(before)));
    } else {
      FUZZ_CHECK(name.starts_with(before));
    }
  }
  return 0;
}
