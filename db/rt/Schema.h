// The tables of the evaluation, as DDL for each backend, and the creation of a
// new database from it.
#pragma once

#include <array>
#include <string>

namespace pelvaro::rt {

// Every table of the evaluation, as its statements name them.
inline constexpr std::array<const char*, 12> kTableNames = {
    "Kvn531Apl", "KvSystem.Kvn133Bak", "KvSystem.Kvn133Kal", "Kvn532Aem",
    "Kvn533Emo", "Kvn535Pms",          "Kvn536Pmz",          "Kvn560Mel",
    "Kvn563Mrk", "Kvn565Map",          "Kvn590Nza",          "Kvn591Nzp"};

extern const char* const kSchemaSqlite;
extern const char* const kSchemaPostgres;
// Oracle's form: printed for a site to run, never run by the program.
extern const char* const kSchemaOracle;

// Creates a new SQLite database file with every table. Refuses (returns false
// with a reason) when the file exists already.
bool CreateSqliteDatabase(const std::string& path, std::string* error);

}  // namespace pelvaro::rt
