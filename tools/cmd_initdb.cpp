// pelvaro-admin init-db PATH | pg:CONNINFO: a new, empty database with every
// table.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "db/PgBackend.h"
#include "db/Schema.h"
#include "tools/Admin.h"
#include "tools/Site.h"

namespace {

// Binds the required DB positional to a shared string, so the returned runner, which is called
// after parsing, still reads the value CLI11 stored there.
admin::Runner Setup(CLI::App& cmd) {
  auto path = std::make_shared<std::string>();
  cmd.add_option("DB", *path,
                 "path of a new SQLite file, or pg:CONNINFO of an existing PostgreSQL database "
                 "(login from the configuration file, else libpq's defaults such as $PGUSER, "
                 "$PGPASSWORD)")
      ->required();
  return [path]() {
    if (path->empty()) return admin::Fail("init-db", "DB is empty");
    std::string error;
    // A value starting with "pg:" goes to PostgreSQL: the text after those three characters is the
    // connection info, with user and password from ReadCredentials. Any other value is taken as
    // the path of a SQLite file.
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
    if (!rt::CreateSqliteDatabase(*path, &error)) return admin::Fail("init-db", error);
    std::printf("created %s\n", path->c_str());
    return 0;
  };
}

}  // namespace

ADMIN_COMMAND(initdb, "init-db",
              "creates every table: a new SQLite file (never overwrites one) or in an existing "
              "PostgreSQL database (refused when a table exists)",
              Setup);
