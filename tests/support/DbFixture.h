// A fresh database per test, created from the schema, with the runtime
// connected to it and a second raw connection to lay rows and read them back.
// The same tests run on every backend:
//  - SQLite: a new database file in a scratch folder;
//  - PostgreSQL: a new database on the server that PELVARO_PG names (a libpq
//    connection string; PELVARO_PG_USER and PELVARO_PG_PASSWORD give the
//    login), dropped again at the end. Without PELVARO_PG such a test is
//    skipped with the reason (scripts/test.sh starts a server of its own);
//  - ODBC: the same kind of PostgreSQL database, the runtime connected to it
//    through unixODBC and Debian's PostgreSQL ODBC driver, with a driver file
//    of the test's own (OdbcDriver); the raw connection is libpq's. Skipped
//    with the reason where the driver is not installed.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <glob.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/rt/Door.h"
#include "db/rt/Runtime.h"
#include "tests/hooks/SqliteFunctions.h"
#include "tests/support/Files.h"
#include "tests/support/Hooks.h"
#include "tests/support/Rows.h"

namespace pelvaro::support {

enum class Backend { kSqlite, kPostgres, kOdbc };

inline const char* BackendName(Backend b) {
  return b == Backend::kSqlite ? "sqlite" : b == Backend::kPostgres ? "postgres" : "odbc";
}

// Debian's PostgreSQL ODBC driver under a name of the tests' own: a driver
// file (odbcinst.ini) in a scratch folder that ODBCSYSINI names for this
// process and the programs it starts, removed at the end.
struct OdbcDriver {
  static constexpr const char* kName = "PelvaroPostgreSQL";
  std::string sysini;  // the folder of odbcinst.ini
  std::string why;     // empty when the driver is there, else why not
  static const OdbcDriver& Get() {
    static const OdbcDriver d;
    return d;
  }
  OdbcDriver(const OdbcDriver&) = delete;
  OdbcDriver& operator=(const OdbcDriver&) = delete;

 private:
  TempDir dir_{"pelvaro-odbc"};

  OdbcDriver() {
    glob_t g{};
    std::string library;
    if (::glob("/usr/lib/*/odbc/psqlodbcw.so", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
      library = g.gl_pathv[0];
    globfree(&g);
    if (library.empty()) {
      why =
          "no PostgreSQL ODBC driver (psqlodbcw.so of odbc-postgresql; scripts/install-deps.sh "
          "installs it)";
      return;
    }
    if (dir_.path().empty()) {
      why = "no scratch folder for the ODBC driver file";
      return;
    }
    sysini = dir_.path();
    WriteFile(dir_.File("odbcinst.ini"), std::string("[") + kName + "]\nDriver=" + library + "\n");
    WriteFile(dir_.File("odbc.ini"), "");  // no system data source
    ::setenv("ODBCSYSINI", sysini.c_str(), 1);
  }
};

// For INSTANTIATE_TEST_SUITE_P: names the cases after the backend.
struct BackendParamName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return BackendName(info.param);
  }
};

// Every backend: the parameters of a suite that runs on each.
inline auto AllBackends() {
  return ::testing::Values(Backend::kSqlite, Backend::kPostgres, Backend::kOdbc);
}

// The server for PostgreSQL tests, from the environment.
struct PgServer {
  std::string conninfo, user, password;
  // Empty when a server is configured, else why not.
  std::string why;
  static const PgServer& Get() { return Current(); }
  // Points the tests of this process at another server (one a test started
  // for itself); the next databases are made there.
  static void Use(const PgServer& server) { Current() = server; }

 private:
  static PgServer& Current() {
    static PgServer s = [] {
      PgServer p;
      const char* c = std::getenv("PELVARO_PG");
      if (!c || !*c) {
        p.why =
            "PELVARO_PG is not set: no PostgreSQL server for this run "
            "(scripts/test.sh starts one)";
        return p;
      }
      p.conninfo = c;
      if (const char* u = std::getenv("PELVARO_PG_USER")) p.user = u;
      if (const char* w = std::getenv("PELVARO_PG_PASSWORD")) p.password = w;
      return p;
    }();
    return s;
  }

 public:
  // A connection with the server's login to the database of `conninfo`.
  PGconn* ConnectTo(const std::string& info) const {
    const char* keys[] = {"dbname", "user", "password", nullptr};
    const char* values[] = {info.c_str(), user.empty() ? nullptr : user.c_str(),
                            password.empty() ? nullptr : password.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 1);
  }
  // The server's connection string with another database name.
  std::string WithDatabase(const std::string& dbname) const {
    std::string out;
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    PQfreemem(err);
    for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
      if (!o->val || std::string(o->keyword) == "dbname") continue;
      out += std::string(o->keyword) + "=" + Quote(o->val) + " ";
    }
    PQconninfoFree(opts);
    return out + "dbname=" + dbname;
  }
  static std::string Quote(const std::string& v) {
    bool plain = !v.empty() && v.find_first_of(" '\\") == std::string::npos;
    if (plain) return v;
    std::string q = "'";
    for (char c : v) {
      if (c == '\'' || c == '\\') q += '\\';
      q += c;
    }
    return q + "'";
  }
};

class Db {
 public:
  explicit Db(Backend backend = Backend::kSqlite) : backend_(backend) {
    if (backend_ == Backend::kOdbc) why_ = OdbcDriver::Get().why;
    if (backend_ == Backend::kSqlite)
      OpenSqlite();
    else if (why_.empty())
      OpenPostgres();
  }
  ~Db() {
    rt::Disconnect();
    ClearFaults();
    sqlite3_close_v2(raw_);
    if (pg_) PQfinish(pg_);
    if (admin_) {
      PQclear(PQexec(admin_, ("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str()));
      PQfinish(admin_);
    }
  }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  Backend backend() const { return backend_; }
  // Whether the database is PostgreSQL's (also when reached through ODBC).
  bool pg() const { return backend_ != Backend::kSqlite; }
  // Whether the runtime reaches it through ODBC.
  bool odbc() const { return backend_ == Backend::kOdbc; }
  // Whether the database is there; else why not (the test is to be skipped).
  bool available() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // A scratch folder of the test, on every backend.
  const std::string& dir() const { return dir_.path(); }
  // The SQLite file; on PostgreSQL the net service name "pg:<connection string>".
  const std::string& path() const { return path_; }
  // The net service name of the database for a configuration file.
  std::string net() const {
    return odbc() ? "odbc:" + OdbcConnection() : pg() ? "pg:" + conninfo_ : path_;
  }
  // ODBC: the attributes of a data source for this database, one
  // "Name=value" a line: the driver, the server's socket folder or host and
  // port, the database, and cursors that fetch in batches.
  std::vector<std::string> OdbcAttributes() const {
    std::vector<std::string> out = {std::string("Driver=") + OdbcDriver::kName};
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo_.c_str(), &err);
    PQfreemem(err);
    for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
      if (!o->val) continue;
      const std::string k = o->keyword;
      if (k == "host") out.push_back(std::string("Servername=") + o->val);
      if (k == "port") out.push_back(std::string("Port=") + o->val);
      if (k == "dbname") out.push_back(std::string("Database=") + o->val);
    }
    PQconninfoFree(opts);
    out.push_back("UseDeclareFetch=1");
    return out;
  }
  // ODBC: a data source `name` of a DSN file with these attributes.
  std::string OdbcDsnSection(const std::string& name) const {
    std::string out = "[" + name + "]\n";
    for (const std::string& a : OdbcAttributes()) out += a + "\n";
    return out;
  }
  // ODBC: the same as a connection string without a data source name.
  std::string OdbcConnection() const {
    std::string out;
    for (const std::string& a : OdbcAttributes()) out += a + ";";
    return out;
  }

  // Connects the runtime to this database.
  int Connect() {
    if (!pg()) return rt::Connect("user/pw@" + path_);
    const PgServer& s = PgServer::Get();
    const std::string cs = s.user + "/" + s.password + "@" + net();
    if (!odbc() && cs.size() <= 100) return rt::Connect(cs);
    // Longer than a connect string takes (an ODBC connection string, a long
    // login): the same backend, opened here.
    std::unique_ptr<rt::Backend> b;
    int status = rt::OpenBackend(net(), s.user, s.password, &b);
    if (status == rt::kOk) rt::Install(std::move(b));
    return status;
  }

  // A second runtime backend on this database, not installed.
  int OpenBackend(std::unique_ptr<rt::Backend>* out) {
    if (!pg()) return rt::OpenBackend(path_, "", "", out);
    const PgServer& s = PgServer::Get();
    return rt::OpenBackend(net(), s.user, s.password, out);
  }

  // Runs SQL on the raw connection; fails the test on error.
  void Exec(const std::string& sql) {
    if (!available()) return;
    if (pg()) {
      PGresult* r = PQexec(pg_, sql.c_str());
      ExecStatusType st = PQresultStatus(r);
      EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
          << PQresultErrorMessage(r) << "\n"
          << sql;
      PQclear(r);
      return;
    }
    char* msg = nullptr;
    int rc = sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &msg);
    EXPECT_EQ(rc, SQLITE_OK) << (msg ? msg : "") << "\n" << sql;
    sqlite3_free(msg);
  }

  // Rows of a query as texts (see tests/support/Rows.h: NULL as
  // kNull), columns joined by '|'. Numbers with a fraction
  // read as SQLite shows them (15 digits), or with `exact` in the shortest
  // form that reads back as the same double. A failing statement fails the
  // test.
  std::vector<std::string> Rows(const std::string& sql, bool exact = false) {
    if (!available()) return {};
    const auto reals = exact ? Reals::kExact : Reals::kAsSqlite;
    RowSet set = pg() ? QueryRows(pg_, sql, reals) : QueryRows(raw_, sql, reals);
    EXPECT_TRUE(set.ok()) << set.error << "\n" << sql;
    return set.rows;
  }

  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? std::string("<no row>") : rows[0];
  }

  // Pieces of hand-written SQL that differ between the backends.
  // The yyyymmddHHMMSS text of a date column.
  std::string Ts14(const std::string& col) const {
    return pg() ? "to_char(" + col + ",'YYYYMMDDHH24MISS')"
                : "strftime('%Y%m%d%H%M%S'," + col + ")";
  }
  // The yyyymmdd text of a date column.
  std::string Day8(const std::string& col) const {
    return pg() ? "to_char(" + col + ",'YYYYMMDD')" : "strftime('%Y%m%d'," + col + ")";
  }
  // The database's local time now, as 'YYYY-MM-DD HH:MM:SS'.
  std::string NowText() {
    return One(pg() ? "select to_char(clock_timestamp(),'YYYY-MM-DD HH24:MI:SS')"
                    : "select datetime('now','localtime')");
  }
  // The database's today plus `days`, as 'YYYY-MM-DD'.
  std::string Today(int days = 0) {
    const std::string d = std::to_string(days);
    return One(pg() ? "select to_char(clock_timestamp()::date + " + d + ",'YYYY-MM-DD')"
                    : "select date('now','localtime','" + d + " day')");
  }
  // The same day as a yyyymmdd text.
  std::string TodayText(int days = 0) {
    std::string d = Today(days);
    return d.size() == 10 ? d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2) : d;
  }
  // The values of `expr` over the rows of a query's FROM and WHERE, joined by `sep`.
  std::string GroupConcat(const std::string& expr, const std::string& sep = ",") const {
    return pg() ? "string_agg(" + expr + ",'" + sep + "')"
                : "group_concat(" + expr + ",'" + sep + "')";
  }
  // An empty date: SQLite keeps an empty text, which reads as no date; the
  // server keeps a NULL, as Oracle does for an empty text.
  std::string EmptyDate() const { return pg() ? "NULL" : "''"; }
  // A time of day for a column that holds one: SQLite keeps the bare time,
  // the server's timestamp needs some date part.
  std::string TimeOfDay(const std::string& hhmmss) const {
    return pg() ? "1899-12-30 " + hhmmss : hhmmss;
  }

  sqlite3* raw() { return raw_; }
  PGconn* pgRaw() { return pg_; }
  // PostgreSQL: a connection of another session to this database, with the
  // server's login; the caller finishes it.
  PGconn* ConnectAgain() const { return PgServer::Get().ConnectTo(conninfo_); }
  // PostgreSQL: the raw connections opened anew, after the server restarted.
  void Reconnect() {
    PQfinish(pg_);
    ConnectRaw();
    PQfinish(admin_);
    admin_ = PgServer::Get().ConnectTo(PgServer::Get().conninfo);
  }

 private:
  void OpenSqlite() {
    path_ = dir_.File("test.db");
    std::string error;
    EXPECT_EQ(rt::CreateTables(path_, "", "", &error), rt::TablesCreated::kCreated) << error;
    sqlite3_open(path_.c_str(), &raw_);
    pelvaro::test::RegisterSqliteFunctions(raw_);  // the executed statements' own functions
    sqlite3_busy_timeout(raw_, 10000);
  }

  void OpenPostgres() {
    const PgServer& s = PgServer::Get();
    if (!s.why.empty()) {
      why_ = s.why;
      return;
    }
    static int counter = 0;
    name_ = "pv_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    admin_ = s.ConnectTo(s.conninfo);
    if (PQstatus(admin_) != CONNECTION_OK) {
      ADD_FAILURE() << "PELVARO_PG names no reachable server: " << PQerrorMessage(admin_);
      why_ = "no connection";
      return;
    }
    // A database of this name is a leftover of a killed test process whose pid
    // this one has now: it goes.
    PQclear(PQexec(admin_, ("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str()));
    PGresult* r = PQexec(admin_, ("CREATE DATABASE " + name_ + " TEMPLATE template0").c_str());
    const bool created = PQresultStatus(r) == PGRES_COMMAND_OK;
    EXPECT_TRUE(created) << PQresultErrorMessage(r);
    PQclear(r);
    if (!created) {
      why_ = "no database";
      return;
    }
    conninfo_ = s.WithDatabase(name_);
    path_ = "pg:" + conninfo_;
    std::string error;
    EXPECT_EQ(rt::CreateTables("pg:" + conninfo_, s.user, s.password, &error),
              rt::TablesCreated::kCreated)
        << error;
    ConnectRaw();
  }

  void ConnectRaw() {
    pg_ = PgServer::Get().ConnectTo(conninfo_);
    EXPECT_EQ(PQstatus(pg_), CONNECTION_OK) << PQerrorMessage(pg_);
    PQclear(PQexec(pg_,
                   "SET DateStyle TO ISO; SET extra_float_digits TO 1; "
                   "SET client_min_messages TO warning; "
                   "SELECT set_config('search_path', current_setting('search_path') || "
                   "', kvsystem', false)"));
  }

  Backend backend_;
  TempDir dir_{"pelvaro-db"};
  std::string path_, why_;
  sqlite3* raw_ = nullptr;
  // PostgreSQL: the database of this test, the raw connection to it and the
  // connection that created it and drops it.
  std::string name_, conninfo_;
  PGconn* pg_ = nullptr;
  PGconn* admin_ = nullptr;
};

// The SQLite database of the tests that are about SQLite itself.
class SqliteFile : public Db {
 public:
  SqliteFile() : Db(Backend::kSqlite) {}
};

}  // namespace pelvaro::support

// Skips the test when its database is not there (no PostgreSQL server).
#define TESTDB_SKIP_UNLESS_AVAILABLE(db) \
  if (!(db).available()) GTEST_SKIP() << (db).why()
