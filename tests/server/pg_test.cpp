#include "server/pg.hpp"
#include "server/store.hpp"

#include <gtest/gtest.h>

namespace {

// Which --db values select PostgreSQL, how messages name them, and which are refused.
TEST(PgUri, SelectsTheBackEndAndNamesItWithoutUserOrPassword) {
  const struct {
    const char* location;
    bool postgres;
    const char* described;
    const char* problem; // a part of checkPgUri's reason; "" when usable
  } cases[] = {
      {"scores.db", false, "scores.db", ""},
      {"/var/lib/frostlyn/scores.db", false, "/var/lib/frostlyn/scores.db", ""},
      // libpq's prefixes are lower case; anything else is a file's path.
      {"PostgreSQL://db/scores", false, "PostgreSQL://db/scores", ""},
      {"./postgresql://db/scores", false, "./postgresql://db/scores", ""},
      {"postgresql://frostlyn@db.example.org:5433/scores", true, "scores on db.example.org:5433 (PostgreSQL)",
       ""},
      {"postgres://frostlyn@db.example.org/scores?sslmode=require", true,
       "scores on db.example.org (PostgreSQL)", ""},
      {"postgresql:///scores?host=/run/postgresql", true, "scores on /run/postgresql (PostgreSQL)", ""},
      {"postgresql://", true, "(default) on the default host (PostgreSQL)", ""},
      {"postgresql://frostlyn:hemmelig@db/scores", true, "scores on db (PostgreSQL)", "password"},
      {"postgresql://frostlyn@db/scores?password=hemmelig", true, "scores on db (PostgreSQL)", "password"},
      {"postgresql://db/scores?nokeyword=hemmelig", true, "an unreadable URI (PostgreSQL)", "unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(isPostgresUri(c.location), c.postgres);
    const std::string described = describeStore(c.location);
    EXPECT_EQ(described, c.described);
    if (!c.postgres) {
      continue;
    }
    const std::optional<std::string> problem = checkPgUri(c.location);
    EXPECT_EQ(problem.has_value(), *c.problem != '\0');
    EXPECT_NE(problem.value_or("").find(c.problem), std::string::npos) << problem.value_or("");
    for (const std::string& text : {described, problem.value_or("")}) {
      EXPECT_EQ(text.find("hemmelig"), std::string::npos) << text;
      EXPECT_EQ(text.find("frostlyn"), std::string::npos) << text;
    }
  }
}

// A URI with a password is refused before any connection is tried, and the refusal
// does not repeat it.
TEST(PgUri, OpeningAStoreWithAPasswordInTheUriIsRefused) {
  std::string error;
  EXPECT_FALSE(openStore("postgresql://frostlyn:hemmelig@127.0.0.1:1/scores", error));
  EXPECT_NE(error.find("~/.pgpass"), std::string::npos) << error;
  EXPECT_EQ(error.find("hemmelig"), std::string::npos) << error;
}

} // namespace
