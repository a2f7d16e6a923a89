// pelvaro-admin init-db PATH | pg:CONNINFO | odbc:CONNECTION: a new, empty
// database with every table. Through ODBC on Oracle it prints the DDL to run
// and changes nothing.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "db/OdbcBackend.h"
#include "db/PgBackend.h"
#include "db/Schema.h"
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
    std::string error;
    if (path->rfind("pg:", 0) == 0) {
      const admin::Credentials login = admin::ReadCredentials();
      if (!rt::CreatePostgresTables(path->substr(3), login.user, login.password, &error)) {
        // The server's own words when the connection failed.
        if (error.rfind("no connection", 0) == 0) {
          admin::Credentials c = login;
          c.net = *path;
          std::string words;
          if (admin::ConnectAs(c, &words) != 0) error += ": " + words;
        }
        return admin::Fail("init-db", error);
      }
      std::printf("created the tables in %s\n", path->c_str());
      return 0;
    }
    if (path->rfind("odbc:", 0) == 0) {
      admin::Credentials login = admin::ReadCredentials();
      const rt::OdbcInit done =
          rt::InitOdbcDatabase(path->substr(5), login.user, login.password, &error);
      std::fill(login.password.begin(), login.password.end(), '\0');
      if (done == rt::OdbcInit::kFailed) return admin::Fail("init-db", error);
      if (done == rt::OdbcInit::kOracleDdl) {
        // Nothing is changed on Oracle: the DBA runs the DDL.
        std::printf("-- %s is an Oracle database: nothing was changed. Run this DDL there\n"
                    "-- (also in /usr/share/pelvaro/schema/oracle.sql):\n%s",
                    path->c_str(), error.c_str());
        return 0;
      }
      std::printf("created the tables in %s\n", path->c_str());
      return 0;
    }
    if (!rt::CreateSqliteDatabase(*path, &error)) return admin::Fail("init-db", error);
    std::printf("created %s\n", path->c_str());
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
