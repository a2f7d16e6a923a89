// The functions the runtime's statements use on SQLite (the date conversion),
// for a connection a test opens on its own.
#pragma once

struct sqlite3;

namespace pelvaro::test {

void RegisterSqliteFunctions(sqlite3* db);

}  // namespace pelvaro::test
