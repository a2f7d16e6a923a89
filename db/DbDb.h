// The one database connection of a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelvaro::db {

// The connect string as the CONNECT statement takes it: at most 100
// characters with their count.
struct ConnectString {
  std::uint16_t len = 0;
  char arr[100] = {};
};

// Builds user "/" password "@" net service name. Returns false, with an empty
// string, when the three do not fit into 100 characters.
bool BuildConnectString(const char* user, const char* password, const char* net,
                        ConnectString* out);

// Connects with the credentials of the configuration file; returns the
// CONNECT's status.
int dbConnect();

// The net service name with what is secret left out, for the run journal: a
// password of a libpq connection string (password=..., or in a URI), a PWD
// or Password of an ODBC connection string. A SQLite path stays as it is.
std::string NetWithoutCredentials(std::string_view net);

// Ends the run's database work with COMMIT WORK.
void dbDisconnect();

}  // namespace pelvaro::db
