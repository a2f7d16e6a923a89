/*
 * Forwards to the runtime's SQLite function registration for connections a test opens itself.
 */
#include "tests/hooks/SqliteFunctions.h"

#include "db/rt/sqlite/SqliteBackend.h"

namespace pelvaro::test {

void RegisterSqliteFunctions(sqlite3* db) { rt::RegisterSqliteFunctions(db); }

}  // namespace pelvaro::test
