// The embedded backend: one SQLite database file.
#pragma once

#include <memory>
#include <string>

#include "db/rt/Runtime.h"

struct sqlite3;

namespace pelvaro::rt {

// Opens an existing database file (never creates one) and returns kOk or a
// negative status; *words, when given, then receives why, in SQLite's words.
int OpenSqliteBackend(const std::string& path, std::unique_ptr<Backend>* out,
                      std::string* words = nullptr);

// Creates a new database file with every table. Refuses (returns false with a
// reason) when the file exists already.
bool CreateSqliteDatabase(const std::string& path, std::string* error);

// Registers the functions the executed statements use (the date conversion)
// on a connection; the backend does it for its own, tools and tests for theirs.
void RegisterSqliteFunctions(sqlite3* db);

// Whether SQLite's memory statistics were turned off at start-up (as they are
// unless something initialized the library before).
bool SqliteMemoryStatisticsOff();

// Maps a SQLite result code (extended) and message to a status code.
int SqliteStatus(int code, const char* message);

}  // namespace pelvaro::rt
