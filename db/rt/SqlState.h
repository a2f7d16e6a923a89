// What the servers that speak PostgreSQL's dialect share, however they are
// reached (libpq, ODBC): the status codes of their SQLSTATEs and the keys of
// a workplace's advisory lock.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelvaro::rt {

// Maps the SQLSTATE of a failed statement to a status code; a null or empty
// state (the server was not reached) maps to a lost connection.
int SqlStateStatus(const char* sqlstate);

// The two keys of a workplace's advisory lock: every connection to one
// database takes the same lock for a workplace, whichever way it connects.
void WorkplaceLockKeys(std::string_view apl, std::int32_t* space, std::int32_t* key);

}  // namespace pelvaro::rt
