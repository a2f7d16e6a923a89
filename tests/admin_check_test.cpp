// pelvaro-admin check on a real site: the demonstration plant passes every
// check; each way of breaking the site fails exactly its check, named with
// its fix, and the exit status says so.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/AdminSite.h"
#include "tests/DbFixture.h"
#include "tests/support/Site.h"

namespace pelvaro {

namespace {

namespace fs = std::filesystem;
using namespace adminsite;

// The lines of the output that report a failed check.
std::vector<std::string> FailLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while ((pos = out.find("FAIL  ", pos)) != std::string::npos) {
    const std::size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

TEST(AdminCheckTest, TheDemonstrationPlantPassesEveryCheck) {
  Site site;
  Result r = site.Check();
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(FailLines(r.out).empty()) << r.out;
  for (const char* check : {"working directory", "configuration file", "configuration entries",
                            "log folder", "database connects", "tables", "works calendar",
                            "parameter row", "shift models", "message index"})
    EXPECT_NE(r.out.find(std::string("ok    ") + check), std::string::npos) << check << "\n" << r.out;
  EXPECT_NE(r.out.find("all checks passed"), std::string::npos);
}

TEST(AdminCheckTest, EachBrokenPartFailsItsCheckWithItsFix) {
  struct Case {
    const char* what;
    std::function<void(const Site&)> breakIt;
    const char* check;   // the failing check
    const char* detail;  // in its line
    const char* fix;     // in its fix line
  } cases[] = {
      {"no configuration file", [](const Site& s) { fs::remove(s.Ini()); },
       "configuration file", "not found at ../../../../files/korvane.ini", "config write"},
      {"NAME=value lines",
       [](const Site& s) { WriteText(s.Ini(), "LOGIN=pelvaro\nPASS=demo\nNET8=../../../../plant.db\n"); },
       "configuration entries", "NAME=value", "config write"},
      {"values in clear",
       [](const Site& s) { WriteText(s.Ini(), ";DB;\n1;LOGIN;pelvaro\n;DB;\n2;PASS;demo\n;DB;\n3;NET8;x.db\n"); },
       "configuration entries", "not enciphered (values are groups of five digits): LOGIN PASS NET8",
       "config write"},
      {"database file missing",
       [](const Site& s) { WriteText(s.Ini(), ConfigText("pelvaro", "demo", "../../../../nothing.db")); },
       "database connects", "status -20014: no database file ../../../../nothing.db",
       "relative to the working"},
      {"no tables",
       [](const Site& s) {
         Sql(s.Root() + "/empty.db", "CREATE TABLE other (x)");
         WriteText(s.Ini(), ConfigText("pelvaro", "demo", "../../../../empty.db"));
       },
       "tables", "missing: Kvn531Apl, KvSystem.Kvn133Bak", "init-db ../../../../empty.db"},
      {"log folder is a file",
       [](const Site& s) {
         fs::remove_all(s.WorkDir() + "/Msg");
         WriteText(s.WorkDir() + "/Msg", "x");
       },
       "log folder", "Msg is not a folder", "move it away"},
      {"calendar ends in three days",
       [](const Site& s) {
         Sql(s.Db(), "DELETE FROM Kvn133Bak WHERE BakDtm > date('now','localtime','+3 days')");
       },
       "works calendar", "no day in KvSystem.Kvn133Bak for", "Kein Folgetag"},
      {"no parameter row", [](const Site& s) { Sql(s.Db(), "DELETE FROM Kvn591Nzp"); },
       "parameter row", "no row of kind 4 valid today", "INSERT INTO Kvn591Nzp"},
      {"two parameter rows",
       [](const Site& s) {
         Sql(s.Db(), "INSERT INTO Kvn591Nzp (NzpAkz,NzpGvn,NzpGbi) VALUES (4,'2001-01-01','2199-01-01')");
       },
       "parameter row", "more than one row", "not overlap"},
      {"workplace without a shift model",
       [](const Site& s) {
         Sql(s.Db(), "INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES ('0000009999','G9')");
       },
       "shift models", "1 of 4 workplaces have no shift", "Kvn532Aem"},
      {"database of an earlier version", [](const Site& s) { Sql(s.Db(), "DROP INDEX Kvn560Mel_Stamp"); },
       "message index", "Kvn560Mel_Stamp missing", "CREATE INDEX Kvn560Mel_Stamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    c.breakIt(site);
    Result r = site.Check();
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    const auto fails = FailLines(r.out);
    ASSERT_EQ(fails.size(), 1u) << r.out;
    EXPECT_EQ(fails[0].substr(6, std::string(c.check).size()), c.check) << fails[0];
    EXPECT_NE(fails[0].find(c.detail), std::string::npos) << r.out;
    const std::size_t fixAt = r.out.find("fix: ", r.out.find(fails[0]));
    ASSERT_NE(fixAt, std::string::npos) << r.out;
    const std::string fix = r.out.substr(fixAt, r.out.find('\n', fixAt) - fixAt);
    EXPECT_NE(fix.find(c.fix), std::string::npos) << fix;
    EXPECT_NE(r.out.find("1 check failed"), std::string::npos) << r.out;
  }
}

// The checks that follow a failed one are reported as not checked, so the
// exit status still fails.
TEST(AdminCheckTest, ChecksAfterAFailedConnectAreNotCheckedAndTheWorkdirMustExist) {
  Site site;
  WriteText(site.Ini(), ConfigText("pelvaro", "demo", "../../../../nothing.db"));
  Result r = site.Check();
  EXPECT_EQ(r.exitStatus, 1);
  for (const char* check : {"tables", "works calendar", "parameter row", "shift models"})
    EXPECT_NE(r.out.find(std::string("--    ") + check), std::string::npos) << r.out;

  Result none = Admin({"check", "--workdir", "/nonexistent/run"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_NE(none.out.find("FAIL  working directory"), std::string::npos) << none.out;
}

// On PostgreSQL: the plant in a database of the test server passes; a
// refused login fails the connect with the server's own words.
TEST(AdminCheckPgTest, PassesOnPostgresAndShowsTheServersWordsForARefusedLogin) {
  testdb::Db db(testdb::Backend::kPostgres);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  const std::string service = db.dir() + "/pg_service.conf";
  WriteText(service, pelvaro::test::PgService("pelvaro_check", db.path().substr(3)));
  const testdb::PgServer& s = testdb::PgServer::Get();
  const std::string env = "PGSERVICEFILE=" + service;
  const pelvaro::test::SiteLayout plant(db.dir() + "/plant");
  Result demo = Admin({"demo", plant.root(), "--workplaces", "2", "--groups", "1", "--days", "2",
                       "--positions", "1", "--messages", "4", "--db", "pg:service=pelvaro_check"},
                      "", {env, "PGUSER=" + s.user, "PGPASSWORD=" + s.password});
  ASSERT_EQ(demo.exitStatus, 0) << demo.err;
  const std::string run = plant.WorkDir();
  Result ok = Admin({"check", "--workdir", run}, "/", {env}, {"PGUSER", "PGPASSWORD"});
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_NE(ok.out.find("ok    message index"), std::string::npos) << ok.out;

  // A database of an earlier version: the message index missing.
  db.Exec("DROP INDEX Kvn560Mel_Stamp");
  Result old = Admin({"check", "--workdir", run}, "/", {env}, {"PGUSER", "PGPASSWORD"});
  EXPECT_EQ(old.exitStatus, 1) << old.out;
  EXPECT_NE(old.out.find("FAIL  message index"), std::string::npos) << old.out;

  WriteText(plant.ConfigPath(), ConfigText(s.user, "wrong", "pg:service=pelvaro_check"));
  Result refused = Admin({"check", "--workdir", run}, "/", {env}, {"PGUSER", "PGPASSWORD"});
  EXPECT_EQ(refused.exitStatus, 1);
  const auto fails = FailLines(refused.out);
  ASSERT_EQ(fails.size(), 1u) << refused.out;
  EXPECT_NE(fails[0].find("database connects"), std::string::npos) << fails[0];
  EXPECT_NE(fails[0].find("status -1017"), std::string::npos) << fails[0];
  EXPECT_NE(fails[0].find("password authentication failed"), std::string::npos) << fails[0];
  EXPECT_NE(refused.out.find("check LOGIN and PASS"), std::string::npos) << refused.out;
}

}  // namespace

}  // namespace pelvaro
