// The ODBC backend: one connection through the ODBC driver manager to the
// site's own database, Oracle or PostgreSQL, whichever the driver reaches.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/rt/Door.h"
#include "db/rt/Runtime.h"

namespace pelvaro::rt {

// Connects with `conn`, an ODBC connection string, and the user name and
// password of the configuration file (an empty one left out): for a data
// source alone ("DSN=plant") as arguments of their own (SQLConnect), else
// appended to the connection string as UID and PWD. The dialect follows the database the driver
// reports (SQL_DBMS_NAME): Oracle runs the statements as written, PostgreSQL the PostgreSQL
// dialect; any other fails with kUnsupportedDbms. Returns kOk or a negative status (see
// OdbcConnectStatus); *message, when given, receives the driver manager's and the driver's words
// for a failed connect, the password masked.
int OpenOdbcBackend(const std::string& conn, const std::string& user, const std::string& password,
                    std::unique_ptr<Backend>* out, std::string* message = nullptr);

// The status of a failed statement: on Oracle the driver's native error
// number (the ORA number) negated; on other databases the SQLSTATE as
// SqlStateStatus maps it. A timeout (HYT00, HYT01) is a lock not had in time.
int OdbcStatus(bool oracle, const char* sqlstate, long native);

// The status of a failed connect from the SQLSTATE and the words of the
// driver manager or driver.
int OdbcConnectStatus(const char* sqlstate, std::string_view message);

// The tables through ODBC: on PostgreSQL every table of the schema in one
// transaction (see CreatePostgresSchema); on Oracle nothing is changed and
// *text receives the DDL for the database's administrator; else kFailed with
// the reason in *text.
TablesCreated CreateOdbcTables(const std::string& conn, const std::string& user,
                               const std::string& password, std::string* text);

}  // namespace pelvaro::rt
