// A workplace's pass is one transaction over one state of the database: a
// pass that fails changes nothing, a pass sees neither what another session
// writes meanwhile nor loses a marker written after its state was taken, a
// pass queued behind another sees what the other committed, and a killed
// pass leaves the old records or the new ones, never a mix. A server that
// stops answering ends the run within the server wait limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Hooks.h"
#include "tests/support/ReliabilityFixture.h"
#include "tests/support/TwoShiftPlant.h"
#include "util/Json.h"

namespace pelvaro {
namespace {

namespace fs = std::filesystem;
using support::Backend;
using support::CleanExit;
using support::E2eSite;
using support::Entry;
using support::kModeA;
using support::kModeX;
using support::Records;
using support::SplitEntries;
using support::Stamp;
using support::TwoShiftPlant;
using Texts = std::vector<std::string>;

// The break of the day shift moved from 09:00-09:30 to 10:00-11:00.
constexpr const char* kNewBreak = "UPDATE Kvn535Pms SET PmsBeg=600, PmsEnd=660 WHERE PmsNum='B1'";
constexpr const char* kOldBreak = "UPDATE Kvn535Pms SET PmsBeg=540, PmsEnd=570 WHERE PmsNum='B1'";

// Every record with every column, the insert time included: what "as it was"
// means for the records of a span.
Texts Whole(E2eSite& s) {
  return s.Rows("SELECT * FROM Kvn590Nza ORDER BY NzaApl, NzaDtm, NzaPnr, NzaSa", true);
}

// The run journal's records, each parsed, in order.
std::vector<JsonValue> JournalRecords(const E2eSite& site) {
  std::vector<JsonValue> out;
  std::istringstream lines(site.Journal());
  std::string line;
  while (std::getline(lines, line)) {
    JsonValue v;
    if (ParseJson(line, &v)) out.push_back(v);
  }
  return out;
}

// The journal ends with a pass of `workplace` that failed with a lost
// connection, and with the run's end: connection-lost, not stamped.
::testing::AssertionResult EndedByALostConnection(const E2eSite& site,
                                                  const std::string& workplace) {
  const std::vector<JsonValue> records = JournalRecords(site);
  if (records.size() < 3) return ::testing::AssertionFailure() << site.Journal();
  const JsonValue& pass = records[records.size() - 2];
  const JsonValue& end = records.back();
  const JsonValue* failure = pass.Find("failure");
  if (pass.TextOf("rec") != "pass" || pass.TextOf("workplace") != workplace ||
      pass.TextOf("outcome") != "failed" || pass.BoolOf("committed") || failure == nullptr ||
      failure->IntOf("code") != rt::kConnectionLost || end.TextOf("rec") != "end" ||
      end.TextOf("outcome") != "connection-lost" || end.BoolOf("stamped", true))
    return ::testing::AssertionFailure() << site.Journal();
  return ::testing::AssertionSuccess();
}

// The rows of one workplace of Whole (its second column) or Records (its first).
Texts OfWorkplace(const Texts& rows, const std::string& apl, int column) {
  Texts out;
  for (const std::string& r : rows) {
    std::size_t at = 0;
    for (int c = 0; c < column; ++c) at = r.find('|', at) + 1;
    if (r.compare(at, apl.size() + 1, apl + "|") == 0) out.push_back(r);
  }
  return out;
}

class PassTransactionTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { TESTDB_SKIP_UNLESS_AVAILABLE(site); }
  support::RunOptions With(std::vector<std::string> env) {
    return {support::kClock, std::move(env), /*stampWindow=*/false};
  }
  void ClearLog() { fs::remove(site.LogPath()); }
  E2eSite site{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, PassTransactionTest, support::AllBackends(),
                         support::BackendParamName());

class PgPassTransactionTest : public PassTransactionTest {};

INSTANTIATE_TEST_SUITE_P(Backends, PgPassTransactionTest,
                         ::testing::Values(Backend::kPostgres, Backend::kOdbc),
                         support::BackendParamName());

// A read that fails after the span was deleted (a break table renamed away;
// a break read failing once the pass has written records) leaves every
// record of the span as it was, and the workplace's markers.
TEST_P(PassTransactionTest, AReadFailingAfterTheDeleteLeavesTheSpanAsItWas) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts before = Whole(site);
  ASSERT_GT(before.size(), 20u);
  site.Marker("4711", "20040318080000");
  site.Marker("4712", "20040318080000");
  const Texts markers = site.Markers();

  site.Exec("ALTER TABLE Kvn535Pms RENAME TO Kvn535Pms_gone");
  ClearLog();
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts entries = SplitEntries(site.Log());
  ASSERT_EQ(entries.size(), 2u) << site.Log();  // one per workplace
  for (const std::string& e : entries) EXPECT_NE(e.find("Kvn535Pms\r\n"), std::string::npos) << e;
  for (const std::string& e : entries)
    EXPECT_NE(e.find("ErrorCode__: -942\r\n"), std::string::npos) << e;
  EXPECT_EQ(Whole(site), before);
  EXPECT_EQ(site.Markers(), markers);

  // The first break read of 4711 fails after its pass wrote the records of
  // the days before: they go too; 4712's pass is whole and takes its marker.
  site.Exec("ALTER TABLE Kvn535Pms_gone RENAME TO Kvn535Pms");
  ClearLog();
  ASSERT_TRUE(CleanExit(site.Run(kModeX, With({support::FaultOp("Pms_Emo_Open", -54)}))));
  EXPECT_EQ(site.Log(), Entry("Fehler bei Open Kvn535Pms", "Pms_Emo_Open", -54));
  EXPECT_EQ(OfWorkplace(Whole(site), "4711", 1), OfWorkplace(before, "4711", 1));
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
}

// Another session changes a break and writes a marker while a pass runs: the
// pass evaluates the state before the change, and the marker stays.
TEST_P(PgPassTransactionTest, ChangesMadeWhileAPassRunsAreNotSeenByItAndItsMarkerStays) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts before = Records(site);
  ClearLog();

  support::PauseFile pause(site.dir() + "/pause");
  support::RunResult run;
  std::thread batch(
      [&] { run = site.Run(kModeX, With({support::PauseAt("Map_Apl", 1, pause.path())})); });
  ASSERT_TRUE(pause.Reached());  // 4711's pass: its span deleted, its state taken
  site.Exec(kNewBreak);
  site.Marker("4711", "20040318080000");
  pause.Resume();
  batch.join();
  ASSERT_TRUE(CleanExit(run));
  EXPECT_EQ(site.Log(), "");
  const Texts after = Records(site);
  EXPECT_EQ(OfWorkplace(after, "4711", 0), OfWorkplace(before, "4711", 0));
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
  // 4712's pass began after the change.
  EXPECT_NE(OfWorkplace(after, "4712", 0), OfWorkplace(before, "4712", 0));
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  EXPECT_EQ(OfWorkplace(Records(site), "4712", 0), OfWorkplace(after, "4712", 0));
}

// On SQLite the pass holds the file's write lock: another writer waits until
// the pass commits, and its marker, written after, stays.
TEST(SqlitePassTransaction, AnotherWriterWaitsForThePassAndItsMarkerStays) {
  E2eSite site(Backend::kSqlite);
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts before = Records(site);
  fs::remove(site.LogPath());

  support::PauseFile pause(site.dir() + "/pause");
  support::RunResult run;
  std::thread batch([&] {
    run = site.Run(kModeX, {support::kClock, {support::PauseAt("Map_Apl", 1, pause.path())}});
  });
  ASSERT_TRUE(pause.Reached());
  std::atomic<bool> written{false};
  int writeStatus = -1;
  std::thread writer([&] {
    sqlite3* db = nullptr;
    writeStatus = sqlite3_open_v2(site.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 60000);
    if (writeStatus == SQLITE_OK)
      writeStatus = sqlite3_exec(
          db,
          "BEGIN IMMEDIATE; UPDATE Kvn535Pms SET PmsBeg=600, PmsEnd=660 WHERE PmsNum='B1'; "
          "INSERT INTO Kvn563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,MrkEsb) "
          "VALUES ('LZM','4711','A1','10','P1',1,'2004-03-18 08:00:00','M_A','E1'); COMMIT",
          nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(written) << "the other writer got in while the pass held the file";
  pause.Resume();
  batch.join();
  writer.join();
  EXPECT_EQ(writeStatus, SQLITE_OK);
  ASSERT_TRUE(CleanExit(run));
  EXPECT_EQ(site.Log(), "");
  EXPECT_EQ(OfWorkplace(Records(site), "4711", 0), OfWorkplace(before, "4711", 0));
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
}

// A break changed and markers written between two passes of one run: the
// later pass reads the new break (its master data are its own) and deletes
// the marker its state held; the earlier workplace's marker stays.
TEST_P(PassTransactionTest, ChangesBetweenTwoPassesAreSeenByTheLaterOne) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts before = Records(site);
  ClearLog();

  support::PauseFile pause(site.dir() + "/pause");
  support::RunResult run;
  std::thread batch(
      [&] { run = site.Run(kModeX, With({support::PauseAt("LockWorkplace", 2, pause.path())})); });
  ASSERT_TRUE(pause.Reached());  // 4711 done, 4712 not begun
  site.Exec(kNewBreak);
  site.Marker("4711", "20040318080000");
  site.Marker("4712", "20040318080000");
  pause.Resume();
  batch.join();
  ASSERT_TRUE(CleanExit(run));
  EXPECT_EQ(site.Log(), "");
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
  const Texts after = Records(site);
  EXPECT_EQ(OfWorkplace(after, "4711", 0), OfWorkplace(before, "4711", 0));
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts rerun = Records(site);
  EXPECT_EQ(OfWorkplace(after, "4712", 0), OfWorkplace(rerun, "4712", 0));
  EXPECT_NE(OfWorkplace(rerun, "4711", 0), OfWorkplace(before, "4711", 0));  // the break matters
}

// Two runs on one workplace at once: the second waits for the first one's
// pass at the workplace lock, both end without failure, and the records are
// those of the runs one after the other.
TEST_P(PassTransactionTest, TwoRunsOnOneWorkplaceTakeTurns) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts want = Records(site);
  ClearLog();

  support::PauseFile pause(site.dir() + "/pause");
  support::RunResult first, second;
  std::thread a(
      [&] { first = site.Run(kModeA, With({support::PauseAt("Map_Apl", 1, pause.path())})); });
  ASSERT_TRUE(pause.Reached());
  std::thread b([&] { second = site.Run(kModeA, With({})); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  pause.Resume();
  a.join();
  b.join();
  EXPECT_TRUE(CleanExit(first));
  EXPECT_TRUE(CleanExit(second));
  EXPECT_EQ(site.Log(), "");
  EXPECT_EQ(Records(site), want);
}

// The works calendar ends within the span: the days before its end are
// rebuilt and kept, the failure is reported, the marker stays.
TEST_P(PassTransactionTest, TheCalendarEndingWithinTheSpanKeepsTheDaysEvaluated) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts before = Records(site);
  site.Marker("4711", "20040318080000");
  site.Exec("DELETE FROM Kvn133Bak WHERE BakDtm >= '2004-03-19'");
  site.Exec("UPDATE Kvn590Nza SET NzaBzA = -1");  // every record of the span rewritten or gone
  ClearLog();
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  EXPECT_EQ(site.Log(), Entry("Kein Folgetag im Betriebskalender", "EvaluateWorkplace", 1403));
  Texts shiftsUntil18;
  for (const std::string& r : before) {
    std::istringstream f(r);
    std::string apl, pnr, dtm;
    std::getline(f, apl, '|');
    std::getline(f, pnr, '|');
    std::getline(f, dtm, '|');
    if (dtm.substr(0, 8) <= "20040318" && r.find("|LMO00.00") == std::string::npos)
      shiftsUntil18.push_back(r);
  }
  Texts left;
  for (const std::string& r : Records(site))
    if (r.find("|LMO00.00") == std::string::npos) left.push_back(r);
  EXPECT_EQ(left, shiftsUntil18);
  EXPECT_EQ(site.One("SELECT count(*) FROM Kvn590Nza WHERE NzaDtm >= '2004-03-19'"), "0");
  EXPECT_EQ(site.Markers(), Texts{"4711 20040318080000 LZM"});
}

// A pass killed at any step leaves each workplace's records as before it or
// as its complete rebuild. Before: the records of the old break; rebuilt:
// those of the new one.
TEST_P(PgPassTransactionTest, AKilledPassLeavesTheOldRecordsOrTheNewNeverAMix) {
  const Texts three = {"4711", "4712", "4713"};
  TwoShiftPlant(site, three);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts oldRecords = Records(site);
  site.Exec(kNewBreak);
  const std::string trace = site.dir() + "/trace";
  ASSERT_TRUE(CleanExit(site.Run(kModeX, With({support::TraceTo(trace)}))));
  const Texts newRecords = Records(site);
  ASSERT_NE(oldRecords, newRecords);

  // Kill points: every pass's begin and commit, and the middle insert of each.
  std::vector<long> points;
  std::vector<long> inserts;
  std::istringstream in(support::ReadFile(trace));
  long n;
  std::string step, op;
  while (in >> n >> step >> op) {
    if (step == "begin") {
      points.push_back(n);
      inserts.clear();
    }
    if (step == "exec" && op == "Nza_PKeyIns") inserts.push_back(n);
    if (step == "commit" && !inserts.empty()) {
      points.push_back(inserts[inserts.size() / 2]);
      points.push_back(n);
      inserts.clear();
    }
  }
  ASSERT_EQ(points.size(), 9u);
  for (long k : points) {
    SCOPED_TRACE("killed at " + std::to_string(k));
    site.Exec(kOldBreak);
    ASSERT_TRUE(CleanExit(site.Run(kModeX)));
    site.Exec(kNewBreak);
    const support::RunResult r = site.Run(kModeX, With({support::KillAt(k)}));
    EXPECT_TRUE(r.signalled && r.signal == SIGKILL);
    const Texts left = Records(site);
    for (const std::string& apl : three) {
      const Texts got = OfWorkplace(left, apl, 0);
      EXPECT_TRUE(got == OfWorkplace(oldRecords, apl, 0) || got == OfWorkplace(newRecords, apl, 0))
          << apl;
    }
  }
}

// The pid of the run's server session (the one connection to the database
// besides the test's own).
std::string RunSession(E2eSite& site) {
  for (int i = 0; i < 500; ++i) {
    const Texts pids = site.Rows(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND "
        "pid <> pg_backend_pid() AND backend_type = 'client backend'");
    if (pids.size() == 1) return pids[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A server session stopped (SIGSTOP) while the run waits for it: the run
// ends within the server wait limit with one entry of a lost connection, and
// without its stamp; the pass's records stay as they were.
TEST_P(PgPassTransactionTest, AStoppedServerSessionEndsTheRunWithoutAStamp) {
  TwoShiftPlant(site, {"4711", "4712", "4713"});
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const Texts before = Records(site);
  const std::string stamp = Stamp(site);
  ClearLog();

  support::PauseFile pause(site.dir() + "/pause");
  support::RunResult run;
  std::thread batch([&] {
    run = site.Run(
        kModeX, With({support::PauseAt("Map_Apl", 2, pause.path()), support::ServerWaitMs(2000)}));
  });
  ASSERT_TRUE(pause.Reached());
  const std::string pid = RunSession(site);
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::stoi(pid), SIGSTOP), 0);
  struct Continue {
    int pid;
    ~Continue() { ::kill(pid, SIGCONT); }
  } resumeServer{std::stoi(pid)};
  pause.Resume();
  batch.join();
  ::kill(std::stoi(pid), SIGCONT);

  EXPECT_FALSE(run.hung);
  EXPECT_TRUE(CleanExit(run));
  const Texts entries = SplitEntries(site.Log());
  ASSERT_EQ(entries.size(), 1u) << site.Log();
  EXPECT_NE(entries[0].find("ErrorCode__: -3113\r\n"), std::string::npos) << entries[0];
  EXPECT_EQ(Stamp(site), stamp);
  // The journal (through ODBC written by the watchdog before the process
  // ends): the pass waiting for the server failed, the run ended by a lost
  // connection.
  EXPECT_TRUE(EndedByALostConnection(site, "4711"));
  // The stopped session's pass rolls back once the server sees it gone.
  for (int i = 0; i < 500 && !RunSession(site).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Records(site), before);
}

// A session the server's administrator ends while the run opens a cursor:
// one entry of a lost connection, the run ends without its stamp.
TEST_P(PgPassTransactionTest, ASessionTerminatedAtACursorOpenIsALostConnection) {
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeX)));
  const std::string stamp = Stamp(site);
  ClearLog();

  support::PauseFile pause(site.dir() + "/pause");
  support::RunResult run;
  std::thread batch(
      [&] { run = site.Run(kModeX, With({support::PauseAt("Mel_Apl", 1, pause.path())})); });
  ASSERT_TRUE(pause.Reached());
  const std::string pid = RunSession(site);
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(site.One("SELECT pg_terminate_backend(" + pid + ")"), "t");
  pause.Resume();
  batch.join();
  EXPECT_TRUE(CleanExit(run));
  const Texts entries = SplitEntries(site.Log());
  ASSERT_EQ(entries.size(), 1u) << site.Log();
  EXPECT_NE(entries[0].find("ErrorCode__: -3113\r\n"), std::string::npos) << entries[0];
  EXPECT_EQ(Stamp(site), stamp);
  EXPECT_TRUE(EndedByALostConnection(site, "4711"));
}

// ---------------------------------------------------------------------------
// SQLite: the pass's write transaction is the workplace lock. It belongs to
// the file, whatever name a run opens it by, and leaves no file beside it.

TEST(SqlitePassTransaction, TwoRunsThroughASymlinkedNameTakeTurns) {
  E2eSite site(Backend::kSqlite);
  TwoShiftPlant(site);
  const std::string pristine = support::KeepPristine(site);
  support::Lane alone(site.dir() + "/alone");
  alone.CopyDb(pristine);
  ASSERT_TRUE(CleanExit(alone.Run(kModeX)));
  ASSERT_TRUE(CleanExit(alone.Run(kModeA)));
  const support::State want = support::Snapshot(alone.DbPath());

  support::Lane real(site.dir() + "/real");
  fs::create_directories(site.dir() + "/other");
  fs::create_symlink(real.DbPath(), site.dir() + "/other/link.db");
  support::Lane linked(site.dir() + "/linked", "../other/link.db");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    real.CopyDb(pristine);
    real.ClearLog();
    linked.ClearLog();
    support::Outcome a, b;
    std::thread t([&] { a = real.Run(kModeX); });
    b = linked.Run(kModeA);
    t.join();
    EXPECT_TRUE(CleanExit(a));
    EXPECT_TRUE(CleanExit(b));
    EXPECT_EQ(real.Log(), "");
    EXPECT_EQ(linked.Log(), "");
    // Mode X and mode A over the same days: in either order the same
    // records (the stamp names the user of the run that stamped last).
    EXPECT_EQ(support::Snapshot(real.DbPath()).records, want.records);
  }
  for (const auto& e : fs::directory_iterator(real.root()))
    EXPECT_EQ(e.path().string().find("-lock"), std::string::npos) << e.path();
}

// A database file the run may read but not write: the run says so with the
// cause (SQLite's read-only status), never as another run holding the
// workplace.
TEST(SqlitePassTransaction, ADatabaseTheRunCannotWriteIsReportedWithItsCause) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  E2eSite site(Backend::kSqlite);
  TwoShiftPlant(site);
  const std::string pristine = support::KeepPristine(site);
  support::Lane lane(dir.path() + "/site");
  lane.CopyDb(pristine);
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    fs::permissions(e.path(), fs::perms::all);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(lane.DbPath(), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  const Texts asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const support::Outcome o =
      lane.Run(kModeA, {}, support::kDefaultTimeLimit, support::kClock, asNobody);
  ASSERT_TRUE(CleanExit(o));
  const Texts entries = SplitEntries(lane.Log());
  ASSERT_FALSE(entries.empty()) << lane.Log();
  EXPECT_NE(entries[0].find("ErrorCode__: -20008\r\n"), std::string::npos) << entries[0];
  EXPECT_EQ(lane.Log().find("Arbeitsplatz von anderem Lauf belegt"), std::string::npos);
}

// A workplace lock or a pass's state not had: another run or session past
// the lock limit (-54), or anything else, reported with its own status.
TEST(PassStateNotHad, EachCauseIsReportedAsItself) {
  struct Case {
    const char* op;
    int status;
    const char* message;
  } cases[] = {
      {"LockWorkplace", rt::kResourceBusy, "Arbeitsplatz von anderem Lauf belegt"},
      {"LockWorkplace", rt::kOtherError - 14, "Fehler bei Sperre des Arbeitsplatzes"},
      {"BeginPass", rt::kResourceBusy, "Arbeitsplatz von anderem Lauf belegt"},
      {"BeginPass", rt::kOtherError - 8, "Fehler bei Beginn der Transaktion"},
  };
  E2eSite site(Backend::kSqlite);
  TwoShiftPlant(site);
  ASSERT_TRUE(CleanExit(site.Run(kModeA)));
  const Texts before = Whole(site);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.status));
    fs::remove(site.LogPath());
    ASSERT_TRUE(CleanExit(site.Run(
        kModeA, {support::kClock,
                 {"PELVARO_FAULT_OP=" + std::string(c.op) + ":" + std::to_string(c.status)}})));
    EXPECT_EQ(site.Log(), Entry(c.message, "EvaluateWorkplace", c.status));
    EXPECT_EQ(Whole(site), before);
  }
}

}  // namespace
}  // namespace pelvaro
