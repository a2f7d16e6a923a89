/*
 * Creates PostgreSQL's tables through a DdlSession: it refuses when any name in kTableNames
 * already exists, then runs the schema's statements one by one in a single transaction, rolling
 * back on the first failure.
 */
#include "db/rt/Schema.h"

#include <string_view>

namespace pelvaro::rt {

bool CreatePostgresSchema(DdlSession& session, std::string* error) {
  std::string existing;
  for (const char* table : kTableNames) {
    long found = 0;
    if (!session.SelectNumber(
            std::string("SELECT CASE WHEN to_regclass('") + table + "') IS NULL THEN 0 ELSE 1 END",
            &found, error)) {
      session.Rollback();
      return false;
    }
    // Every existing table is collected, so the refusal names all of them at once.
    if (found) existing += std::string(" ") + table;
  }
  if (!existing.empty()) {
    session.Rollback();
    *error = "tables exist already:" + existing;
    return false;
  }
  // The schema statement by statement (its comments hold semicolons).
  std::string ddl;
  for (std::string_view rest = kSchemaPostgres; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Lines starting with "--" are dropped before splitting, so a semicolon inside a comment
    // cannot cut a statement.
    if (line.rfind("--", 0) != 0) ddl.append(line).append("\n");
  }
  if (!session.Begin(error)) return false;
  for (std::size_t from = 0; from < ddl.size();) {
    std::size_t semi = ddl.find(';', from);
    if (semi == std::string::npos) semi = ddl.size();
    const std::string stmt = ddl.substr(from, semi - from);
    from = semi + 1;
    // Blank pieces, such as the text after the last semicolon, are skipped rather than run.
    if (stmt.find_first_not_of(" \n\r\t") == std::string::npos) continue;
    if (!session.Run(stmt, error)) {
      session.Rollback();
      return false;
    }
  }
  return session.Commit(error);
}

}  // namespace pelvaro::rt
