/*
 * Runs tables of inputs through the two checks on submitted values, `isAcceptableName` and
 * `parseScore`, and compares each answer with the one its row expects. The rows sit in pairs
 * around the limits, one value just inside and one just outside. The name rows are also passed to
 * `keepFuzzSeed`, each as a whole form body.
 */
#include "server/submission.hpp"

#include "fuzz/fuzz_inputs.hpp"
#include "scores/protocol.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SubmissionValues, NameIsValidUtf8WithoutControls) {
  const struct {
    const char* name;
    // A `std::string` and not a C string, so that the NUL row keeps all three of its bytes; as a
    // `const char*` it would end after "a" and pass as a good name.
    std::string text;
    bool ok;
  } cases[] = {
      {"ASCII with blanks and marks", "Ola & <Kari>", true},
      {"two-byte letters", "\xC3\x86rlig \xC3\xB8", true},
      {"three-byte sign", "\xE2\x9C\xA8", true},
      {"four-byte emoji", "\xF0\x9F\x98\x80", true},
      {"highest code point after a letter", "a\xF4\x8F\xBF\xBF", true},
      {"U+00A0, just past C1, inside",
       "a\xC2\xA0"
       "b",
       true},
      {"64 bytes", std::string(64, 'a'), true},
      {"65 bytes", std::string(65, 'a'), false},
      {"63 bytes then a two-byte letter", std::string(63, 'a') + "\xC3\xB8", false},
      {"empty", "", false},
      {"NUL", std::string("a\0b", 3), false},
      {"line feed", "a\nb", false},
      {"DEL", "a\x7F", false},
      {"C1 U+0080", "\xC2\x80", false},
      {"C1 U+009F", "\xC2\x9F", false},
      {"lone continuation byte", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short", "\xE2\x9C", false},
      {"Latin-1 byte", "\xE6", false},
  };
  // The length limit counts bytes, not letters: 63 bytes and a two-byte letter make 64 letters but
  // 65 bytes, and are refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keepFuzzSeed("submission_form",
                 std::string("api_key=") + kDefaultApiKey + "&spill=frostlyn&score=1&navn=" + c.text);
    EXPECT_EQ(isAcceptableName(c.text), c.ok);
  }
}

TEST(SubmissionValues, ScoreIsPlainDigitsWithinInt32) {
  const struct {
    const char* text;
    // An empty optional means refused, which keeps a bad text apart from a true score of 0. The
    // largest value taken is 2147483647; one more no longer fits, while leading zeros do no harm
    // ("007" is 7).
    std::optional<std::int32_t> expected;
  } cases[] = {
      {"0", 0},           {"1200", 1200},      {"007", 7}, {"2147483647", 2147483647},
      {"2147483648", {}}, {"99999999999", {}}, {"-1", {}}, {"+1", {}},
      {" 1", {}},         {"1 ", {}},          {"", {}},   {"1e3", {}},
      {"0x10", {}},       {"\xD9\xA1", {}}, // an Arabic-Indic one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseScore(c.text), c.expected);
  }
}

} // namespace
