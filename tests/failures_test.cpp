// Bad days, each made real: a commit the database refuses, a read that fails
// midway, a lock another session holds, a begin day the calendar lacks, two
// runs on the same workplaces at once, a server that stops mid-run. Every
// failure is in the log (once), no record computed from a failed read is
// written, a failed pass keeps its markers, and a rerun repairs.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/ReliabilityFixture.h"
#include "tests/support/TwoShiftPlant.h"

namespace pelvaro {

namespace {

using support::Backend;
using support::CleanExit;
using support::E2eSite;
using support::Entry;
using Texts = std::vector<std::string>;

using support::kModeA;
using support::kModeM;
using support::kModeX;
using support::kThisYearFrom;
using support::kThisYearTo;
using support::Records;
using support::Stamp;
using support::TwoShiftPlant;

using support::SplitEntries;

class FailureTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { TESTDB_SKIP_UNLESS_AVAILABLE(site); }
  E2eSite site{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, FailureTest, support::AllBackends(),
                         support::BackendParamName());

class SqliteFailureTest : public ::testing::Test {
 protected:
  E2eSite site{Backend::kSqlite};
};

// On a PostgreSQL server, reached natively and through ODBC.
class PgFailureTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { TESTDB_SKIP_UNLESS_AVAILABLE(site); }
  E2eSite site{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, PgFailureTest,
                         ::testing::Values(Backend::kPostgres, Backend::kOdbc),
                         support::BackendParamName());

// ---------------------------------------------------------------------------
// A begin day the works calendar lacks (a typo such as 00260202 is still a
// date) deletes nothing: the pass says why and keeps the records and the
// markers; so does a marker before the calendar.

TEST_P(FailureTest, ABeginDayTheCalendarLacksDeletesNothing) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts built = Records(site);
  ASSERT_GT(built.size(), 8u);
  site.Marker("4711", "20040318080000");

  ASSERT_TRUE(CleanExit(site.Run({"MEIER", "APL", "4711", "00260202", "00000000"})));
  EXPECT_EQ(site.Log(), Entry("Beginndatum nicht im Betriebskalender", "EvaluateWorkplace", 1403));
  EXPECT_EQ(Records(site), built);
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});

  // Mode M: the marker before the calendar stays; the other one is served.
  std::filesystem::remove(site.LogPath());
  site.Marker("4712", "20040201080000");
  ASSERT_TRUE(CleanExit(site.Run(kModeM)));
  EXPECT_EQ(site.Log(), Entry("Beginndatum nicht im Betriebskalender", "EvaluateWorkplace", 1403));
  EXPECT_EQ(site.Markers(), Texts{"4712 20040201080000 LZM"});
}

// ---------------------------------------------------------------------------
// Two runs whose passes cover the same workplaces at once (the nightly mode X
// and a mode M) give the records, markers and log of the same runs one after
// the other.

void MarkEvery(E2eSite& s, const Texts& workplaces) {
  for (const std::string& apl : workplaces) s.Marker(apl, "20040317120000");
}

TEST_P(FailureTest, TwoRunsOnTheSameWorkplacesAtOnceEqualTheSameRunsOneAfterTheOther) {
  const Texts workplaces = {"4711", "4712", "4713", "4714", "4715", "4716"};
  TwoShiftPlant(site, workplaces);
  MarkEvery(site, workplaces);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  ASSERT_TRUE(CleanExit(site.Run(kModeM)));
  ASSERT_EQ(site.Log(), "");
  const Texts want = Records(site);
  ASSERT_GT(want.size(), 6u * 10u);
  ASSERT_EQ(site.Markers(), Texts{});

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    site.Exec("DELETE FROM Kvn590Nza");
    MarkEvery(site, workplaces);
    support::RunResult x, m;
    // Neither run asks the server for the time (the fixture's connection is
    // not shared between threads).
    std::thread other([&] { x = site.Run(kModeX, {support::kClock, {}, false}); });
    m = site.Run(kModeM, {support::kClock, {}, false});
    other.join();
    EXPECT_TRUE(CleanExit(x));
    EXPECT_TRUE(CleanExit(m));
    EXPECT_EQ(site.Log(), "");
    EXPECT_EQ(Records(site), want);
    EXPECT_EQ(site.Markers(), Texts{});
  }
}

// ---------------------------------------------------------------------------
// A commit the database refuses undoes its write, and the write is reported
// with the commit's status; the pass counts as failed and keeps its markers.

// SQLite on a nearly full file system: the first commit of the pass cannot
// write its log frames (SQLITE_FULL), so the deletion is undone and reported
// and the pass writes nothing; with room again, a rerun repairs.
TEST_F(SqliteFailureTest, ACommitOnAFullDiskIsReportedAndARerunRepairs) {
  namespace fs = std::filesystem;
  const std::string mount = site.dir() + "/small";
  fs::create_directories(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no small file system to fill: mounting a tmpfs needs the right to mount";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount};

  TwoShiftPlant(site);
  site.Marker("4711", "20040318080000");
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  ASSERT_EQ(site.Log(), "");
  site.Marker("4711", "20040318080000");
  const Texts built = Records(site);
  ASSERT_GT(built.size(), 8u);

  // The database on the small file system, then the rest of it filled but
  // for room for the shared memory index and no more.
  const std::string db = mount + "/test.db";
  site.Exec("VACUUM INTO '" + db + "'");
  site.Configure(site.ConfigPath(), db);
  {
    std::ofstream fill(mount + "/fill", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size())) {
    }
  }
  const auto full = fs::space(mount).available;
  fs::resize_file(mount + "/fill", fs::file_size(mount + "/fill") - 40960 + full);

  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts entries = SplitEntries(site.Log());
  ASSERT_FALSE(entries.empty()) << "a commit failed without a trace";
  for (const std::string& e : entries)
    EXPECT_NE(e.find("\r\nErrorCode__: -20013\r\n"), std::string::npos) << e;  // SQLITE_FULL
  {
    support::DbFile check(db);
    EXPECT_EQ(check.One("SELECT count(*) FROM Kvn563Mrk"), "1");
    EXPECT_EQ(check.One("SELECT count(*) FROM Kvn590Nza"), std::to_string(built.size()));
  }

  fs::remove(mount + "/fill");
  std::filesystem::remove(site.LogPath());
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(site.Log(), "");
  support::DbFile check(db);
  EXPECT_EQ(check.One("SELECT count(*) FROM Kvn563Mrk"), "0");
  EXPECT_EQ(check.One("SELECT count(*) FROM Kvn590Nza"), std::to_string(built.size()));
}

// PostgreSQL refusing COMMIT: a deferred constraint that rejects the late
// shifts at commit time. The pass's commit is refused: reported once, with
// the commit's status, and the span keeps the records it had; the marker
// stays for the next run.
TEST_P(PgFailureTest, ACommitTheServerRefusesUndoesThePassAndIsReported) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts built = Records(site);
  ASSERT_FALSE(built.empty());
  site.Marker("4711", "20040318080000");
  site.Exec(
      "CREATE FUNCTION refuse_late() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "RAISE EXCEPTION 'late shift' USING ERRCODE = 'check_violation'; END $$;"
      "CREATE CONSTRAINT TRIGGER refuse_late AFTER INSERT ON Kvn590Nza "
      "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.NzaPnr = 'Late') "
      "EXECUTE FUNCTION refuse_late()");

  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(SplitEntries(site.Log()),
            Texts{Entry("Fehler bei Commit Kvn590Nza", "EvaluateWorkplace", -2290)});
  EXPECT_EQ(Records(site), built);
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
}

// ---------------------------------------------------------------------------
// A read that fails midway ends the pass with one entry; no record is
// computed from what was read before it, the markers stay, and a rerun on the
// mended data gives the records of a run that never failed.

// SQLite: the messages through a view whose column fails to compute on one
// row (an integer overflow), a column the message reads select.
TEST_F(SqliteFailureTest, AReadThatFailsMidwayEndsThePassAndARerunRepairs) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts built = Records(site);
  site.Marker("4711", "20040318080000");

  std::string columns;
  for (const std::string& c : site.Rows("SELECT name FROM pragma_table_info('Kvn560Mel')"))
    columns += (columns.empty() ? "" : ",") +
               (c == "MelMsk" ? "CASE WHEN MelMsk='AU' AND KeyDat LIKE '2004-03-18%' "
                                "THEN abs(-9223372036854775807-1) ELSE MelMsk END AS MelMsk"
                              : c);
  site.Exec(
      "ALTER TABLE Kvn560Mel RENAME TO Kvn560Mel_Rows;"
      "CREATE VIEW Kvn560Mel AS SELECT " +
      columns + " FROM Kvn560Mel_Rows");

  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts entries = SplitEntries(site.Log());
  ASSERT_EQ(entries.size(), 1u) << site.Log();
  EXPECT_NE(entries[0].find("Message____: Fehler bei "), std::string::npos) << entries[0];
  EXPECT_NE(entries[0].find(" Kvn560Mel\r\nFunktion___: Mel_"), std::string::npos) << entries[0];
  EXPECT_NE(entries[0].find("ErrorCode__: -20001\r\n"), std::string::npos) << entries[0];
  for (const std::string& r : Records(site))  // only what the rows read so far could not spoil
    EXPECT_NE(std::find(built.begin(), built.end(), r), built.end()) << r;
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});

  site.Exec("DROP VIEW Kvn560Mel; ALTER TABLE Kvn560Mel_Rows RENAME TO Kvn560Mel");
  std::filesystem::remove(site.LogPath());
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(site.Log(), "");
  EXPECT_EQ(Records(site), built);
  EXPECT_EQ(site.Markers(), Texts{});
}

// PostgreSQL: a character the program's character set lacks fails no read;
// the records equal those of the same message without it.
TEST_P(PgFailureTest, ACharacterTheProgramCannotHoldFailsNoRead) {
  TwoShiftPlant(site);
  site.Exec(
      "UPDATE Kvn560Mel SET MelErf = 'Łódź 中', KeyTnr = 'Zürich €' "
      "WHERE KeyApl='4711' AND MelMsk IN ('AU','AE')");
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(site.Log(), "");
  const Texts withForeign = Records(site);

  site.Exec("UPDATE Kvn560Mel SET MelErf = NULL, KeyTnr = NULL WHERE KeyApl='4711'");
  site.Exec("DELETE FROM Kvn590Nza");
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(site.Log(), "");
  EXPECT_EQ(withForeign, Records(site));
  EXPECT_GT(withForeign.size(), 8u);
}

// A session of another program that holds what the run must read or write:
// the run waits the lock limit, reports -54, keeps the workplace's markers
// and goes on to the stamp.
class Holder {
 public:
  Holder(E2eSite& site, const std::string& sql) : conn_(site.ConnectAgain()) {
    PQclear(PQexec(conn_, "BEGIN"));
    PGresult* r = PQexec(conn_, sql.c_str());
    ok_ = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  ~Holder() {
    PQclear(PQexec(conn_, "ROLLBACK"));
    PQfinish(conn_);
  }
  bool ok() const { return ok_; }

 private:
  PGconn* conn_;
  bool ok_ = false;
};

TEST_P(PgFailureTest, ARecordLockedByAnotherSessionIsWaitedForBoundedly) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts built = Records(site);
  site.Marker("4711", "20040318080000");
  {
    Holder holder(site,
                  "SELECT * FROM Kvn590Nza WHERE NzaApl='4711' AND NzaPnr='Day' "
                  "AND NzaDtm='2004-03-18 06:00:00' FOR UPDATE");
    ASSERT_TRUE(holder.ok());
    ASSERT_TRUE(CleanExit(site.Run({"QUORVELT", "APL", "0000000000", "20040317", "00000000"})));
  }
  EXPECT_EQ(site.Log(), Entry("Fehler bei Delete Kvn590Nza", "Nza_Del_SA12", -54));
  EXPECT_EQ(Records(site).size(), built.size() * 2);  // 4712 done, 4711 as it was
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
  EXPECT_EQ(Stamp(site), "QUORVELT/0");
}

TEST_P(PgFailureTest, AReadThatWaitsTooLongForALockEndsThePass) {
  TwoShiftPlant(site);
  site.Marker("4711", "20040318080000");
  {
    Holder holder(site, "LOCK TABLE Kvn560Mel IN ACCESS EXCLUSIVE MODE");
    ASSERT_TRUE(holder.ok());
    ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  }
  const Texts entries = SplitEntries(site.Log());
  ASSERT_EQ(entries.size(), 1u) << site.Log();
  EXPECT_NE(entries[0].find("Message____: Fehler bei Open Kvn560Mel\r\n"), std::string::npos)
      << entries[0];
  EXPECT_NE(entries[0].find("ErrorCode__: -54\r\n"), std::string::npos) << entries[0];
  EXPECT_EQ(Records(site), Texts{});
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});

  std::filesystem::remove(site.LogPath());
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(site.Log(), "");
  EXPECT_GT(Records(site).size(), 8u);
  EXPECT_EQ(site.Markers(), Texts{});
}

// ---------------------------------------------------------------------------
// The server stops in the middle of a run (here: while an insert waits in a
// trigger). The run logs the lost connection once, prints nothing, and ends
// without a stamp; the other workplaces are not tried one by one.

class PrivateCluster {
 public:
  PrivateCluster() {
    std::string exports = Script("start");
    auto value = [&](const std::string& name) {
      auto at = exports.find("export " + name + "=");
      if (at == std::string::npos) return std::string();
      at += name.size() + 8;
      std::string v = exports.substr(at, exports.find('\n', at) - at);
      if (v.size() >= 2 && v.front() == '\'') v = v.substr(1, v.size() - 2);
      return v;
    };
    server_.conninfo = value("PELVARO_PG");
    server_.user = value("PELVARO_PG_USER");
    server_.password = value("PELVARO_PG_PASSWORD");
    if (server_.conninfo.empty()) server_.why = "no PostgreSQL cluster of its own: " + exports;
  }
  ~PrivateCluster() { Script("stop"); }
  const support::PgServer& server() const { return server_; }
  void Pause() { Script("pause"); }
  void Resume() { Script("resume"); }

 private:
  // What the script prints, its standard output first.
  std::string Script(const std::string& verb) {
    const support::ProcessResult r =
        support::RunTool({"bash", PELVARO_SOURCE_DIR "/scripts/pg-cluster.sh", verb, dir_.path()});
    return r.out + r.err + r.error;
  }
  // Short: the server's socket lives in it.
  support::TempDir dir_{"pvsrv"};
  support::PgServer server_;
};

class PgServerStopTest : public ::testing::TestWithParam<Backend> {};

INSTANTIATE_TEST_SUITE_P(Backends, PgServerStopTest,
                         ::testing::Values(Backend::kPostgres, Backend::kOdbc),
                         support::BackendParamName());

TEST_P(PgServerStopTest, AServerStoppedMidRunIsLoggedOnceAndTheRunEndsWithoutAStamp) {
  if (!support::PgServer::Get().why.empty()) GTEST_SKIP() << support::PgServer::Get().why;
  if (GetParam() == Backend::kOdbc && !support::OdbcDriver::Get().why.empty())
    GTEST_SKIP() << support::OdbcDriver::Get().why;
  PrivateCluster cluster;
  if (!cluster.server().why.empty()) GTEST_SKIP() << cluster.server().why;
  struct Restore {
    support::PgServer saved = support::PgServer::Get();
    ~Restore() { support::PgServer::Use(saved); }
  } restore;
  support::PgServer::Use(cluster.server());
  E2eSite site(GetParam());
  ASSERT_TRUE(site.available()) << site.why();
  TwoShiftPlant(site, {"4711", "4712", "4713", "4714"});
  site.Exec(
      "CREATE FUNCTION linger() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_sleep(60); RETURN NEW; END $$;"
      "CREATE TRIGGER linger BEFORE INSERT ON Kvn590Nza FOR EACH ROW "
      "WHEN (NEW.NzaApl = '4712' AND NEW.NzaPnr = 'Late') EXECUTE FUNCTION linger()");
  const std::string stampBefore = Stamp(site);

  support::RunResult run;
  std::thread batch([&] { run = site.Run(kModeX, {support::kClock, {}, false}); });
  bool waiting = false;
  for (int i = 0; i < 600 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waiting = site.One("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'") == "1";
  }
  EXPECT_TRUE(waiting) << "the run never reached the lingering insert";
  cluster.Pause();
  batch.join();
  cluster.Resume();

  EXPECT_TRUE(CleanExit(run));  // nothing on the console
  const Texts entries = SplitEntries(site.Log());
  ASSERT_EQ(entries.size(), 1u) << site.Log();
  EXPECT_EQ(entries[0], Entry("Nza_PKeyIns", "Nza_PKeyIns()", -3113));
  site.Reconnect();
  EXPECT_EQ(Stamp(site), stampBefore);
  EXPECT_EQ(site.One("SELECT count(*) FROM Kvn590Nza WHERE NzaApl IN ('4713','4714')"), "0");
}

}  // namespace

}  // namespace pelvaro
