// What the companion commands share about a site: the working directory, the
// configuration file as the batch program finds it, and a connection through
// the program's own database layer with the backend's own error text.
#pragma once

#include <string>

namespace pelvaro::admin {

// Changes into the working directory; false with a reason when it cannot.
bool EnterWorkdir(const std::string& dir, std::string* error);

// The configuration file the batch program reads from the current directory:
// $KORVANE_INI, or the fixed path four levels up.
std::string ConfigPath();

// The clear values of LOGIN, PASS and NET8 as the program reads them.
struct Credentials {
  std::string user, password, net;
};
Credentials ReadCredentials();

// Connects the runtime to DB: "pg:CONNINFO" (login from the configuration
// file the current directory sees, else libpq's own defaults such as $PGUSER
// and $PGPASSWORD), "odbc:CONNECTION STRING" (login from the configuration
// file, else the data source's own) or the path of a SQLite file. On failure *error holds the
// status and the backend's own words.
bool ConnectDb(const std::string& db, std::string* error);

// Connects with the given credentials as the batch program does; on failure
// the status and the backend's own words.
int ConnectAs(const Credentials& c, std::string* error);

// A day text yyyymmdd that names a real day.
bool IsDay(const std::string& text);
// The local date today plus n days, yyyymmdd.
std::string LocalDay(int n = 0);

}  // namespace pelvaro::admin
