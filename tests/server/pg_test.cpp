#include "server/pg.hpp"
#include "server/store.hpp"

#include <gtest/gtest.h>

namespace {

// Which --db values select PostgreSQL, how messages name them, and which are refused.
TEST(PgUri, SelectsTheBackEndAndNamesItWithoutUserOrPassword) {
  const struct {
    const char* location;
    StoreKind kind;
    const char* described;
    const char* problem; // a part of checkPgUri's reason; "" when usable
  } cases[] = {
      {"scores.db", StoreKind::SqliteFile, "scores.db", ""},
      {"/var/lib/frostlyn/scores.db", StoreKind::SqliteFile, "/var/lib/frostlyn/scores.db", ""},
      {"./postgresql://db/scores", StoreKind::SqliteFile, "./postgresql://db/scores", ""},
      {"./sqlite:scores.db", StoreKind::SqliteFile, "./sqlite:scores.db", ""},
      // The URI's scheme in any case, as libpq's own in lower case.
      {"PostgreSQL://db/scores", StoreKind::Postgres, "scores on db (PostgreSQL)", ""},
      {"POSTGRES://frostlyn@db:5433/scores", StoreKind::Postgres, "scores on db:5433 (PostgreSQL)", ""},
      {"postgresql://frostlyn@db.example.org:5433/scores", StoreKind::Postgres,
       "scores on db.example.org:5433 (PostgreSQL)", ""},
      {"postgres://frostlyn@db.example.org/scores?sslmode=require", StoreKind::Postgres,
       "scores on db.example.org (PostgreSQL)", ""},
      {"postgresql:///scores?host=/run/postgresql", StoreKind::Postgres,
       "scores on /run/postgresql (PostgreSQL)", ""},
      {"postgresql://", StoreKind::Postgres, "(default) on the default host (PostgreSQL)", ""},
      // libpq's keyword form.
      {"host=db.example.org port=5433 dbname=scores user=frostlyn", StoreKind::Postgres,
       "scores on db.example.org:5433 (PostgreSQL)", ""},
      {" dbname = scores", StoreKind::Postgres, "scores on the default host (PostgreSQL)", ""},
      // Passwords are refused in both forms, and never shown.
      {"postgresql://frostlyn:hemmelig@db/scores", StoreKind::Postgres, "scores on db (PostgreSQL)",
       "password"},
      {"postgresql://frostlyn@db/scores?password=hemmelig", StoreKind::Postgres, "scores on db (PostgreSQL)",
       "password"},
      {"host=db dbname=scores user=frostlyn password=hemmelig", StoreKind::Postgres,
       "scores on db (PostgreSQL)", "password"},
      {"postgresql://db/scores?nokeyword=hemmelig", StoreKind::Postgres,
       "an unreadable connection string (PostgreSQL)", "unreadable"},
      {"host=db dbname='hemmelig", StoreKind::Postgres, "an unreadable connection string (PostgreSQL)",
       "unreadable"},
      // Other schemes: a typo, not a file name.
      {"postgress://frostlyn:hemmelig@db/scores", StoreKind::Unusable, "(--db postgress:...)", ""},
      {"sqlite:scores.db", StoreKind::Unusable, "(--db sqlite:...)", ""},
      {"postgresql:/db/scores", StoreKind::Unusable, "(--db postgresql:...)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(storeKindOf(c.location), c.kind);
    const std::string described = describeStore(c.location);
    EXPECT_EQ(described, c.described);
    const std::optional<std::string> problem =
        c.kind == StoreKind::Postgres ? checkPgUri(pgConnectionString(c.location)) : std::nullopt;
    EXPECT_EQ(problem.has_value(), *c.problem != '\0');
    EXPECT_NE(problem.value_or("").find(c.problem), std::string::npos) << problem.value_or("");
    if (c.kind == StoreKind::SqliteFile) {
      continue; // a path is shown as it is
    }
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
