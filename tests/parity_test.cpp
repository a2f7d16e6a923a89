// The same plant gives the same results on SQLite and PostgreSQL, and in parallel:
//  - parity: the demo plant evaluated in mode X on SQLite and on PostgreSQL
//    leaves identical evaluation records (every column but the database's
//    NzaDat), identical markers, an identical stamp and the same log;
//  - scale-out: four runs in mode G at once, one per workplace group, on one
//    PostgreSQL database, leave what one run over all workplaces leaves.
// The runs are whole batch runs (RunBatch) with the clock fixed at noon of the
// real today, so that the database's today agrees with the program's.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/DemoSite.h"
#include "tests/support/Files.h"
#include "tests/support/Hooks.h"
#include "tests/support/Site.h"

namespace pelvaro {

namespace {

using support::Backend;
using support::DayAfter;
using support::DemoSite;
using support::kDemoGroups;

TEST(Parity, DemoPlantInModeXGivesTheSameRecordsMarkersAndStampOnBothBackends) {
  DemoSite pg(Backend::kPostgres);
  if (!pg.db().available()) GTEST_SKIP() << pg.db().why();
  DemoSite lite(Backend::kSqlite);
  ASSERT_FALSE(HasFatalFailure());

  // From the middle of the history: the markers of the days before stay.
  const std::vector<std::string> args = {"QUORVELT", "APL", "0000000000",
                                         DayAfter(lite.summary().firstDay, 5), "00000000"};
  lite.Run(args);
  pg.Run(args);

  const auto records = lite.Records();
  EXPECT_GT(records.size(), 100u);
  EXPECT_FALSE(lite.Markers().empty());  // markers before the span stay
  EXPECT_EQ(pg.Records(), records);
  EXPECT_EQ(pg.Markers(), lite.Markers());
  const auto stamp = lite.Stamp();
  EXPECT_NE(stamp, std::vector<std::string>{});
  EXPECT_EQ(pg.Stamp(), stamp);
  EXPECT_EQ(pg.Log(), lite.Log());
}

// The same plant through ODBC (Debian's PostgreSQL ODBC driver) gives what
// the native PostgreSQL backend gives: records, markers, stamp and log.
TEST(Parity, DemoPlantThroughOdbcGivesWhatTheNativePostgresBackendGives) {
  DemoSite native(Backend::kPostgres);
  if (!native.db().available()) GTEST_SKIP() << native.db().why();
  DemoSite odbc(Backend::kOdbc);
  if (!odbc.db().available()) GTEST_SKIP() << odbc.db().why();
  ASSERT_FALSE(HasFatalFailure());

  const std::vector<std::string> args = {"QUORVELT", "APL", "0000000000",
                                         DayAfter(native.summary().firstDay, 5), "00000000"};
  native.Run(args);
  odbc.Run(args);
  const auto records = native.Records();
  EXPECT_GT(records.size(), 100u);
  EXPECT_FALSE(native.Markers().empty());
  EXPECT_EQ(odbc.Records(), records);
  EXPECT_EQ(odbc.Markers(), native.Markers());
  EXPECT_NE(native.Stamp(), std::vector<std::string>{});
  EXPECT_EQ(odbc.Stamp(), native.Stamp());
  EXPECT_EQ(odbc.Log(), native.Log());
  // Then mode M serves the markers up to today alike.
  native.Run({"OP", "APL", "0000000000"}, "recalc");
  odbc.Run({"OP", "APL", "0000000000"}, "recalc");
  EXPECT_EQ(odbc.Records(), native.Records());
  EXPECT_EQ(odbc.Markers(), native.Markers());
  EXPECT_EQ(odbc.Stamp(), native.Stamp());
  EXPECT_EQ(odbc.Log("recalc"), native.Log("recalc"));
}

// The message reads narrowed to the fields the evaluation reads leave what
// the statements as written (every item read, as on Oracle) leave: records,
// markers, stamp and log, in mode X and then mode M. ODBC runs PostgreSQL's
// dialect, whose narrowed reads the native backend shows here (its cursors
// are compared with the statements as written in the message tests).
class NarrowParity : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, NarrowParity,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         support::BackendParamName());

TEST_P(NarrowParity, NarrowedReadsLeaveWhatTheStatementsAsWrittenLeave) {
  // What a plant holds after mode X from the middle of its history and then
  // mode M.
  struct Outcome {
    std::vector<std::string> records, markers, stamp, recalcRecords, recalcMarkers, recalcStamp;
    std::string log, recalcLog;
  };
  auto evaluate = [](bool asWritten, Outcome* out) {
    DemoSite site(GetParam());
    if (!site.db().available()) GTEST_SKIP() << site.db().why();
    ASSERT_FALSE(HasFatalFailure());
    support::SelectAsWritten(asWritten);
    site.Run({"QUORVELT", "APL", "0000000000", DayAfter(site.summary().firstDay, 5), "00000000"});
    *out = {site.Records(), site.Markers(), site.Stamp(), {}, {}, {}, site.Log(), {}};
    site.Run({"OP", "APL", "0000000000"}, "recalc");
    support::SelectAsWritten(false);
    out->recalcRecords = site.Records();
    out->recalcMarkers = site.Markers();
    out->recalcStamp = site.Stamp();
    out->recalcLog = site.Log("recalc");
  };
  Outcome narrowed, written;
  evaluate(false, &narrowed);
  if (IsSkipped() || HasFatalFailure()) return;
  evaluate(true, &written);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(narrowed.records.size(), 100u);
  EXPECT_NE(narrowed.stamp, std::vector<std::string>{});
  EXPECT_EQ(written.records, narrowed.records);
  EXPECT_EQ(written.markers, narrowed.markers);
  EXPECT_EQ(written.stamp, narrowed.stamp);
  EXPECT_EQ(written.log, narrowed.log);
  EXPECT_EQ(written.recalcRecords, narrowed.recalcRecords);
  EXPECT_EQ(written.recalcMarkers, narrowed.recalcMarkers);
  EXPECT_EQ(written.recalcStamp, narrowed.recalcStamp);
  EXPECT_EQ(written.recalcLog, narrowed.recalcLog);
}

TEST(ScaleOut, FourGroupRunsAtOnceLeaveWhatOneRunOverAllWorkplacesLeaves) {
  DemoSite parallel(Backend::kPostgres);
  if (!parallel.db().available()) GTEST_SKIP() << parallel.db().why();
  DemoSite sequential(Backend::kPostgres);
  ASSERT_FALSE(HasFatalFailure());

  const std::string begin = DayAfter(sequential.summary().firstDay, 5);
  sequential.Run({"QUORVELT", "APL", "0000000000", begin, "00000000"});
  std::vector<std::vector<std::string>> runs;
  for (int g = 1; g <= kDemoGroups; ++g)
    runs.push_back({"OP", "GRP", "G" + std::to_string(g), begin, "00000000"});
  parallel.RunAtOnce(runs);

  const auto records = sequential.Records();
  EXPECT_GT(records.size(), 100u);
  EXPECT_EQ(parallel.Records(), records);
  EXPECT_EQ(parallel.Markers(), sequential.Markers());
  for (int g = 0; g < kDemoGroups; ++g)
    EXPECT_EQ(parallel.Log("run" + std::to_string(g)), "") << "group run " << g;
  EXPECT_EQ(sequential.Log(), "");
}

// A run that cannot reach its database, or finds no tables in it, logs the
// failure and writes nothing else.
TEST(PgRun, WrongPasswordStoppedServerAndMissingTablesAreLoggedAndNothingIsWritten) {
  DemoSite site(Backend::kPostgres);
  if (!site.db().available()) GTEST_SKIP() << site.db().why();
  ASSERT_FALSE(HasFatalFailure());
  const support::PgServer& server = support::PgServer::Get();

  // A database of the server without the tables.
  const std::string bare = "pv_bare_" + std::to_string(::getpid());
  PGconn* admin = server.ConnectTo(server.conninfo);
  PQclear(PQexec(admin, ("CREATE DATABASE " + bare + " TEMPLATE template0").c_str()));
  {
    const std::string services = site.db().dir() + "/pg_service.conf";
    support::WriteFile(services, support::ReadFile(services) +
                                     support::PgService("pelvaro_bare", server.WithDatabase(bare)));
  }
  struct Case {
    const char* what;
    std::string password, net;
    const char* logged;
  } cases[] = {
      {"wrong password", "wrong", "", "ErrorCode__: -1017"},
      {"stopped server", "", "pg:host=/tmp/pelvaro-stopped dbname=x", "ErrorCode__: -12541"},
      {"no tables", "", "pg:service=pelvaro_bare", "ErrorCode__: -942"},
  };
  const std::vector<std::string> args = {"QUORVELT", "APL", "0000000000", site.summary().firstDay,
                                         "00000000"};
  const auto stamp = site.Stamp();
  const auto markers = site.Markers();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site.WriteConfig(c.password, c.net);
    const std::string run = "fail" + std::to_string(n++);
    site.Run(args, run);
    const std::string log = site.Log(run);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    const bool connectFails = c.net.empty() || c.net.find("stopped") != std::string::npos;
    EXPECT_EQ(log.find("Fehlerhafter Connect mit der DB") != std::string::npos, connectFails)
        << log;
    EXPECT_EQ(log.find(server.password), std::string::npos) << "password in the log";
    EXPECT_EQ(site.Records(), std::vector<std::string>{});
    EXPECT_EQ(site.Stamp(), stamp);
    EXPECT_EQ(site.Markers(), markers);
  }
  PGconn* conn = server.ConnectTo(server.WithDatabase(bare));
  PGresult* r = PQexec(conn,
                       "SELECT count(*) FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', "
                       "'information_schema')");
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "0");
  PQclear(r);
  PQfinish(conn);
  PQclear(PQexec(admin, ("DROP DATABASE " + bare + " WITH (FORCE)").c_str()));
  PQfinish(admin);
}

}  // namespace

}  // namespace pelvaro
