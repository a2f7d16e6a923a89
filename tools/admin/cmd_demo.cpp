// pelvaro-admin demo DIR [options]: a demonstration plant laid out as a site
// is: DIR/plant.db, DIR/files/korvane.ini and the working directory
// DIR/site/bin/batch/run (with its Msg folder), four levels below DIR, from
// which the configuration file's fixed relative path reaches DIR/files.
//
// With --db pg:CONNINFO the plant goes into that PostgreSQL database instead
// of DIR/plant.db: its tables are created when it has none (as init-db does),
// and a database whose tables hold rows is refused. The configuration file
// names the database with the same pg: text and holds the login of the load:
// --login or $PGUSER, and $PGPASSWORD (never an option, never printed).
#include <CLI/CLI.hpp>
#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tools/demo/DemoPlant.h"
#include "db/rt/Door.h"
#include "tools/demo/PgRowSink.h"
#include "tools/admin/Admin.h"
#include "util/Clock.h"
#include "util/Config.h"
#include "util/Env.h"

namespace pelvaro::admin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunDir = "site/bin/batch/run";
// The database as the working directory sees it.
constexpr const char* kNetService = "../../../../plant.db";
constexpr const char* kLogin = "pelvaro";
constexpr const char* kPassword = "demo";
// The longest value a configuration entry holds.
constexpr std::size_t kMaxValue = 40;

// Where the plant goes: DIR/plant.db, or a PostgreSQL database.
struct Target {
  bool dbGiven = false, loginGiven = false;
  std::string net;  // with --db: "pg:CONNINFO"
  std::string login, password;
  bool pg() const { return dbGiven; }
  std::string conninfo() const { return std::string(rt::NetTarget(net)); }
};

// The tables of a plant, the evaluation's own included: a database where any
// of them holds a row is no place for a demo.
constexpr const char* kPlantTables[] = {"Kvn133Bak", "Kvn133Kal", "Kvn531Apl", "Kvn532Aem",
                                        "Kvn533Emo", "Kvn535Pms", "Kvn536Pmz", "Kvn560Mel",
                                        "Kvn563Mrk", "Kvn565Map", "Kvn590Nza", "Kvn591Nzp"};

// The PostgreSQL target complete: login from the environment unless given,
// every value within what the configuration file holds.
bool CheckTarget(Target* t, std::string* error) {
  if (rt::KindOf(t->net) != rt::NetKind::kPostgres || rt::NetTarget(t->net).empty()) {
    *error = "--db takes pg:CONNINFO (a SQLite plant always goes to DIR/plant.db)";
    return false;
  }
  if (t->net.size() > kMaxValue) {
    *error = "--db names the database in " + std::to_string(t->net.size()) +
             " characters, the configuration file holds " + std::to_string(kMaxValue) +
             ": name it by a service, pg:service=NAME";
    return false;
  }
  if (!t->loginGiven) {
    const char* u = std::getenv("PGUSER");
    t->login = u ? u : "";
  }
  const char* p = std::getenv("PGPASSWORD");
  t->password = p ? p : "";
  if (t->login.size() > kMaxValue) {
    *error = "the login is longer than " + std::to_string(kMaxValue) + " characters";
    return false;
  }
  if (t->password.size() > kMaxValue) {
    *error = "$PGPASSWORD is longer than " + std::to_string(kMaxValue) + " characters";
    return false;
  }
  return true;
}

// Makes the PostgreSQL database ready for the load: creates the tables when
// it has none; refuses when any plant table holds rows.
bool PreparePostgres(const Target& t, std::string* error) {
  const std::string conninfo = t.conninfo();
  const char* keys[] = {"dbname", "user", "password", "connect_timeout", nullptr};
  const char* values[] = {conninfo.c_str(), t.login.empty() ? nullptr : t.login.c_str(),
                          t.password.empty() ? nullptr : t.password.c_str(), "30", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  auto fail = [&](const std::string& what) {
    *error = what + PQerrorMessage(conn);
    while (!error->empty() && error->back() == '\n') error->pop_back();
    PQfinish(conn);
    return false;
  };
  if (PQstatus(conn) != CONNECTION_OK) return fail("cannot connect to " + t.net + ": ");
  PQclear(PQexec(conn,
                 "SELECT set_config('search_path', current_setting('search_path') || "
                 "', kvsystem', false)"));
  PGresult* r = PQexec(conn, "SELECT to_regclass('Kvn531Apl') IS NULL");
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    PQclear(r);
    return fail("cannot look for the tables: ");
  }
  const bool noTables = std::string(PQgetvalue(r, 0, 0)) == "t";
  PQclear(r);
  if (noTables) {
    PQfinish(conn);
    return rt::CreateTables(t.net, t.login, t.password, error) == rt::TablesCreated::kCreated;
  }
  std::string filled;
  for (const char* table : kPlantTables) {
    r = PQexec(conn, (std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")").c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      PQclear(r);
      return fail(std::string("cannot read ") + table + ": ");
    }
    if (std::string(PQgetvalue(r, 0, 0)) == "t")
      filled += (filled.empty() ? "" : ", ") + std::string(table);
    PQclear(r);
  }
  PQfinish(conn);
  if (!filled.empty()) {
    *error = t.net + " holds rows already (" + filled + "): a demo goes into empty tables";
    return false;
  }
  return true;
}

// The configuration file: entries of two lines, a section line and a line
// "number;name;stored value". Sections and numbers are not empty or 0, since
// the reader's lookup takes an empty section or the number 0 for a match.
bool WriteConfigFile(const fs::path& file, const Target& target, std::string* error) {
  std::string text;
  struct {
    const char* comment;
    const char* name;
    std::string value;
  } entries[] = {{"Datenbank-Benutzer", "LOGIN", target.pg() ? target.login : kLogin},
                 {"Datenbank-Kennwort", "PASS", target.pg() ? target.password : kPassword},
                 {"Net8-Dienstname", "NET8", target.pg() ? target.net : kNetService}};
  int number = 0;
  for (const auto& e : entries) {
    text += std::string(";DB;") + e.comment + "\n" + std::to_string(++number) + ";" + e.name + ";" +
            pelvaro::EncipherValue(e.value) + "\n";
  }
  // Readable by its owner alone, as config write leaves it.
  const bool ok = pelvaro::WritePrivateFile(file.string(), text, error) == pelvaro::FileStatus::kOk;
  std::fill(text.begin(), text.end(), '\0');
  return ok;
}

// The batch program beside this one, if it is there.
std::string BatchProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path batch = self.parent_path() / "pelvaro";
    if (fs::exists(batch, ec)) return batch.string();
  }
  return "pelvaro";
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "pelvaro-admin demo: %s\n", why.c_str());
  return 1;
}

int RunDemo(const std::string& dirArg, demo::PlantOptions options, Target target) {
  std::string error;
  if (target.loginGiven && !target.pg()) return Refuse("--login goes with --db pg:CONNINFO");
  if (target.pg() && !CheckTarget(&target, &error)) return Refuse(error);
  if (options.today.empty()) {
    char today[9];
    pelvaro::DateText(pelvaro::CurrentEnv()->Now(), today);
    options.today = today;
  }
  if (!demo::CheckOptions(options, &error)) return Refuse(error);

  const fs::path dir(dirArg);
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return Refuse(dirArg + " exists and is not a directory");
    if (!fs::is_empty(dir, ec)) return Refuse(dirArg + " exists and is not empty");
  }
  const fs::path runDir = dir / kRunDir;
  const fs::path dbPath = dir / "plant.db";
  const fs::path iniPath = dir / "files" / "korvane.ini";
  fs::create_directories(dir / "files", ec);
  if (!ec) fs::create_directories(runDir / "Msg", ec);
  if (ec) return Refuse("cannot create the folders in " + dirArg + ": " + ec.message());

  // Whatever was made is taken away again when the plant cannot be built.
  auto undo = [&](const std::string& why) {
    std::error_code ignored;
    for (const char* name : {"plant.db", "plant.db-wal", "plant.db-shm", "files", "site"})
      fs::remove_all(dir / name, ignored);
    return Refuse(why);
  };
  demo::PlantSummary summary;
  {
    std::unique_ptr<demo::RowSink> sink;
    if (target.pg()) {
      if (!PreparePostgres(target, &error)) return undo(error);
      sink = demo::PgRowSink::Open(target.conninfo(), target.login, target.password, &error);
    } else {
      // A folder named like a database server's kind still names a file.
      std::string dbFile = dbPath.string();
      if (rt::KindOf(dbFile) != rt::NetKind::kSqliteFile) dbFile = "./" + dbFile;
      if (rt::CreateTables(dbFile, "", "", &error) != rt::TablesCreated::kCreated)
        return undo(error);
      sink = demo::SqliteRowSink::Open(dbPath.string(), &error);
    }
    if (!sink) return undo(error);
    if (!demo::GeneratePlant(options, *sink, &summary, &error)) return undo(error);
    if (!sink->Commit()) return undo(sink->Error());
  }
  if (!WriteConfigFile(iniPath, target, &error))
    return undo("cannot write the configuration file: " + error);

  std::printf(
      "demo plant in %s: %d workplaces in %d groups, %d days of history %s..%s (%d working "
      "days), %lld booking messages, %d positions running (%d interrupted), %d recalculation "
      "markers\n",
      dirArg.c_str(), summary.workplaces, summary.groups, summary.days, summary.firstDay.c_str(),
      summary.lastDay.c_str(), summary.workingDays, static_cast<long long>(summary.messages),
      summary.running, summary.interrupted, summary.markers);
  if (target.pg())
    std::printf("database %s, login %s\n", target.net.c_str(),
                target.login.empty() ? "(libpq's default user)" : target.login.c_str());
  std::printf("run: cd %s && %s QUORVELT APL 0000000000 %s 00000000\n", runDir.c_str(),
              BatchProgram().c_str(), summary.firstDay.c_str());
  return 0;
}

struct DemoArgs {
  std::string dir;
  demo::PlantOptions options;
  Target target;
  long long seed = 1;
};

admin::Runner Setup(CLI::App& cmd) {
  auto a = std::make_shared<DemoArgs>();
  a->seed = static_cast<long long>(a->options.seed);
  cmd.add_option("DIR", a->dir, "a new or empty folder for the plant")->required();
  cmd.add_option("--workplaces", a->options.workplaces, "number of workplaces")
      ->capture_default_str();
  cmd.add_option("--groups", a->options.groups, "number of workplace groups")
      ->capture_default_str();
  cmd.add_option("--days", a->options.days, "days of history")->capture_default_str();
  cmd.add_option("--positions", a->options.positions,
                 "order positions per workplace and working day")
      ->capture_default_str();
  cmd.add_option("--messages", a->options.messages,
                 "booking messages per workplace and working day")
      ->capture_default_str();
  cmd.add_flag("--dense", a->options.dense,
               "machine-fed workplaces: three shifts, booked every day round the clock, "
               "--messages a day (up to 2880) at even steps");
  cmd.add_option("--seed", a->seed, "random seed: the same seed builds the same plant")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cmd.add_option("--today", a->options.today,
                 "the plant's today, yyyymmdd (default: the local date)");
  cmd.add_option_function<std::string>(
      "--db",
      [a](const std::string& v) {
        a->target.net = v;
        a->target.dbGiven = true;
      },
      "pg:CONNINFO of a PostgreSQL database instead of DIR/plant.db (at most 40 characters, "
      "e.g. pg:service=NAME); the password comes from $PGPASSWORD");
  cmd.add_option_function<std::string>(
      "--login",
      [a](const std::string& v) {
        a->target.login = v;
        a->target.loginGiven = true;
      },
      "the PostgreSQL user (default: $PGUSER)");
  return [a]() {
    a->options.seed = static_cast<std::uint64_t>(a->seed);
    return RunDemo(a->dir, a->options, a->target);
  };
}

}  // namespace

ADMIN_COMMAND(demo, "demo",
              "builds a demonstration plant in DIR: database, configuration file and working "
              "directory",
              Setup);

}  // namespace pelvaro::admin
