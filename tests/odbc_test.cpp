// The ODBC backend's own parts: its status codes, refused connects with the
// driver manager's words (the password never among them), a database that is
// neither Oracle nor PostgreSQL, and pelvaro-admin init-db and check through
// ODBC. The suites that run on every backend run on it too (cases ".../odbc").
#include <gtest/gtest.h>
#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/rt/odbc/OdbcBackend.h"
#include "db/rt/Runtime.h"
#include "tests/support/AdminSite.h"
#include "tests/support/DbFixture.h"

namespace pelvaro {

namespace {

using support::Admin;
using support::ConfigText;
using support::Result;
using support::WriteText;

TEST(OdbcStatus, OracleNativeNumbersAndOtherDatabasesSqlstates) {
  struct Case {
    bool oracle;
    const char* state;
    long native;
    int status;
  } cases[] = {
      {true, "23000", 1, rt::kUniqueViolation},    // ORA-00001
      {true, "23000", 1400, rt::kNotNull},         // ORA-01400
      {true, "HY000", 54, rt::kResourceBusy},      // ORA-00054
      {true, "08S01", 3113, rt::kConnectionLost},  // ORA-03113
      {true, "HY000", 12899, rt::kValueTooLarge},  // ORA-12899
      {true, "42S02", 942, rt::kNoSuchTable},      // ORA-00942
      {true, "HYT00", 1013, rt::kResourceBusy},    // a write's lock wait ran out
      {true, "HY010", 0, rt::kOtherError - 99},    // the driver manager's own
      {false, "23505", 1, rt::kUniqueViolation},   // PostgreSQL: its SQLSTATE counts
      {false, "55P03", 7, rt::kResourceBusy},     {false, "57014", 7, rt::kResourceBusy},
      {false, "42P01", 7, rt::kNoSuchTable},      {false, "08S01", 7, rt::kConnectionLost},
      {false, "08003", 0, rt::kNotConnected},     {false, "22012", 7, rt::kOtherError - 22},
      {false, "HY000", 7, rt::kOtherError - 99},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rt::OdbcStatus(c.oracle, c.state, c.native), c.status)
        << c.oracle << " " << c.state << " " << c.native;
}

TEST(OdbcStatus, ConnectFailuresBySqlstateAndTheDriversWords) {
  struct Case {
    const char* state;
    const char* words;
    int status;
  } cases[] = {
      {"28000", "", rt::kLoginRefused},
      {"IM002", "[unixODBC][Driver Manager]Data source name not found", rt::kConnectStringTooLong},
      {"01000", "[unixODBC][Driver Manager]Can't open lib 'x' : file not found",
       rt::kConnectStringTooLong},
      {"HYT00", "", rt::kConnectTimeout},
      {"08001", "connection to server on socket \"/x/.s.PGSQL.5432\" failed: No such file",
       rt::kNoListener},
      {"08001", "failed: FATAL:  password authentication failed for user \"u\"", rt::kLoginRefused},
      {"08001", "failed: FATAL:  database \"x\" does not exist", rt::kNoSuchService},
      {"08001", "FATAL:  sorry, too many clients already", rt::kMaxSessions},
      {"08001", "FATAL:  the database system is starting up", rt::kStartingUp},
      // An Oracle driver names the ORA number.
      {"28000", "[Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied",
       rt::kLoginRefused},
      {"08004", "[Oracle][ODBC][Ora]ORA-12541: TNS:no listener", rt::kNoListener},
      {"08004", "[Oracle][ODBC][Ora]ORA-12514: TNS:listener does not currently know of service",
       rt::kNoSuchService},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rt::OdbcConnectStatus(c.state, c.words), c.status) << c.state << " " << c.words;
}

// Refused connects on the real driver manager and driver: the status for the
// log, the words for the operator, never the password.
TEST(OdbcConnect, RefusalsAnswerTheirCodesWithTheDriversWordsAndNoPassword) {
  support::Db db(support::Backend::kOdbc);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  const support::PgServer& s = support::PgServer::Get();
  const std::string good = db.OdbcConnection();
  const std::string secret = "Geheim;{pass}word";
  struct Case {
    const char* what;
    std::string conn, user, password;
    int status;
    const char* words;
  } cases[] = {
      {"wrong password", good, s.user, secret, rt::kLoginRefused, "password authentication failed"},
      {"no such data source", "DSN=pelvaro_nowhere", s.user, secret, rt::kConnectStringTooLong,
       "Data source name not found"},
      {"no such driver", "Driver=/nonexistent/libdriver.so;Database=x", s.user, secret,
       rt::kConnectStringTooLong, "Can't open lib"},
      {"no server there",
       std::string("Driver=") + support::OdbcDriver::kName +
           ";Servername=/tmp/pelvaro-stopped;Database=x",
       s.user, secret, rt::kNoListener, "/tmp/pelvaro-stopped"},
      {"no such database", good + "Database=pelvaro_none;", s.user, s.password, rt::kNoSuchService,
       "pelvaro_none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<rt::Backend> b;
    std::string words;
    EXPECT_EQ(rt::OpenOdbcBackend(c.conn, c.user, c.password, &b, &words), c.status);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(words.find(c.words), std::string::npos) << words;
    EXPECT_EQ(words.find(secret), std::string::npos) << words;
    EXPECT_EQ(words.find("pass}"), std::string::npos) << words;
  }
  // A data source alone: the credentials of the configuration file reach the
  // server as they are, also with characters that would end an attribute of
  // a connection string (the server names the user it was given).
  {
    const std::string dsn = db.dir() + "/odbc.ini";
    WriteText(dsn, db.OdbcDsnSection("pelvaro_odbc"));
    ::setenv("ODBCINI", dsn.c_str(), 1);
    std::unique_ptr<rt::Backend> b;
    std::string words;
    EXPECT_EQ(rt::OpenOdbcBackend("DSN=pelvaro_odbc", s.user, s.password, &b, &words), rt::kOk)
        << words;
    EXPECT_EQ(rt::OpenOdbcBackend("DSN=pelvaro_odbc;", "pv;x}y{z= w", secret, &b, &words),
              rt::kLoginRefused);
    EXPECT_NE(words.find("for user \"pv;x}y{z= w\""), std::string::npos) << words;
    EXPECT_EQ(words.find(secret), std::string::npos) << words;
    ::unsetenv("ODBCINI");
  }
  // The connect string of a run: "user/password@odbc:...".
  EXPECT_EQ(rt::Connect(s.user + "/" + secret + "@odbc:DSN=pelvaro_nowhere"),
            rt::kConnectStringTooLong);
  EXPECT_FALSE(rt::Connected());
}

// A data source whose database is neither Oracle nor PostgreSQL (SQLite's
// ODBC driver, where it is installed) is a failed connect with its own code.
TEST(OdbcConnect, ADatabaseNeitherOracleNorPostgresIsRefused) {
  glob_t g{};
  std::string library;
  if (::glob("/usr/lib/*/odbc/libsqlite3odbc.so", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
    library = g.gl_pathv[0];
  globfree(&g);
  if (library.empty())
    GTEST_SKIP() << "no SQLite ODBC driver (libsqliteodbc) to stand for another database";
  support::SqliteFile file;
  std::unique_ptr<rt::Backend> b;
  std::string words;
  EXPECT_EQ(
      rt::OpenOdbcBackend("Driver=" + library + ";Database=" + file.path(), "", "", &b, &words),
      rt::kUnsupportedDbms);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(words.find("SQLite"), std::string::npos) << words;
  EXPECT_NE(words.find("Oracle or PostgreSQL"), std::string::npos) << words;
}

// pelvaro-admin init-db through ODBC on PostgreSQL: the tables in an empty
// database, refused when they exist; a data source it cannot reach shows the
// driver manager's words.
TEST(OdbcAdmin, InitDbCreatesThePostgresTablesThroughOdbcAndRefusesExistingOnes) {
  support::Db db(support::Backend::kOdbc);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  const support::PgServer& s = support::PgServer::Get();
  // An empty database beside the test's.
  const std::string bare = "pv_odbc_bare_" + std::to_string(::getpid());
  PGconn* admin = s.ConnectTo(s.conninfo);
  PQclear(PQexec(admin, ("CREATE DATABASE " + bare + " TEMPLATE template0").c_str()));
  std::string conn = db.OdbcConnection();
  conn.replace(conn.find("Database="),
               conn.find(';', conn.find("Database=")) - conn.find("Database="), "Database=" + bare);
  auto initDb = [&](const std::string& net) {
    return Admin({"init-db", net}, db.dir(), {"PGUSER=" + s.user, "PGPASSWORD=" + s.password},
                 {"KORVANE_INI"});
  };

  Result made = initDb("odbc:" + conn);
  EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
  EXPECT_NE(made.out.find("created the tables"), std::string::npos) << made.out;
  PGconn* check = s.ConnectTo(s.WithDatabase(bare));
  PGresult* r = PQexec(check,
                       "SELECT count(*) FROM pg_tables WHERE schemaname NOT IN "
                       "('pg_catalog','information_schema')");
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "12");
  PQclear(r);
  PQfinish(check);

  Result again = initDb("odbc:" + conn);
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_NE(again.err.find("tables exist already"), std::string::npos) << again.err;

  Result none = initDb("odbc:DSN=pelvaro_nowhere");
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_NE(none.err.find("Data source name not found"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("-12154"), std::string::npos) << none.err;
  PQclear(PQexec(admin, ("DROP DATABASE " + bare + " WITH (FORCE)").c_str()));
  PQfinish(admin);
}

// pelvaro-admin check on a site whose NET8 is an ODBC data source: it
// passes; a data source the driver manager does not know, or a refused
// login, fails the connect check with the driver manager's or the server's
// words, and never shows the password.
TEST(OdbcAdmin, CheckPassesThroughOdbcAndShowsTheDriverManagersWords) {
  support::Db db(support::Backend::kOdbc);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  const support::PgServer& s = support::PgServer::Get();
  const std::string service = db.dir() + "/pg_service.conf";
  WriteText(service, support::PgService("pelvaro_check", db.path().substr(3)));
  const std::string dsn = db.dir() + "/odbc.ini";
  WriteText(dsn, db.OdbcDsnSection("pelvaro_check"));
  // The demo plant into the database (it has the tables already, no rows).
  const std::string root = db.dir() + "/plant";
  Result demo =
      Admin({"demo", root, "--workplaces", "2", "--groups", "1", "--days", "2", "--positions", "1",
             "--messages", "4", "--db", "pg:service=pelvaro_check"},
            "", {"PGSERVICEFILE=" + service, "PGUSER=" + s.user, "PGPASSWORD=" + s.password});
  ASSERT_EQ(demo.exitStatus, 0) << demo.err;
  // As a site keeps it (and check asks): readable by its owner only.
  std::filesystem::permissions(root + "/files/korvane.ini", std::filesystem::perms(0600));
  const std::string run = root + "/site/bin/batch/run";
  auto check = [&]() {
    return Admin({"check", "--workdir", run}, "/", {"ODBCINI=" + dsn}, {"PGUSER", "PGPASSWORD"});
  };

  WriteText(root + "/files/korvane.ini", ConfigText(s.user, s.password, "odbc:DSN=pelvaro_check"));
  Result ok = check();
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_NE(ok.out.find("ok    database connects      odbc:DSN=pelvaro_check"), std::string::npos)
      << ok.out;

  struct Case {
    const char* net;
    const char* password;
    const char* status;
    const char* words;
  } cases[] = {
      {"odbc:DSN=pelvaro_nowhere", "Geheim-42", "status -12154", "Data source name not found"},
      {"odbc:DSN=pelvaro_check", "Geheim-42", "status -1017", "password authentication failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net);
    WriteText(root + "/files/korvane.ini", ConfigText(s.user, c.password, c.net));
    Result r = check();
    EXPECT_EQ(r.exitStatus, 1);
    std::vector<std::string> fails;
    for (std::size_t at = r.out.find("FAIL  "); at != std::string::npos;
         at = r.out.find("FAIL  ", at + 1))
      fails.push_back(r.out.substr(at, r.out.find('\n', at) - at));
    ASSERT_EQ(fails.size(), 1u) << r.out;
    EXPECT_NE(fails[0].find("database connects"), std::string::npos) << fails[0];
    EXPECT_NE(fails[0].find(c.status), std::string::npos) << fails[0];
    EXPECT_NE(fails[0].find(c.words), std::string::npos) << fails[0];
    EXPECT_EQ(r.out.find(c.password), std::string::npos) << r.out;
  }
}

}  // namespace

}  // namespace pelvaro
