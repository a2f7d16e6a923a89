// Every statement of the table operations beside the text each backend
// executes, kept in one reviewed file per dialect
// (tests/golden/statements_sqlite.txt, tests/golden/statements_postgres.txt,
// tests/golden/statements_oracle.txt: what an Oracle ODBC driver runs).
// A change of the translation shows up there as a diff. Set
// PELVARO_UPDATE_GOLDEN=1 to write the files anew after a deliberate change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "db/rt/Translate.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"

namespace pelvaro {

namespace {

std::vector<const rt::Statement*> AllStatements() {
  std::vector<const rt::Statement*> all = db::DbstdStatements();
  const auto& mel = db::DbMelStatements();
  all.insert(all.end(), mel.begin(), mel.end());
  all.push_back(&rt::kCommitWork);
  return all;
}

std::string Listing(rt::Dialect dialect) {
  std::ostringstream out;
  for (const rt::Statement* st : AllStatements()) {
    out << "== " << st->op << "\n"
        << "original: " << st->text << "\n";
    if (st->range) out << "range:    " << st->range << "\n";
    out << "executed: " << rt::Translate(*st, dialect).text << "\n\n";
  }
  return out.str();
}

void ExpectListing(rt::Dialect dialect, const char* file) {
  const std::string path = std::string(PELVARO_SOURCE_DIR) + "/tests/golden/" + file;
  const std::string now = Listing(dialect);
  if (const char* update = std::getenv("PELVARO_UPDATE_GOLDEN"); update && *update == '1') {
    support::WriteFile(path, now);
  }
  EXPECT_EQ(support::ReadFile(path), now)
      << "translation changed; review " << file << " and rerun with PELVARO_UPDATE_GOLDEN=1";
}

TEST(Statements, ExecutedTextsMatchTheReviewedListing) {
  ExpectListing(rt::Dialect::kSqlite, "statements_sqlite.txt");
}

TEST(Statements, PostgresTextsMatchTheReviewedListing) {
  ExpectListing(rt::Dialect::kPostgres, "statements_postgres.txt");
}

TEST(Statements, OracleTextsMatchTheReviewedListing) {
  ExpectListing(rt::Dialect::kOracle, "statements_oracle.txt");
}

// The statement as written, worked out apart from the translation: the INTO
// list of a select (from the blanks before "into :" up to the blanks before
// "from") dropped, and each placeholder :bN a '?', with the names in the
// order they stand.
struct Written {
  std::string text;
  std::vector<std::string> names;
};
Written AsWritten(const std::string& original) {
  std::string s = original;
  std::size_t into = s.find(" into :");
  if (into != std::string::npos) {
    while (into > 0 && s[into - 1] == ' ') --into;
    std::size_t from = s.find(" from", into);
    while (from != std::string::npos && from > into && s[from - 1] == ' ') --from;
    if (from != std::string::npos) s.erase(into, from - into);
  }
  Written w;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, ":b") == 0) {
      std::size_t j = i + 2;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      w.names.push_back(s.substr(i, j - i));
      w.text += '?';
      i = j;
      continue;
    }
    w.text += s[i++];
  }
  return w;
}

// An Oracle driver runs the statements as the site's database always ran
// them: they differ only in the placeholders and the INTO lists, and a name
// at several places binds its one value at each.
TEST(Statements, OracleTextsDifferFromTheWrittenOnesOnlyInPlaceholdersAndIntoLists) {
  for (const rt::Statement* st : AllStatements()) {
    SCOPED_TRACE(st->op);
    const rt::OdbcTranslation t = rt::TranslateForOdbc(*st, rt::Dialect::kOracle);
    const Written w = AsWritten(st->text);
    EXPECT_EQ(t.text, w.text);
    ASSERT_EQ(t.binds.size(), w.names.size());
    // Names numbered by first appearance, as the inputs are given.
    std::vector<std::string> order;
    for (std::size_t i = 0; i < w.names.size(); ++i) {
      auto it = std::find(order.begin(), order.end(), w.names[i]);
      if (it == order.end()) it = order.insert(order.end(), w.names[i]);
      EXPECT_EQ(t.binds[i], it - order.begin() + 1) << w.names[i];
    }
    EXPECT_EQ(t.params, static_cast<int>(order.size()));
    // The same numbering as the other dialects give the inputs.
    EXPECT_EQ(t.params, rt::Translate(*st, rt::Dialect::kSqlite).params);
  }
  // A name that stands at two places binds at both.
  const rt::Statement twice{"T", "select a into :b0  from T where x=:b3 and (y=:b5 or z=:b3)"};
  const rt::OdbcTranslation t = rt::TranslateForOdbc(twice, rt::Dialect::kOracle);
  EXPECT_EQ(t.text, "select a  from T where x=? and (y=? or z=?)");
  EXPECT_EQ(t.binds, (std::vector<int>{1, 2, 1}));
}

// PostgreSQL through ODBC: the PostgreSQL dialect with each $n a '?' that
// binds parameter n, repeated where the dialect repeats it, and no '$' left
// outside quoted texts.
TEST(Statements, PostgresTextsThroughOdbcAreThePostgresDialectWithQuestionMarks) {
  for (const rt::Statement* st : AllStatements()) {
    SCOPED_TRACE(st->op);
    const rt::Translation pg = rt::Translate(*st, rt::Dialect::kPostgres);
    const rt::OdbcTranslation t = rt::TranslateForOdbc(*st, rt::Dialect::kPostgres);
    std::string back;
    std::size_t k = 0;
    for (char c : t.text) {
      if (c == '?' && k < t.binds.size())
        back += "$" + std::to_string(t.binds[k++]);
      else
        back += c;
    }
    EXPECT_EQ(k, t.binds.size());
    EXPECT_EQ(back, pg.text);
    EXPECT_EQ(t.params, pg.params);
  }
}

TEST(Statements, EveryExecutedTextPreparesOnTheSchemaAndKeepsNoOracleWords) {
  support::SqliteFile db;
  for (const rt::Statement* st : AllStatements()) {
    rt::Translation t = rt::Translate(*st, rt::Dialect::kSqlite);
    for (const char* word : {":b", "TO_CHAR", "TO_DATE", "sysdate", "KvSystem.", " into :", "WORK"})
      EXPECT_EQ(t.text.find(word), std::string::npos) << st->op << " keeps " << word;
    if (std::string(st->text).rfind("COMMIT", 0) == 0) continue;  // needs a transaction
    sqlite3_stmt* h = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.raw(), t.text.c_str(), -1, &h, nullptr), SQLITE_OK)
        << st->op << ": " << sqlite3_errmsg(db.raw());
    sqlite3_finalize(h);
  }
}

// Each executed text is prepared by a real server on the schema: names,
// types of the inferred parameters and the dialect words all hold.
TEST(Statements, EveryPostgresTextPreparesOnTheServerAndKeepsNoOracleWords) {
  support::Db db(support::Backend::kPostgres);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  int n = 0;
  for (const rt::Statement* st : AllStatements()) {
    rt::Translation t = rt::Translate(*st, rt::Dialect::kPostgres);
    for (const char* word : {":b", "sysdate", " into :", "DAYLO", "DAYHI", "STAMPLO", "STAMPHI"})
      EXPECT_EQ(t.text.find(word), std::string::npos) << st->op << " keeps " << word;
    const std::string name = "check_" + std::to_string(++n);
    PGresult* r = PQprepare(db.pgRaw(), name.c_str(), t.text.c_str(), 0, nullptr);
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << st->op << ": " << PQresultErrorMessage(r);
    PQclear(r);
    // Every distinct placeholder is one parameter of the prepared statement.
    r = PQdescribePrepared(db.pgRaw(), name.c_str());
    EXPECT_EQ(PQnparams(r), t.params) << st->op;
    PQclear(r);
  }
}

}  // namespace

}  // namespace pelvaro
