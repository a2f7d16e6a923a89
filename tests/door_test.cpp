// The door to the backends: the kind of database a net service name names,
// and the words every opener gives for a connection that fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/rt/Door.h"
#include "db/rt/Runtime.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"

namespace pelvaro {
namespace {

// Each case gives a net service name, the kind KindOf must return and the rest NetTarget must
// return; any name without a recognised prefix, the empty one included, is a SQLite file path and
// is returned whole as its target.
TEST(DoorTest, TheKindOfANetServiceNameAndWhatFollowsIt) {
  struct Case {
    const char* net;
    rt::NetKind kind;
    const char* target;
  } cases[] = {
      {"pg:service=plant", rt::NetKind::kPostgres, "service=plant"},
      {"pg:", rt::NetKind::kPostgres, ""},
      {"odbc:DSN=plant", rt::NetKind::kOdbc, "DSN=plant"},
      {"../../plant.db", rt::NetKind::kSqliteFile, "../../plant.db"},
      {"", rt::NetKind::kSqliteFile, ""},
      // The kind is the prefix, as written: anything else is a file's path.
      {"PG:service=plant", rt::NetKind::kSqliteFile, "PG:service=plant"},
      {"./pg:plant.db", rt::NetKind::kSqliteFile, "./pg:plant.db"},
      {"odbc", rt::NetKind::kSqliteFile, "odbc"},
  };
  // The net service name goes into each failure message, so a failing case names itself.
  for (const Case& c : cases) {
    EXPECT_EQ(rt::KindOf(c.net), c.kind) << c.net;
    EXPECT_EQ(rt::NetTarget(c.net), c.target) << c.net;
  }
}

// One refused connect: the connect string, the status Connect must return, and a fragment the
// refusal's words must contain.
struct Refusal {
  std::string connect;  // user/password@net
  int status;
  std::string said;  // in the words
};

// Checks that Connect returns the expected status and leaves nothing connected, and that its words
// hold the fragment on a single line.
void ExpectRefused(const Refusal& r) {
  std::string words;
  EXPECT_EQ(rt::Connect(r.connect, &words), r.status) << r.connect;
  EXPECT_FALSE(rt::Connected()) << r.connect;
  EXPECT_NE(words.find(r.said), std::string::npos) << r.connect << ": " << words;
  EXPECT_EQ(words.find('\n'), std::string::npos) << words;
}

TEST(DoorTest, ASqliteFileThatDoesNotOpenIsRefusedInSqlitesWords) {
  support::TempDir dir;
  const std::string junk = dir.File("junk.db");
  // 4096 bytes of 'x' make a file that exists but is not a database.
  support::WriteFile(junk, std::string(4096, 'x'));
  for (const Refusal& r : {
           // The missing file, the directory and the empty net all give kOtherError - 14; only the
           // junk file gives kOtherError - 26.
           Refusal{"u/p@" + dir.File("missing.db"), rt::kOtherError - 14,
                   "no database file " + dir.File("missing.db") + ": No such file or directory"},
           Refusal{"u/p@" + junk, rt::kOtherError - 26, junk + ": file is not a database"},
           Refusal{"u/p@" + dir.path(), rt::kOtherError - 14, dir.path() + " is not a file"},
           Refusal{"u/p@", rt::kOtherError - 14, "no database named (NET8 is empty)"},
       })
    ExpectRefused(r);
}

TEST(DoorTest, ADatabaseServerThatRefusesIsRefusedInTheServersWords) {
  // These three cases need no server: a socket directory with no server, a conninfo lacking "=",
  // and an unknown ODBC DSN.
  std::vector<Refusal> cases = {
      {"u/p@pg:host=/tmp/pelvaro-no-server-here dbname=x", rt::kNoListener,
       "connection to server on socket \"/tmp/pelvaro-no-server-here/.s.PGSQL.5432\" failed"},
      {"u/p@pg:host", rt::kConnectStringTooLong, "missing \"=\" after \"host\""},
      {"u/p@odbc:DSN=pelvaro_nowhere", rt::kConnectStringTooLong, "IM002"},
  };
  const support::PgServer& s = support::PgServer::Get();
  // An empty why means a server is configured; only then are the wrong-password and
  // missing-database refusals added.
  if (s.why.empty()) {
    cases.push_back({s.user + "/wrong-password@pg:" + s.conninfo, rt::kLoginRefused,
                     "password authentication failed for user \"" + s.user + "\""});
    cases.push_back({s.user + "/" + s.password + "@pg:" + s.WithDatabase("pv_missing"),
                     rt::kNoSuchService, "database \"pv_missing\" does not exist"});
  }
  for (const Refusal& r : cases) ExpectRefused(r);
  // The skip comes after the loop, so the cases that need no server are still checked.
  if (!s.why.empty()) GTEST_SKIP() << s.why << " (the server's refusals not tried)";
}

// libpq is asked for the SQLSTATE of a refusal; its words are given as the
// server says them, without it.
TEST(DoorTest, TheServersWordsHoldNoStateNorSourceLocation) {
  const support::PgServer& s = support::PgServer::Get();
  if (!s.why.empty()) GTEST_SKIP() << s.why;
  // A refused open must leave backend null.
  std::unique_ptr<rt::Backend> backend;
  std::string words;
  ASSERT_EQ(rt::OpenBackend("pg:" + s.conninfo, s.user, "wrong-password", &backend, &words),
            rt::kLoginRefused);
  EXPECT_EQ(backend, nullptr);
  EXPECT_NE(words.find("FATAL:  password authentication failed"), std::string::npos) << words;
  // 28P01 is PostgreSQL's SQLSTATE for a failed password login; neither it, a LOCATION field nor
  // the password may appear in the words.
  EXPECT_EQ(words.find("28P01"), std::string::npos) << words;
  EXPECT_EQ(words.find("LOCATION"), std::string::npos) << words;
  EXPECT_EQ(words.find("wrong-password"), std::string::npos) << words;
}

}  // namespace
}  // namespace pelvaro
