// Players' names through the real routes on both back-ends: stored trimmed and composed, or
// refused when nothing visible is left or when they hold an invisible format character.

#include "server/submission.hpp"

#include "server_fixture.hpp"
#include "support/name_cases.hpp"

#include <gtest/gtest.h>

namespace {

class Names : public ::testing::TestWithParam<BackEnd> {};

TEST_P(Names, AreStoredNormalisedOrRefused) {
  InProcessServer server(GetParam());
  std::int32_t score = 0;
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.label);
    const auto result = server.post(gameForm(++score, c.text));
    ASSERT_TRUE(result);
    if (!c.kept) {
      EXPECT_EQ(result->status, 400);
      EXPECT_EQ(result->body, R"({"ok":false,"error":"bad name"})");
      continue;
    }
    EXPECT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(countStored(server.store(), *c.kept, score), 1);
    // What is stored passes again unchanged: the game may send it as it was shown.
    EXPECT_EQ(acceptableName(*c.kept), c.kept);
  }
}

TEST_P(Names, TheLimitCountsTheBytesAsSentAndAsStored) {
  InProcessServer server(GetParam());
  const std::string sixtyFour(kMaxNameBytes, 'a');
  const struct {
    const char* label;
    std::string text;
    int status;
  } cases[] = {
      {"64 bytes", sixtyFour, 200},
      {"64 bytes and a trailing space", sixtyFour + " ", 400},
      // U+0958 (three bytes) composes to two code points of six: 21 of them make 63 bytes, then 126.
      {"grows past the limit when composed",
       [] {
         std::string text;
         for (int i = 0; i < 21; ++i) {
           text += "\xE0\xA5\x98";
         }
         return text;
       }(),
       400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = server.post(gameForm(1, c.text));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
  }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Names, ::testing::ValuesIn(kBackEnds), backEndName);

} // namespace
