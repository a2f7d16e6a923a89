// pelvaro-admin check on a real site: the demonstration plant passes every
// check; each way of breaking the site fails exactly its check, named with
// its fix (or warns, for data that are legal but likely wrong), and the exit
// status says so. Files are judged for the user the runs run as, also when
// root runs the check.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/AdminSite.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Site.h"

namespace pelvaro {

namespace {

namespace fs = std::filesystem;
using support::Admin;
using support::AdminDemoSite;
using support::ConfigText;
using support::kAdmin;
using support::kBatch;
using support::Result;
using support::RunTool;
using support::Sql;
using support::WriteText;

// The user the runs run as in the tests that need another user than root,
// and how a program runs as that user.
constexpr const char* kRunUser = "nobody";
// 65534 is the uid and gid used for the user named by kRunUser. The expected messages name that
// user.
constexpr uid_t kRunUid = 65534;
// Put in front of a command line to run it with real and effective uid and gid 65534 and with no
// supplementary groups.
const std::vector<std::string> kAsRunUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};

// The lines of the output that report a finding of that kind ("FAIL",
// "WARN").
std::vector<std::string> Lines(const std::string& out, const std::string& kind = "FAIL") {
  // Collects each occurrence of the kind followed by two spaces, up to the next newline. On a last
  // line without a newline, end is npos, so substr takes the rest, and the next find from npos
  // ends the loop.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while ((pos = out.find(kind + "  ", pos)) != std::string::npos) {
    const std::size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}
std::vector<std::string> FailLines(const std::string& out) { return Lines(out, "FAIL"); }

// The fix printed under a finding's line.
std::string FixOf(const std::string& out, const std::string& line) {
  // Returns the fix line, with its leading spaces and "fix: " label, only if it starts on the line
  // directly after the finding. A fix further down belongs to another finding, so in that case,
  // and when the finding is absent, the result is "".
  const std::size_t at = out.find(line);
  if (at == std::string::npos) return "";
  const std::size_t fix = out.find("\n      fix: ", at);
  if (fix == std::string::npos || fix != out.find('\n', at)) return "";
  return out.substr(fix + 1, out.find('\n', fix + 1) - fix - 1);
}

// A day from today as 'YYYY-MM-DD', as SQLite and PostgreSQL take it.
std::string Day(int n) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // mktime folds an overflowing day into the next month, so Day(1) on 31 January gives the first
  // of February. The hour is pinned at noon before that.
  tm.tm_mday += n;
  tm.tm_hour = 12;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Gives every file and folder below `root`, and `root`, to the user of the
// runs, and lets that user enter the scratch folder that holds `root` (made
// 0700).
void HandToRunUser(const std::string& root, uid_t uid = kRunUid) {
  // Changes the owner of every entry below root to uid, user and group alike. The same function
  // hands the site back later, when called with the test's own uid.
  for (const auto& e : fs::recursive_directory_iterator(root))
    ASSERT_EQ(::chown(e.path().c_str(), uid, uid), 0) << e.path();
  ASSERT_EQ(::chown(root.c_str(), uid, uid), 0);
  // Adds execute for others on the parent folder, so that the user of the runs can pass through it
  // to root.
  fs::permissions(fs::path(root).parent_path(), fs::perms::others_exec, fs::perm_options::add);
}

// The demonstration site must come out clean: exit 0, no FAIL or WARN line, and each of the
// fifteen checks on an "ok    " line. That prefix is padded to the same six columns as "FAIL  ".
TEST(AdminCheckTest, TheDemonstrationPlantPassesEveryCheck) {
  AdminDemoSite site;
  Result r = site.Check();
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_TRUE(FailLines(r.out).empty()) << r.out;
  EXPECT_TRUE(Lines(r.out, "WARN").empty()) << r.out;
  for (const char* check :
       {"user of the runs", "working directory", "configuration file", "configuration entries",
        "log folder", "database files", "database connects", "tables", "database writes",
        "works calendar", "parameter row", "shift models", "shifts", "breaks", "message index"})
    EXPECT_NE(r.out.find(std::string("ok    ") + check), std::string::npos) << check << "\n"
                                                                            << r.out;
  EXPECT_NE(r.out.find("all checks passed\n"), std::string::npos);
}

// Each case breaks one part of a fresh site and expects exactly that check to fail, with its
// detail and its fix.
TEST(AdminCheckTest, EachBrokenPartFailsItsCheckWithItsFix) {
  struct Case {
    const char* what;
    std::function<void(const AdminDemoSite&)> breakIt;
    const char* check;   // the failing check
    const char* detail;  // in its line
    const char* fix;     // in its fix line
  } cases[] = {
      {"no configuration file", [](const AdminDemoSite& s) { fs::remove(s.Ini()); },
       "configuration file", "not found at ../../../../files/korvane.ini", "config write"},
      {"NAME=value lines",
       [](const AdminDemoSite& s) {
         // Plain NAME=value lines, which the check rejects as a format.
         WriteText(s.Ini(), "LOGIN=pelvaro\nPASS=demo\nNET8=../../../../plant.db\n");
       },
       "configuration entries", "NAME=value", "config write"},
      {"values in clear",
       [](const AdminDemoSite& s) {
         // The sectioned form, but with the values left readable. The expected detail says the
         // check wants each value as groups of five digits.
         WriteText(s.Ini(), ";DB;\n1;LOGIN;pelvaro\n;DB;\n2;PASS;demo\n;DB;\n3;NET8;x.db\n");
       },
       "configuration entries",
       "not enciphered (values are groups of five digits): LOGIN PASS NET8", "config write"},
      {"database file missing",
       [](const AdminDemoSite& s) {
         WriteText(s.Ini(), ConfigText("pelvaro", "demo", "../../../../nothing.db"));
       },
       "database connects", "status -20014: no database file ../../../../nothing.db",
       "relative to the working"},
      {"no tables",
       [](const AdminDemoSite& s) {
         // A database that exists but holds only an unrelated table. The connect passes and the
         // tables check fails.
         Sql(s.Root() + "/empty.db", "CREATE TABLE other (x)");
         WriteText(s.Ini(), ConfigText("pelvaro", "demo", "../../../../empty.db"));
       },
       "tables", "missing: Kvn531Apl, KvSystem.Kvn133Bak", "init-db ../../../../empty.db"},
      {"log folder is a file",
       [](const AdminDemoSite& s) {
         // Replaces the Msg folder with a plain file of the same name.
         fs::remove_all(s.WorkDir() + "/Msg");
         WriteText(s.WorkDir() + "/Msg", "x");
       },
       "log folder", "Msg is not a folder", "move it away"},
      {"calendar ends in three days",
       [](const AdminDemoSite& s) {
         // Removes the calendar days that lie more than three days ahead.
         Sql(s.Db(), "DELETE FROM Kvn133Bak WHERE BakDtm > date('now','localtime','+3 days')");
       },
       "works calendar", "no day in KvSystem.Kvn133Bak for", "Kein Folgetag"},
      {"no parameter row", [](const AdminDemoSite& s) { Sql(s.Db(), "DELETE FROM Kvn591Nzp"); },
       "parameter row", "no row of kind 4 valid today", "INSERT INTO Kvn591Nzp"},
      {"two parameter rows",
       [](const AdminDemoSite& s) {
         // A second kind-4 parameter row, valid over a wide range, overlaps the demo's own row.
         Sql(s.Db(),
             "INSERT INTO Kvn591Nzp (NzpAkz,NzpGvn,NzpGbi) VALUES (4,'2001-01-01','2199-01-01')");
       },
       "parameter row", "more than one row", "not overlap"},
      {"workplace without a shift model",
       [](const AdminDemoSite& s) {
         // Adds a workplace in group G9, for which no shift-model assignment exists.
         Sql(s.Db(), "INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES ('0000009999','G9')");
       },
       "shift models",
       "group G9 (AemKng 1; 1 workplace: 0000009999): no shift-model assignment valid on",
       "Kvn532Aem"},
      {"database of an earlier version",
       [](const AdminDemoSite& s) { Sql(s.Db(), "DROP INDEX Kvn560Mel_Stamp"); }, "message index",
       "Kvn560Mel_Stamp missing", "CREATE INDEX Kvn560Mel_Stamp"},
  };
  // A fresh site for each case, so that the breakage of one case never reaches the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdminDemoSite site;
    c.breakIt(site);
    Result r = site.Check();
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    const auto fails = FailLines(r.out);
    ASSERT_EQ(fails.size(), 1u) << r.out;
    // Characters 0 to 5 are "FAIL  ", so the check name begins at column 6.
    EXPECT_EQ(fails[0].substr(6, std::string(c.check).size()), c.check) << fails[0];
    EXPECT_NE(fails[0].find(c.detail), std::string::npos) << r.out;
    EXPECT_NE(FixOf(r.out, fails[0]).find(c.fix), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 check failed"), std::string::npos) << r.out;
  }
}

// The checks that follow a failed one are reported as not checked, so the
// exit status still fails.
TEST(AdminCheckTest, ChecksAfterAFailedConnectAreNotCheckedAndTheWorkdirMustExist) {
  AdminDemoSite site;
  WriteText(site.Ini(), ConfigText("pelvaro", "demo", "../../../../nothing.db"));
  Result r = site.Check();
  // After a failed connect, the database checks are printed with "--    " (not checked) rather
  // than dropped, and the exit status is 1.
  EXPECT_EQ(r.exitStatus, 1);
  for (const char* check : {"tables", "database writes", "works calendar", "parameter row",
                            "shift models", "shifts", "breaks"})
    EXPECT_NE(r.out.find(std::string("--    ") + check), std::string::npos) << r.out;

  // A missing working folder and an unknown --user each fail on their own line.
  Result none = Admin({"check", "--workdir", "/nonexistent/run"});
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_NE(none.out.find("FAIL  working directory"), std::string::npos) << none.out;
  Result nobody = Admin({"check", "--workdir", site.WorkDir(), "--user", "no-such-user-here"});
  EXPECT_EQ(nobody.exitStatus, 1);
  EXPECT_NE(nobody.out.find("FAIL  user of the runs       no user no-such-user-here"),
            std::string::npos)
      << nobody.out;
}

// The configuration file holds the password: readable by its owner only,
// and that owner the user of the runs.
TEST(AdminCheckTest, AConfigurationFileOthersMayReadOrOwnedByAnotherUserFails) {
  // detail "" marks the one case that must pass. 0644 lets others read, 0620 lets the group write,
  // and 0604 lets others read without group access.
  struct Case {
    const char* what;
    fs::perms mode;
    bool siteOfRunUser;    // the site handed to the user of the runs, checked with --user
    bool configOfRunUser;  // the configuration file that user's
    const char* detail;    // "" for a pass
    const char* fix;
    bool needsRoot;
  } cases[] = {
      {"0644", fs::perms(0644), false, false,
       "can be read or written by others than its owner (mode 0644", "chmod 600 ", false},
      {"0620", fs::perms(0620), false, false,
       "can be read or written by others than its owner (mode 0620", "chmod 600 ", false},
      {"0604", fs::perms(0604), false, false, "(mode 0604", "chmod 600 ", false},
      {"0600, another owner", fs::perms(0600), false, true, "belongs to nobody, not to root",
       "chown root ", true},
      {"0600, not readable by the runs' user", fs::perms(0600), true, false,
       "cannot be read by nobody", "chown nobody ", true},
      {"0600, the runs' user's own", fs::perms(0600), true, true, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases that must change the owner to another user are skipped one by one with a note. The
    // other cases still run for a user who is not root.
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("skipped: %s needs root to hand the file to another user\n", c.what);
      continue;
    }
    AdminDemoSite site;
    if (c.siteOfRunUser) HandToRunUser(site.Root());
    // The configuration file goes either to the user of the runs or to the test's own uid and gid.
    ASSERT_EQ(::chown(site.Ini().c_str(), c.configOfRunUser ? kRunUid : ::geteuid(),
                      c.configOfRunUser ? kRunUid : ::getegid()),
              0);
    fs::permissions(site.Ini(), c.mode);
    std::vector<std::string> args = {"check", "--workdir", site.WorkDir()};
    // With --user, the check judges the files for nobody instead of for the user who runs it.
    if (c.siteOfRunUser) args.insert(args.end(), {"--user", kRunUser});
    Result r = Admin(args, "/", {}, {"KORVANE_INI"});
    const auto fails = FailLines(r.out);
    if (std::string(c.detail).empty()) {
      EXPECT_EQ(r.exitStatus, 0) << r.out;
      continue;
    }
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    ASSERT_EQ(fails.size(), 1u) << r.out;
    EXPECT_NE(fails[0].find("FAIL  configuration file"), std::string::npos) << fails[0];
    EXPECT_NE(fails[0].find(c.detail), std::string::npos) << fails[0];
    // The fix must name the command followed by the file's canonical path, with symbolic links
    // resolved.
    EXPECT_NE(FixOf(r.out, fails[0]).find(c.fix + fs::canonical(site.Ini()).string()),
              std::string::npos)
        << r.out;
  }
}

// A SQLite database a run cannot write: the file, its folder, a -shm file
// left read-only. Judged for the user of the runs: as that user, and as
// root for that user (root could write them all). The check leaves no file
// behind that was not there.
TEST(AdminCheckTest, DatabaseFilesTheRunsUserCannotWriteFailForThatUser) {
  struct Case {
    const char* what;
    std::function<void(const AdminDemoSite&)> breakIt;
    // file is text that must appear in the FAIL line.
    const char* file;  // named in the line, in the site's root
  } cases[] = {
      {"database file 0444",
       [](const AdminDemoSite& s) { fs::permissions(s.Db(), fs::perms(0444)); },
       "plant.db cannot be written by nobody (mode 0444, owner nobody"},
      {"folder 0555", [](const AdminDemoSite& s) { fs::permissions(s.Root(), fs::perms(0555)); },
       " cannot be written by nobody (mode 0555, owner nobody"},
      {"-shm 0444",
       [](const AdminDemoSite& s) {
         // An empty -shm file beside the database, owned by nobody but read-only.
         WriteText(s.Db() + "-shm", "");
         ASSERT_EQ(::chown((s.Db() + "-shm").c_str(), kRunUid, kRunUid), 0);
         fs::permissions(s.Db() + "-shm", fs::perms(0444));
       },
       "plant.db-shm cannot be written by nobody (mode 0444, owner nobody"},
  };
  // Root is needed to hand the site to nobody, so the whole test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the site to another user";
  for (const Case& c : cases) {
    // Each case runs twice: once as root checking for --user nobody, and once with the tool itself
    // run as nobody through setpriv.
    for (bool asRoot : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (asRoot ? ", root for nobody" : ", as nobody"));
      AdminDemoSite site;
      HandToRunUser(site.Root());
      c.breakIt(site);
      std::vector<std::string> files;
      // The file list before the check, compared at the end: the check may neither leave files
      // behind nor take any away.
      for (const auto& e : fs::recursive_directory_iterator(site.Root())) files.push_back(e.path());
      std::vector<std::string> args = {kAdmin, "check", "--workdir", site.WorkDir()};
      if (asRoot) {
        args.insert(args.end(), {"--user", kRunUser});
      } else {
        // setpriv and its options go in front, so kAdmin becomes the program that setpriv starts.
        args.insert(args.begin(), kAsRunUser.begin(), kAsRunUser.end());
      }
      Result r = RunTool(args, "/", {}, {"KORVANE_INI"});
      EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
      const auto fails = FailLines(r.out);
      ASSERT_FALSE(fails.empty()) << r.out;
      EXPECT_NE(fails[0].find("FAIL  database files"), std::string::npos) << r.out;
      EXPECT_NE(fails[0].find(c.file), std::string::npos) << r.out;
      EXPECT_NE(FixOf(r.out, fails[0]).find("chown nobody "), std::string::npos) << r.out;
      // Further failures are accepted only from the database writes check, which an unwritable
      // file may also trip.
      for (const std::string& f : fails)
        EXPECT_TRUE(f.find("database files") != std::string::npos ||
                    f.find("database writes") != std::string::npos)
            << r.out;
      // Restores 0755 on the root, undoing the folder case, before the listing is taken and
      // compared.
      fs::permissions(site.Root(), fs::perms(0755));
      std::vector<std::string> after;
      for (const auto& e : fs::recursive_directory_iterator(site.Root())) after.push_back(e.path());
      EXPECT_EQ(after, files) << "check left files behind or took them away";
    }
  }
}

// A demonstration plant on one backend, laid out as a site: SQLite in the
// site's root, PostgreSQL in a database of the test server named by a libpq
// service; SQL on it, and check in its working directory.
class CheckedPlant {
 public:
  // Builds a small demo plant of three workplaces in two groups over two days. If the backend is
  // not available it returns with layout_ left unset, so callers test available() first.
  explicit CheckedPlant(support::Backend backend) : db_(backend) {
    std::vector<std::string> args = {"--workplaces", "3", "--groups",   "2", "--days", "2",
                                     "--positions",  "1", "--messages", "4"};
    if (!db_.available()) return;
    if (db_.pg()) {
      const support::PgServer& s = support::PgServer::Get();
      // On PostgreSQL a service file names the test database, and the demo is written through that
      // service with the server's user and password in the environment.
      service_ = db_.dir() + "/pg_service.conf";
      WriteText(service_, support::PgService("pelvaro_check", db_.path().substr(3)));
      layout_ = support::SiteLayout(db_.dir() + "/plant");
      args.insert(args.begin(), {"demo", layout_.root(), "--db", "pg:service=pelvaro_check"});
      Result demo = Admin(
          args, "", {"PGSERVICEFILE=" + service_, "PGUSER=" + s.user, "PGPASSWORD=" + s.password});
      EXPECT_EQ(demo.exitStatus, 0) << demo.err;
    } else {
      layout_ = support::SiteLayout(db_.dir() + "/plant");
      args.insert(args.begin(), {"demo", layout_.root()});
      Result demo = Admin(args);
      EXPECT_EQ(demo.exitStatus, 0) << demo.err;
    }
    // As a site keeps it: readable by its owner only.
    fs::permissions(layout_.ConfigPath(), fs::perms(0600));
  }
  bool available() const { return db_.available(); }
  const std::string& why() const { return db_.why(); }
  bool pg() const { return db_.pg(); }

  // SQL goes to the PostgreSQL database through db_, or to the SQLite file plant.db in the site's
  // root.
  void Exec(const std::string& sql) {
    if (db_.pg())
      db_.Exec(sql);
    else
      Sql(layout_.InRoot("plant.db"), sql);
  }
  // A table as the SQL of this backend names it.
  std::string Table(const std::string& name) const {
    // SQLite has no KvSystem schema, so "KvSystem.Kvn133Bak" becomes "Kvn133Bak". Other names, and
    // every name on PostgreSQL, stay as given.
    return !db_.pg() && name.rfind("KvSystem.", 0) == 0 ? name.substr(9) : name;
  }
  support::Db& db() { return db_; }

  // more is appended after --workdir. On PostgreSQL the service file goes into the environment, so
  // the check reaches the same database as the demo.
  Result Check(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"check", "--workdir", layout_.WorkDir()};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<std::string> env;
    if (db_.pg()) env.push_back("PGSERVICEFILE=" + service_);
    return Admin(args, "/", env, {"PGUSER", "PGPASSWORD", "KORVANE_INI"});
  }
  const support::SiteLayout& layout() const { return layout_; }

 private:
  support::Db db_;
  std::string service_;
  support::SiteLayout layout_;
};

// Unlike the accounting tests, these tests run on exactly these two backends.
class AdminCheckPlantTest : public ::testing::TestWithParam<support::Backend> {};

INSTANTIATE_TEST_SUITE_P(Backends, AdminCheckPlantTest,
                         ::testing::Values(support::Backend::kSqlite, support::Backend::kPostgres),
                         support::BackendParamName());

// Each of the twelve tables renamed away in turn: exactly that one is
// reported missing.
TEST_P(AdminCheckPlantTest, EachTableRenamedAwayIsReportedMissing) {
  CheckedPlant plant(GetParam());
  if (!plant.available()) GTEST_SKIP() << plant.why();
  // A clean baseline first, so that any later failure comes only from the rename.
  ASSERT_EQ(plant.Check().exitStatus, 0);
  for (const char* table : rt::kTableNames) {
    SCOPED_TRACE(table);
    const std::string name = plant.Table(table);
    // The name after the schema dot. With no dot, find gives npos, npos + 1 wraps to 0, and the
    // whole name is kept.
    const std::string bare = name.substr(name.find('.') + 1);
    plant.Exec("ALTER TABLE " + name + " RENAME TO Away" + bare);
    Result r = plant.Check();
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    const auto fails = FailLines(r.out);
    ASSERT_EQ(fails.size(), 1u) << r.out;
    // The whole line must match exactly, with the check name padded to its column.
    EXPECT_EQ(fails[0], std::string("FAIL  tables                 missing: ") + table);
    EXPECT_NE(FixOf(r.out, fails[0]).find("/usr/share/pelvaro/schema/"), std::string::npos)
        << r.out;
    // Rebuilds the renamed table's name: "KvSystem.AwayX" on PostgreSQL, and just "AwayX" on
    // SQLite, where the prefix is empty. The table then goes back to its bare name.
    const std::string back = plant.Table(name.substr(0, name.find('.') + 1) + "Away" + bare);
    plant.Exec("ALTER TABLE " + back + " RENAME TO " + bare);
  }
  // Once every table is back, the site passes again.
  EXPECT_EQ(plant.Check().exitStatus, 0);
}

// Master data a run cannot use as meant fail their check, naming the row
// (or the group or workplace) and the fix; data that are legal but likely
// wrong warn, with exit status 0.
TEST_P(AdminCheckPlantTest, EachMasterDataFaultIsReportedWithItsRow) {
  struct Case {
    const char* what;
    std::string sql;
    bool sqliteOnly;
    const char* kind;  // "FAIL" or "WARN"
    const char* check;
    std::string detail;
    std::string fix;
    // lines is the number of findings of that kind the case expects, one unless stated. sqliteOnly
    // cases are left out on PostgreSQL.
    std::size_t lines = 1;  // of that kind
  } cases[] = {
      {"a break plan row without its end", "UPDATE Kvn536Pmz SET PmzGbi=NULL WHERE PmzPms='F1'",
       false, "FAIL", "breaks",
       "Kvn536Pmz row PmzPmo=3S-F PmzPms=F1 PmzGvo=2025-01-01: PmzGbi empty: the break is valid "
       "on no day",
       "set PmzGbi to the last day"},
      {"a break plan row naming no break", "UPDATE Kvn536Pmz SET PmzPms='X9' WHERE PmzPms='F1'",
       false, "FAIL", "breaks",
       "Kvn536Pmz row PmzPmo=3S-F PmzPms=X9 PmzGvo=2025-01-01: names break X9",
       "add the break to Kvn535Pms"},
      {"a shift begin stored as a text", "UPDATE Kvn533Emo SET EmoBeg='7:00' WHERE EmoEmo='TS'",
       true, "FAIL", "shifts",
       "Kvn533Emo row EmoEmo=TS EmoTtp=WT EmoBeg=7:00 ('Tag'): EmoBeg '7:00' is not in the "
       "stored form",
       "UPDATE Kvn533Emo SET EmoBeg=420 WHERE EmoEmo='TS' AND EmoTtp='WT' AND EmoBeg='7:00'"},
      {"a shift without its end", "UPDATE Kvn533Emo SET EmoEnd=NULL WHERE EmoEmo='TS'", false,
       "FAIL", "shifts",
       "Kvn533Emo row EmoEmo=TS EmoTtp=WT EmoBeg=420 ('Tag'): EmoEnd empty is not",
       "store the minutes of the day"},
      {"a break stored as a time text", "UPDATE Kvn535Pms SET PmsEnd=NULL WHERE PmsNum='T1'", false,
       "FAIL", "breaks", "Kvn535Pms row PmsNum=T1: PmsEnd empty is not in the stored form",
       "minutes"},
      {"the parameter row ends tomorrow", "UPDATE Kvn591Nzp SET NzpGbi='" + Day(1) + "'", false,
       "FAIL", "parameter row", "no row of kind 4 valid on " + Day(1) + " to " + Day(7), "NzpGbi"},
      {"the parameter row begins at 06:00", "UPDATE Kvn591Nzp SET NzpGvn='2025-01-01 06:00:00'",
       false, "FAIL", "parameter row",
       "Kvn591Nzp row NzpAkz=4 NzpGvn=2025-01-01 06:00:00 NzpGbi=", "midnight"},
      {"the group's assignment ends tomorrow",
       "UPDATE Kvn532Aem SET AemGbi='" + Day(1) + "' WHERE AemApg='G1' AND AemKng=1", false, "FAIL",
       "shift models",
       "group G1 (AemKng 1; 2 workplaces: 0000001001, 0000001002): no shift-model assignment "
       "valid on " +
           Day(2) + " to " + Day(7),
       "Kvn532Aem"},
      {"a workplace's own assignment ended",
       "UPDATE Kvn532Aem SET AemGbi='" + Day(-1) + "' WHERE AemKng=2", false, "FAIL",
       "shift models",
       "workplace 0000001003 (its own assignments, AemKng 2; its group's are not used while it "
       "has any): no shift-model assignment valid on " +
           Day(0) + " to " + Day(7),
       "Kvn532Aem"},
      {"a workplace whose group has no assignment",
       "INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES ('0000009999','G9')", false, "FAIL",
       "shift models",
       "group G9 (AemKng 1; 1 workplace: 0000009999): no shift-model assignment valid on " +
           Day(0) + " to " + Day(7),
       "Kvn532Aem"},
      {"the calendar lacks the days ahead",
       "DELETE FROM KvSystem.Kvn133Kal WHERE KalDtm > '" + Day(3) + "'", false, "FAIL",
       "shift models",
       "of the assignment valid on " + Day(4) + " to " + Day(7) + " lacks these days", "Kvn133Kal",
       2},  // both users of calendar K1: group G1 and workplace 0000001003
      {"a break outside every shift",
       "UPDATE Kvn535Pms SET PmsBeg=1200, PmsEnd=1230 WHERE PmsNum='T1'", false, "WARN", "breaks",
       "break T1 (20:00-20:30, plan TS-T) lies outside every shift of model TS on day type WT",
       "PmsBeg/PmsEnd"},
      {"two assignments of a group on the same days",
       "INSERT INTO Kvn532Aem (AemApg,AemKng,AemEmo,AemGvo,AemKal) VALUES ('G1',1,'TS','" +
           Day(-3) + "','K1')",
       false, "WARN", "shift models",
       "group G1 (AemKng 1; 2 workplaces: 0000001001, 0000001002): more than one shift-model "
       "assignment valid on " +
           Day(0) + " to " + Day(7),
       "AemGbi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // continue rather than a skip, so the remaining cases still run on PostgreSQL.
    if (c.sqliteOnly && GetParam() != support::Backend::kSqlite) continue;
    CheckedPlant plant(GetParam());
    if (!plant.available()) GTEST_SKIP() << plant.why();
    std::string sql = c.sql;
    if (!plant.pg())
      for (std::size_t at; (at = sql.find("KvSystem.")) != std::string::npos;) sql.erase(at, 9);
    plant.Exec(sql);
    Result r = plant.Check();
    const bool fail = std::string(c.kind) == "FAIL";
    // A FAIL case must exit 1 and a WARN case 0, and findings of the other kind must be absent.
    EXPECT_EQ(r.exitStatus, fail ? 1 : 0) << r.out;
    const auto found = Lines(r.out, c.kind);
    ASSERT_EQ(found.size(), c.lines) << r.out;
    EXPECT_EQ(Lines(r.out, fail ? "WARN" : "FAIL").size(), 0u) << r.out;
    EXPECT_EQ(found[0].substr(6, std::string(c.check).size()), c.check) << found[0];
    EXPECT_NE(found[0].find(c.detail), std::string::npos) << r.out;
    EXPECT_NE(FixOf(r.out, found[0]).find(c.fix), std::string::npos) << r.out;
    // For failures the summary must hold the count followed by " check", which matches both the
    // singular and the plural wording. For a warning it must hold "all checks passed, 1 warning".
    EXPECT_NE(
        r.out.find(fail ? std::to_string(c.lines) + " check" : "all checks passed, 1 warning"),
        std::string::npos)
        << r.out;
  }
}

// A database that refuses the writes of a run, for every user: a read-only
// database or a login without a privilege fails the write check, also when
// root checks for the user of the runs.
TEST(AdminCheckPgTest, AReadOnlyDatabaseOrAMissingPrivilegeFailsTheWriteCheck) {
  struct Case {
    const char* what;
    // In each statement, %s stands for the database's name, and undo reverses what sql did.
    const char* sql;  // %s: the database
    const char* undo;
    const char* detail;
    const char* fix;
  } cases[] = {
      {"read-only database", "ALTER DATABASE %s SET default_transaction_read_only = on",
       "ALTER DATABASE %s SET default_transaction_read_only = off",
       "status -20025: the transaction is read-only", "default_transaction_read_only = off"},
      {"no DELETE on Kvn563Mrk", "REVOKE DELETE ON Kvn563Mrk FROM CURRENT_USER",
       "GRANT DELETE ON Kvn563Mrk TO CURRENT_USER",
       "delete from Kvn563Mrk refused, status -1031: the login lacks a privilege", "GRANT"},
  };
  CheckedPlant plant(support::Backend::kPostgres);
  if (!plant.available()) GTEST_SKIP() << plant.why();
  const std::string name = plant.db().One("SELECT current_database()");
  // Replaces only the first %s; each pattern holds at most one.
  auto sql = [&](const char* pattern) {
    std::string s = pattern;
    if (const auto at = s.find("%s"); at != std::string::npos) s.replace(at, 2, name);
    return s;
  };
  for (const Case& c : cases) {
    for (bool forRunUser : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (forRunUser ? ", root for nobody" : ""));
      // The root-for-nobody case runs only under root, since it changes owners.
      if (forRunUser && ::geteuid() != 0) continue;
      if (forRunUser) HandToRunUser(plant.layout().root());
      plant.Exec(sql(c.sql));
      Result r = plant.Check(forRunUser ? std::vector<std::string>{"--user", kRunUser}
                                        : std::vector<std::string>{});
      // Undone before any assertion: a failing ASSERT leaves the loop, and the database would
      // otherwise stay read-only or without the privilege for the rest.
      plant.Exec(sql(c.undo));
      // Hands the site back to the test's own user, so that later cases and the final check see it
      // as before.
      if (forRunUser) HandToRunUser(plant.layout().root(), ::geteuid());
      EXPECT_EQ(r.exitStatus, 1) << r.out;
      const auto fails = FailLines(r.out);
      ASSERT_EQ(fails.size(), 1u) << r.out;
      EXPECT_NE(fails[0].find("FAIL  database writes"), std::string::npos) << r.out;
      EXPECT_NE(fails[0].find(c.detail), std::string::npos) << r.out;
      EXPECT_NE(FixOf(r.out, fails[0]).find(c.fix), std::string::npos) << r.out;
    }
  }
  // With every change undone, the plant passes again.
  EXPECT_EQ(plant.Check().exitStatus, 0);
}

// On PostgreSQL: the plant in a database of the test server passes; a
// refused login fails the connect with the server's own words.
TEST(AdminCheckPgTest, PassesOnPostgresAndShowsTheServersWordsForARefusedLogin) {
  support::Db db(support::Backend::kPostgres);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  const std::string service = db.dir() + "/pg_service.conf";
  WriteText(service, support::PgService("pelvaro_check", db.path().substr(3)));
  const support::PgServer& s = support::PgServer::Get();
  const std::string env = "PGSERVICEFILE=" + service;
  const support::SiteLayout plant(db.dir() + "/plant");
  Result demo = Admin({"demo", plant.root(), "--workplaces", "2", "--groups", "1", "--days", "2",
                       "--positions", "1", "--messages", "4", "--db", "pg:service=pelvaro_check"},
                      "", {env, "PGUSER=" + s.user, "PGPASSWORD=" + s.password});
  ASSERT_EQ(demo.exitStatus, 0) << demo.err;
  fs::permissions(plant.ConfigPath(), fs::perms(0600));
  const std::string run = plant.WorkDir();
  // Run from /, with the service file passed only through the environment.
  Result ok = Admin({"check", "--workdir", run}, "/", {env}, {"PGUSER", "PGPASSWORD"});
  EXPECT_EQ(ok.exitStatus, 0) << ok.out;
  EXPECT_NE(ok.out.find("ok    message index"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("ok    database writes"), std::string::npos) << ok.out;
  // The database files check is not run on PostgreSQL, so its line must be absent, not merely
  // passed.
  EXPECT_EQ(ok.out.find("database files"), std::string::npos) << ok.out;

  // A database of an earlier version: the message index missing.
  db.Exec("DROP INDEX Kvn560Mel_Stamp");
  Result old = Admin({"check", "--workdir", run}, "/", {env}, {"PGUSER", "PGPASSWORD"});
  EXPECT_EQ(old.exitStatus, 1) << old.out;
  EXPECT_NE(old.out.find("FAIL  message index"), std::string::npos) << old.out;

  // A wrong password in the configuration. The failure must carry status -1017 and the server's
  // message, and the fix must point to LOGIN and PASS.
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

// The example site of the package (README, Setting up a site) on a new
// database: it passes check, and a first run over the last week evaluates
// its booking messages into shift records with figures.
TEST_P(AdminCheckPlantTest, TheExampleSitePassesCheckAndItsFirstRunShowsFigures) {
  support::Db db(GetParam());
  if (!db.available()) GTEST_SKIP() << db.why();
  // The example SQL shipped for this backend, loaded into the new database.
  const std::string example = std::string(PELVARO_SOURCE_DIR) + "/packaging/site-" +
                              (db.pg() ? "postgres" : "sqlite") + ".sql";
  db.Exec(support::ReadFile(example));
  const support::SiteLayout site(db.dir());
  site.Create();
  std::vector<std::string> env;
  if (db.pg()) {
    const support::PgServer& s = support::PgServer::Get();
    const std::string service = db.dir() + "/pg_service.conf";
    WriteText(service, support::PgService("pelvaro_example", db.path().substr(3)));
    WriteText(site.ConfigPath(), ConfigText(s.user, s.password, "pg:service=pelvaro_example"));
    env.push_back("PGSERVICEFILE=" + service);
  } else {
    // On SQLite: an empty password, and the database path as seen from the working directory.
    WriteText(site.ConfigPath(), ConfigText("pelvaro", "", site.FromWorkDir("test.db")));
  }
  fs::permissions(site.ConfigPath(), fs::perms(0600));
  Result check = Admin({"check", "--workdir", site.WorkDir()}, "/", env,
                       {"PGUSER", "PGPASSWORD", "KORVANE_INI"});
  EXPECT_EQ(check.exitStatus, 0) << check.out;
  EXPECT_NE(check.out.find("all checks passed\n"), std::string::npos) << check.out;

  // Drops the two dashes, turning YYYY-MM-DD into the YYYYMMDD form the run and show take.
  const std::string from = Day(-7).substr(0, 4) + Day(-7).substr(5, 2) + Day(-7).substr(8, 2);
  const std::string to = Day(0).substr(0, 4) + Day(0).substr(5, 2) + Day(0).substr(8, 2);
  Result run = RunTool({kBatch, "QUORVELT", "APL", "0000000000", from, "00000000"}, site.WorkDir(),
                       env, {"PGUSER", "PGPASSWORD", "KORVANE_INI"});
  EXPECT_TRUE(support::CleanExit(run));
  // A clean run writes nothing to the site's log.
  EXPECT_EQ(site.Log(), "");
  const std::string shown = db.pg() ? "pg:service=pelvaro_example" : site.FromWorkDir("test.db");
  Result show = Admin({"show", shown, "0000001001", from, to}, site.WorkDir(), env,
                      {"PGUSER", "PGPASSWORD", "KORVANE_INI"});
  ASSERT_EQ(show.exitStatus, 0) << show.err;
  // Three working days: 07:10-14:45 occupied, 20 minutes interrupted, the
  // break 12:00-12:30 worked through.
  std::size_t days = 0;
  // Worked from the comment above: 07:10 to 14:45 is 7:35 occupied. Less 20 minutes interrupted
  // and the 30-minute break, that leaves 6:45 net.
  const std::string figures = " 7:35:00  6:45:00      0:20:00  0:30:00";
  // ++at moves past each hit, so each day's line is counted once.
  for (std::size_t at = 0; (at = show.out.find(figures, at)) != std::string::npos; ++at) ++days;
  EXPECT_EQ(days, 3u) << show.out;
}

// --json: the same findings as one document that parses, with the counts.
TEST(AdminCheckTest, JsonHoldsEveryFindingAndParses) {
  const std::string python = support::FindProgram("python3", "/usr/bin:/bin");
  // Skipped, not failed, where no python3 is found on /usr/bin or /bin.
  if (python.empty()) GTEST_SKIP() << "no python3 to parse the document";
  AdminDemoSite site;
  // A shift text with a quote, a backslash, a newline and a tab, in the row
  // a failure names.
  Sql(site.Db(),
      "UPDATE Kvn533Emo SET EmoBeg='7:00', EmoTxt=CAST(X'22415C0A09' AS TEXT) WHERE EmoEmo='TS'");
  Result r = Admin({"check", "--workdir", site.WorkDir(), "--json"}, "/", {}, {"KORVANE_INI"});
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  // The output is saved to a file for Python to load.
  const std::string doc = site.Root() + "/check.json";
  WriteText(doc, r.out);
  // Python prints the counts, the passed flag and the number of checks, then one line per check
  // that is not ok: name|result|detail|fix.
  Result parsed = RunTool(
      {python, "-c",
       "import json,sys\n"
       "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
       "print(d['failed'],d['warnings'],d['not_checked'],d['passed'],len(d['checks']))\n"
       "for c in d['checks']:\n"
       "  if c['result']!='ok': print(c['check']+'|'+c['result']+'|'+c['detail']+'|'+c['fix'])\n",
       doc});
  ASSERT_EQ(parsed.exitStatus, 0) << parsed.err << r.out;
  // One failure, no warnings, nothing left unchecked, passed false, and fifteen checks in all.
  EXPECT_NE(parsed.out.find("1 0 0 False 15\n"), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("shifts|fail|Kvn533Emo row EmoEmo=TS EmoTtp=WT EmoBeg=7:00 "
                            "('\"A\\\\n\\t'): EmoBeg '7:00'"),
            std::string::npos)
      << parsed.out;
}

}  // namespace

}  // namespace pelvaro
