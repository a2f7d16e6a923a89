// pelvaro-admin demo on Windows: the demonstration plant is written into a
// SQLite file or a PostgreSQL database through libpq, neither of which the
// Windows build holds. The command is there to say so.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "tools/admin/Admin.h"

namespace pelvaro::admin {

namespace {

admin::Runner Setup(CLI::App& cmd) {
  auto dir = std::make_shared<std::string>();
  cmd.add_option("DIR", *dir, "a new or empty folder for the plant")->required();
  cmd.allow_extras();
  return []() {
    return admin::Fail("demo",
                       "not available on Windows: the plant is written into a SQLite file or "
                       "through libpq, neither of which this build holds. Build it on Linux "
                       "(pelvaro-admin demo DIR --db pg:...) and reach that database from here "
                       "through ODBC (NET8 = odbc:DSN=...)");
  };
}

}  // namespace

ADMIN_COMMAND(demo, "demo", "(Linux only) builds a demonstration plant in DIR", Setup);

}  // namespace pelvaro::admin
