// The Windows build reaches the site's database through ODBC only: SQLite and
// libpq are not part of it. A net service name of another kind, and init-db
// or demo for a SQLite file or a pg: database, are refused here, in words
// that say so.
#include <memory>
#include <string>

#include "db/rt/pg/PgBackend.h"
#include "db/rt/sqlite/SqliteBackend.h"

namespace pelvaro::rt {

namespace {
constexpr const char* kOdbcOnly =
    "the Windows build reaches the database through ODBC only (NET8 = odbc:DSN=...)";
}  // namespace

// A connect identifier this build cannot resolve.
int OpenSqliteBackend(const std::string& path, std::unique_ptr<Backend>*, std::string* words) {
  if (words) *words = path + ": " + kOdbcOnly;
  return kConnectStringTooLong;
}

int OpenPgBackend(const std::string&, const std::string&, const std::string&,
                  std::unique_ptr<Backend>*, std::string* words) {
  if (words) *words = kOdbcOnly;
  return kConnectStringTooLong;
}

bool CreateSqliteDatabase(const std::string& path, std::string* error) {
  *error = "no SQLite database " + path + ": " + kOdbcOnly;
  return false;
}

TablesCreated CreatePgTables(const std::string&, const std::string&, const std::string&,
                             std::string* text) {
  *text =
      std::string("no pg: database: ") + kOdbcOnly + "; init-db odbc:DSN=... creates the tables";
  return TablesCreated::kFailed;
}

}  // namespace pelvaro::rt
