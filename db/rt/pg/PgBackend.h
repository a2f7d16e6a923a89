// The server backend: one PostgreSQL connection over libpq.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/rt/Door.h"
#include "db/rt/Runtime.h"

namespace pelvaro::rt {

// Connects with `conninfo`, a libpq connection string, and the user name and
// password as keywords of their own (an empty one is left out). Returns kOk or
// a negative status (see PgConnectStatus); *words, when given, then receives
// libpq's and the server's words.
int OpenPgBackend(const std::string& conninfo, const std::string& user, const std::string& password,
                  std::unique_ptr<Backend>* out, std::string* words = nullptr);

// Creates every table of the schema in an existing database, in one
// transaction (see CreatePostgresSchema).
TablesCreated CreatePgTables(const std::string& conninfo, const std::string& user,
                             const std::string& password, std::string* text);

}  // namespace pelvaro::rt
