// pelvaro-admin init-db PATH | pg:CONNINFO | odbc:CONNECTION: a new, empty
// database with every table. Through ODBC on Oracle it prints the DDL to run
// and changes nothing.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "db/rt/Door.h"
#include "tools/admin/Admin.h"
#include "tools/admin/Site.h"

namespace pelvaro::admin {

namespace {

admin::Runner Setup(CLI::App& cmd) {
  auto path = std::make_shared<std::string>();
  cmd.add_option("DB", *path,
                 "path of a new SQLite file, pg:CONNINFO of an existing PostgreSQL database "
                 "(login from the configuration file, else libpq's defaults such as $PGUSER, "
                 "$PGPASSWORD), or odbc:CONNECTION (e.g. odbc:DSN=plant) of an ODBC data "
                 "source: PostgreSQL gets the tables, for Oracle the DDL is printed")
      ->required();
  return [path]() {
    if (path->empty()) return admin::Fail("init-db", "DB is empty");
    // A database server takes the login of the configuration file, else
    // libpq's defaults or the data source's own.
    const rt::NetKind kind = rt::KindOf(*path);
    admin::Credentials login;
    if (kind != rt::NetKind::kSqliteFile) login = admin::ReadCredentials();
    std::string text;
    const rt::TablesCreated done = rt::CreateTables(*path, login.user, login.password, &text);
    std::fill(login.password.begin(), login.password.end(), '\0');
    switch (done) {
      case rt::TablesCreated::kFailed:
        return admin::Fail("init-db", text);
      case rt::TablesCreated::kDdlForAdministrator:
        // Nothing is changed on Oracle: the DBA runs the DDL.
        std::printf(
            "-- %s is an Oracle database: nothing was changed. Run this DDL there\n"
            "-- (also in /usr/share/pelvaro/schema/oracle.sql):\n%s",
            path->c_str(), text.c_str());
        return 0;
      case rt::TablesCreated::kCreated:
        break;
    }
    if (kind == rt::NetKind::kSqliteFile)
      std::printf("created %s\n", path->c_str());
    else
      std::printf("created the tables in %s\n", path->c_str());
    return 0;
  };
}

}  // namespace

ADMIN_COMMAND(initdb, "init-db",
              "creates every table: a new SQLite file (never overwrites one) or in an existing "
              "PostgreSQL database, also through ODBC (refused when a table exists); prints "
              "the DDL for an Oracle data source",
              Setup);

}  // namespace pelvaro::admin
