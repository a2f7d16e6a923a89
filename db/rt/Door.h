// The one door to the database backends: the net service name (NET8) says
// which backend opens the database, "pg:<libpq connection string>",
// "odbc:<ODBC connection string>" or else the path of a SQLite file; the
// tables of a new database are created through the same door.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/rt/Runtime.h"

namespace pelvaro::rt {

// The kind of database a net service name names.
enum class NetKind : std::uint8_t { kSqliteFile, kPostgres, kOdbc };
NetKind KindOf(std::string_view net);
// What follows the kind: the libpq or ODBC connection string, or the path.
std::string_view NetTarget(std::string_view net);

// Opens a backend on the database `net` names, with the login given (an empty
// user or password is left out; a SQLite file takes none). Returns kOk or a
// negative status; *words, when given, then receives the driver's or the
// server's own words for the failure, the password left out.
int OpenBackend(std::string_view net, const std::string& user, const std::string& password,
                std::unique_ptr<Backend>* out, std::string* words = nullptr);

// The same from a connect string "user/password@net" (see rt::Connect).
int OpenConnectString(std::string_view connectString, std::unique_ptr<Backend>* out,
                      std::string* words = nullptr);

// Every table of the evaluation, as its statements name them.
inline constexpr std::array<const char*, 12> kTableNames = {
    "Kvn531Apl", "KvSystem.Kvn133Bak", "KvSystem.Kvn133Kal", "Kvn532Aem", "Kvn533Emo", "Kvn535Pms",
    "Kvn536Pmz", "Kvn560Mel",          "Kvn563Mrk",          "Kvn565Map", "Kvn590Nza", "Kvn591Nzp"};

// Creates every table in the database `net` names: a new SQLite file (never
// over an existing one), or in an existing PostgreSQL database, directly or
// through ODBC, in one transaction (refused when one of the tables exists).
// An Oracle database through ODBC is left as it is: its DDL, for the
// database's administrator to run, comes back in *text. On failure *text
// holds the reason, with the driver's or the server's words.
enum class TablesCreated : std::uint8_t { kCreated, kDdlForAdministrator, kFailed };
TablesCreated CreateTables(std::string_view net, const std::string& user,
                           const std::string& password, std::string* text);

// The net service name with what is secret left out, for the run journal: a
// password of a libpq connection string (password=..., or in a URI), a PWD
// or Password of an ODBC connection string. A SQLite path stays as it is.
std::string NetWithoutCredentials(std::string_view net);

}  // namespace pelvaro::rt
