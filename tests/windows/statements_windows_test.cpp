// The statement listings of the Windows build (run under Wine by the Linux
// suite): the texts it executes on PostgreSQL and on Oracle through ODBC are
// those of the reviewed listings, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "db/rt/Translate.h"
#include "tests/support/Files.h"

namespace pelvaro {
namespace {

std::string Listing(rt::Dialect dialect) {
  std::vector<const rt::Statement*> all = db::DbstdStatements();
  const auto& mel = db::DbMelStatements();
  all.insert(all.end(), mel.begin(), mel.end());
  all.push_back(&rt::kCommitWork);
  std::ostringstream out;
  for (const rt::Statement* st : all) {
    out << "== " << st->op << "\n"
        << "original: " << st->text << "\n";
    if (st->range) out << "range:    " << st->range << "\n";
    out << "executed: " << rt::Translate(*st, dialect).text << "\n\n";
  }
  return out.str();
}

// The listings of the source tree, named by PELVARO_SOURCE_DIR.
std::string Golden(const char* file) {
  const char* source = std::getenv("PELVARO_SOURCE_DIR");
  if (source == nullptr || *source == '\0') return std::string();
  return support::ReadFile(std::string(source) + "\\tests\\golden\\" + file);
}

TEST(WindowsStatements, PostgresAndOracleTextsAreThoseOfTheReviewedListings) {
  const std::string postgres = Golden("statements_postgres.txt");
  const std::string oracle = Golden("statements_oracle.txt");
  if (postgres.empty() || oracle.empty()) GTEST_SKIP() << "PELVARO_SOURCE_DIR names no source tree";
  EXPECT_EQ(Listing(rt::Dialect::kPostgres), postgres);
  EXPECT_EQ(Listing(rt::Dialect::kOracle), oracle);
}

}  // namespace
}  // namespace pelvaro
