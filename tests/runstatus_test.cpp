// Every run's outcome on record: the run journal that the batch program
// writes beside its log, pelvaro-admin status judging a site by it (failed
// and warning passes, runs that did not finish, stale schedules, an
// unreadable stamp), its metrics read back by a Prometheus text-format
// parser, and the scheduling wrapper judging its own run, under bash and
// dash. Real runs on real databases; the journal's UTC clock is stopped by
// the test hook where a test needs its times, never in the wrapper's runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Hooks.h"
#include "tests/support/Process.h"
#include "tests/support/TwoShiftPlant.h"
#include "util/Json.h"

namespace pelvaro {
namespace {

namespace fs = std::filesystem;
using support::Backend;
using support::CleanExit;
using support::E2eSite;
using support::kModeX;
using support::RunResult;
using support::RunTool;
using support::TwoShiftPlant;
using Texts = std::vector<std::string>;

// The journal's records of one kind ("start", "pass", "end"), parsed.
std::vector<JsonValue> Records(const std::string& journal, const std::string& rec) {
  std::vector<JsonValue> out;
  std::size_t pos = 0;
  while (pos < journal.size()) {
    std::size_t end = journal.find('\n', pos);
    if (end == std::string::npos) end = journal.size();
    JsonValue v;
    if (ParseJson(std::string_view(journal).substr(pos, end - pos), &v) && v.TextOf("rec") == rec)
      out.push_back(v);
    pos = end + 1;
  }
  return out;
}

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

class RunStatusTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(site);
    TwoShiftPlant(site);
  }
  // A run of the batch program with its journal's clock stopped at `utc`
  // (yyyymmddHHMMSS), the local clock at the plant's.
  RunResult Batch(const Texts& args, const std::string& utc, Texts env = {}) {
    env.push_back(support::FrozenUtc(utc));
    return site.Run(args, {support::kClock, env, /*stampWindow=*/false});
  }
  // status at `utc`.
  RunResult Status(Texts args, const std::string& utc) {
    args.insert(args.begin(), "status");
    return site.Admin(args, {support::FrozenUtc(utc), support::FrozenClock(support::kClock)});
  }
  E2eSite site{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, RunStatusTest, support::AllBackends(),
                         support::BackendParamName());

// The records of a run: its start (process, mode, command line, database
// without credentials), one per pass with the records it deleted and
// wrote, and its end.
TEST_P(RunStatusTest, TheJournalHoldsTheRunsStartItsPassesAndItsEnd) {
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320093000123")));
  const std::string journal = site.Journal();
  const auto starts = Records(journal, "start");
  ASSERT_EQ(starts.size(), 1u) << journal;
  const JsonValue& s = starts[0];
  EXPECT_EQ(s.IntOf("v"), 1);
  EXPECT_EQ(s.TextOf("at"), "2004-03-20T09:30:00.123+00:00");
  EXPECT_EQ(s.TextOf("mode"), "X");
  EXPECT_EQ(s.TextOf("kind"), "X");
  EXPECT_GT(s.IntOf("pid"), 1);
  EXPECT_FALSE(s.TextOf("pidStart").empty());
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(s.TextOf("host"), host);
  EXPECT_EQ(s.TextOf("begin"), "2004-03-15");
  EXPECT_EQ(s.TextOf("end"), "today");
  EXPECT_EQ(s.TextOf("db"), site.Net());
  EXPECT_EQ(s.TextOf("run"),
            std::to_string(1079775000123LL) + "-" + std::to_string(s.IntOf("pid")));

  const auto passes = Records(journal, "pass");
  ASSERT_EQ(passes.size(), 2u) << journal;
  std::int64_t written = 0;
  for (const JsonValue& p : passes) {
    EXPECT_EQ(p.TextOf("run"), s.TextOf("run"));
    EXPECT_EQ(p.TextOf("outcome"), "ok");
    EXPECT_TRUE(p.BoolOf("committed"));
    EXPECT_EQ(p.TextOf("begin"), "2004-03-14");
    EXPECT_EQ(p.TextOf("end"), "2004-03-20");
    EXPECT_EQ(p.IntOf("deleted"), 0);
    EXPECT_EQ(p.Find("failure"), nullptr);
    written += p.IntOf("written");
  }
  EXPECT_EQ(passes[0].TextOf("workplace"), "4711");
  EXPECT_EQ(passes[1].TextOf("workplace"), "4712");
  EXPECT_EQ(std::to_string(written), site.One("SELECT count(*) FROM Kvn590Nza"));
  const auto ends = Records(journal, "end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].TextOf("outcome"), "ok");
  EXPECT_TRUE(ends[0].BoolOf("stamped"));
  EXPECT_EQ(ends[0].IntOf("workplaces"), 2);
  EXPECT_EQ(ends[0].IntOf("failedPasses"), 0);
  EXPECT_EQ(ends[0].IntOf("written"), written);

  // Rebuilt: the pass deletes what the last one wrote; the log is untouched.
  ASSERT_TRUE(CleanExit(Batch({"MEIER", "APL", "4711", "20040315", "00000000"}, "20040320094000")));
  const auto again = Records(site.Journal(), "pass");
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again[2].IntOf("deleted"), passes[0].IntOf("written"));
  EXPECT_EQ(again[2].IntOf("written"), passes[0].IntOf("written"));
  EXPECT_EQ(Records(site.Journal(), "start")[1].TextOf("kind"), "A 4711");
  EXPECT_EQ(site.Log(), "");
}

// A run whose failures are logged before its stamp, in the same second:
// status names the workplaces and their failure, exit 1. Today's main showed
// only the entries after the stamp: exit 0.
TEST_P(RunStatusTest, FailuresLoggedBeforeTheStampInItsSecondFailStatusNamingTheWorkplace) {
  site.Exec("ALTER TABLE Kvn535Pms RENAME TO Kvn535Pms_gone");
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320093000")));
  ASSERT_NE(site.Log(), "");
  const RunResult r = Status({}, "20040320100000");
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out,
                  "4711: mode X, 2004-03-20 09:30:00.000 UTC, days 2004-03-14 to 2004-03-20: "
                  "-942 "))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "(table Kvn535Pms)  -- a read failed: the workplace's pass ended, its markers "
                  "stay for the next mode-M run; -942: a table is missing"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "4712: mode X")) << r.out;
  EXPECT_TRUE(Has(r.out, "status: FAILED - 2 workplaces' latest pass failed")) << r.out;
  EXPECT_TRUE(Has(r.out, "latest stamp: ")) << r.out;
}

// A failing nightly run followed by clean mode-M runs stays red until a later
// pass of each failed workplace ends ok, whatever mode runs it.
TEST_P(RunStatusTest, AFailingNightlyStaysRedThroughCleanModeMRunsUntilItsWorkplacesPassOk) {
  site.Exec("ALTER TABLE Kvn535Pms RENAME TO Kvn535Pms_gone");
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320013000")));
  site.Exec("ALTER TABLE Kvn535Pms_gone RENAME TO Kvn535Pms");
  ASSERT_TRUE(CleanExit(Batch(support::kModeM, "20040320014000")));
  ASSERT_TRUE(CleanExit(Batch(support::kModeM, "20040320015000")));
  RunResult r = Status({}, "20040320020000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "mode M: started 2004-03-20 01:50:00.000 UTC")) << r.out;
  // A marker of 4711 served: 4711 is mended, 4712 not.
  site.Marker("4711", "20040319080000");
  ASSERT_TRUE(CleanExit(Batch(support::kModeM, "20040320020000")));
  r = Status({}, "20040320021000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_FALSE(Has(r.out, "  4711: mode X")) << r.out;
  EXPECT_TRUE(Has(r.out, "  4712: mode X")) << r.out;
  EXPECT_TRUE(Has(r.out, "1 workplace's latest pass failed")) << r.out;
  site.Marker("4712", "20040319080000");
  ASSERT_TRUE(CleanExit(Batch(support::kModeM, "20040320022000")));
  r = Status({}, "20040320023000");
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "status: ok")) << r.out;
}

// Per group: a failed group stays red when another group's run succeeds; a
// group's run killed stays red while another's ends ok, until its next run.
TEST_P(RunStatusTest, AGroupFailedOrKilledStaysRedWhileAnotherGroupsRunEndsOk) {
  site.Workplace("4721", "G2");
  site.Assign("G2", 1, "M1");
  const Texts g1 = {"MEIER", "GRP", "G1", "20040317", "00000000"};
  const Texts g2 = {"MEIER", "GRP", "G2", "20040317", "00000000"};
  ASSERT_TRUE(CleanExit(Batch(g1, "20040320080000", {support::FaultOp("Nza_PKeyIns", -1031)})));
  ASSERT_TRUE(CleanExit(Batch(g2, "20040320081000")));
  RunResult r = Status({}, "20040320090000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "  4711: mode G G1")) << r.out;
  EXPECT_TRUE(Has(r.out, "-1031 Nza_PKeyIns(): Nza_PKeyIns (table Kvn590Nza)")) << r.out;
  EXPECT_TRUE(Has(r.out, "mode G G2: started 2004-03-20 08:10:00.000 UTC")) << r.out;

  // G1 again (traced, to find its second workplace lock), then killed there:
  // the run did not finish; G2 runs and ends ok.
  const std::string trace = site.dir() + "/trace";
  ASSERT_TRUE(CleanExit(Batch(g1, "20040320092000", {support::TraceTo(trace)})));
  long lockAt = 0;
  {
    std::ifstream in(trace);
    long n;
    std::string step, op;
    int locks = 0;
    while (in >> n >> step >> op)
      if (op == "LockWorkplace" && ++locks == 2) lockAt = n;
  }
  ASSERT_GT(lockAt, 0);
  const RunResult dead = Batch(g1, "20040320093000", {support::KillAt(lockAt)});
  EXPECT_TRUE(dead.signalled && dead.signal == SIGKILL);
  ASSERT_TRUE(CleanExit(Batch(g2, "20040320094000")));
  r = Status({}, "20040320100000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "mode G G1: started 2004-03-20 09:30:00.000 UTC: did not finish (pid "))
      << r.out;
  EXPECT_TRUE(Has(r.out, "the latest run of mode G G1 did not finish")) << r.out;
  EXPECT_FALSE(Has(r.out, "latest pass failed")) << r.out;
  ASSERT_TRUE(CleanExit(Batch(g1, "20040320101000")));
  r = Status({}, "20040320102000");
  EXPECT_EQ(r.exitStatus, 0) << r.out;
}

// Exit 2: a nightly schedule that stopped while manual mode-A runs go on, and
// one that stopped while mode M runs every ten minutes; --max-age-m for a
// mode-M schedule that stopped. Exit 1 comes first.
TEST_P(RunStatusTest, AStoppedScheduleIsStaleWhateverOtherRunsGoOn) {
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040318013000")));
  EXPECT_EQ(Status({"--max-age", "26"}, "20040318120000").exitStatus, 0);
  // Two days later: manual runs of 4711 only, and mode M every ten minutes.
  ASSERT_TRUE(CleanExit(Batch(support::kModeA, "20040320090000")));
  for (const char* at : {"20040320093000", "20040320094000", "20040320095000"})
    ASSERT_TRUE(CleanExit(Batch(support::kModeM, at)));
  RunResult r = Status({"--max-age", "26h", "--max-age-m", "30m"}, "20040320100000");
  EXPECT_EQ(r.exitStatus, 2) << r.out;
  EXPECT_TRUE(
      Has(r.out,
          "  4712: its latest pass of a run of mode A, G or X ended 2004-03-18 01:30:00.000 UTC, "
          "56.5 h ago"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "  4711: its latest")) << r.out;
  EXPECT_TRUE(Has(
      r.out, "status: STALE - 1 workplace has had no pass of a run of mode A, G or X within 26h"))
      << r.out;
  // Within 60 hours both had a scheduled pass.
  EXPECT_EQ(Status({"--max-age", "60"}, "20040320100000").exitStatus, 0);
  // The mode-M schedule stopped 70 minutes ago.
  r = Status({"--max-age", "60", "--max-age-m", "90m"}, "20040320110000");
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  r = Status({"--max-age", "60", "--max-age-m", "60m"}, "20040320110000");
  EXPECT_EQ(r.exitStatus, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "no mode-M run finished within 60m")) << r.out;
  // A failure outranks staleness.
  site.Exec("ALTER TABLE Kvn535Pms RENAME TO Kvn535Pms_gone");
  ASSERT_TRUE(CleanExit(Batch(support::kModeA, "20040320110000")));
  EXPECT_EQ(Status({"--max-age", "26", "--max-age-m", "1m"}, "20040320120000").exitStatus, 1);
  // Bad durations: a one-line usage error.
  for (const char* bad : {"26d", "h", "-1", "1.5", "26 h"}) {
    r = Status({"--max-age", bad}, "20040320120000");
    EXPECT_EQ(r.exitStatus, 2) << bad;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Has(r.err, "not a duration")) << r.err;
  }
}

// A run going on is shown as running, and is no failure.
TEST_P(RunStatusTest, ARunGoingOnIsRunningAndNoFailure) {
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320013000")));
  support::PauseFile pause(site.dir() + "/pause");
  RunResult run;
  std::thread batch([&] {
    run = Batch(kModeX, "20040320090000", {support::PauseAt("LockWorkplace", 2, pause.path())});
  });
  ASSERT_TRUE(pause.Reached());
  const RunResult r = Status({"--max-age", "26"}, "20040320090100");
  pause.Resume();
  batch.join();
  EXPECT_TRUE(CleanExit(run));
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "mode X: started 2004-03-20 09:00:00.000 UTC: running (pid ")) << r.out;
  EXPECT_TRUE(Has(r.out, "1 passes so far")) << r.out;
  EXPECT_EQ(Status({}, "20040320090200").exitStatus, 0);
}

// A stamp that cannot be read, or a database that cannot, is exit 1 with its
// cause, never "stale"; so is a journal that cannot be read.
TEST_P(RunStatusTest, AnUnreadableStampOrDatabaseIsAFailureWithItsCauseNeverStale) {
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320013000")));
  EXPECT_EQ(Status({"--max-age", "26"}, "20040320020000").exitStatus, 0);
  const std::string config = site.ConfigPath();
  const std::string kept = support::ReadFile(config);
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"wrong password", [&] { support::WriteConfig(config, site.Net(), "pelvaro_test", "wrong"); },
       "the database cannot be read: "},
      {"missing database", [&] { site.Configure(config, site.MissingNet()); },
       "the database cannot be read: "},
      {"unreadable configuration", [&] { fs::remove(config); }, "the database cannot be read: "},
      {"no parameter row", [&] { site.Exec("DELETE FROM Kvn591Nzp"); },
       "the stamp cannot be read: no parameter row of kind 4 valid today"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!site.pg() && std::string(c.what) == "wrong password") continue;  // SQLite has none
    c.spoil();
    const RunResult r = Status({"--max-age", "26"}, "20040320020000");
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_TRUE(Has(r.out, c.cause)) << r.out;
    EXPECT_FALSE(Has(r.out, "STALE")) << r.out;
    support::WriteFile(config, kept);
    if (std::string(c.what) == "no parameter row")
      site.ParameterRow(4, site.DbDay(support::kThisYearFrom), site.DbDay(support::kThisYearTo));
  }
  EXPECT_EQ(Status({"--max-age", "26"}, "20040320020000").exitStatus, 0);
  // A journal that is no regular file.
  fs::rename(site.WorkDir() + "/Msg/Pelvaro.jsonl", site.WorkDir() + "/Msg/kept");
  fs::create_directory(site.WorkDir() + "/Msg/Pelvaro.jsonl");
  const RunResult r = Status({}, "20040320020000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "the journal cannot be read: Msg/Pelvaro.jsonl: not a regular file"))
      << r.out;
}

// A workplace whose group has no shift-model assignment: its pass records a
// warning; status lists it and exits 1 until a pass without it.
TEST_P(RunStatusTest, AWorkplaceWithoutAShiftModelWarnsAndFailsStatus) {
  site.Workplace("4731", "G3");
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320013000")));
  const auto passes = Records(site.Journal(), "pass");
  ASSERT_EQ(passes.size(), 3u);
  const JsonValue* warnings = passes[2].Find("warnings");
  ASSERT_NE(warnings, nullptr);
  ASSERT_EQ(warnings->items.size(), 1u);
  EXPECT_EQ(warnings->items[0].TextOf("code"), "no-shift-model");
  EXPECT_EQ(warnings->items[0].IntOf("days"), 7);
  EXPECT_EQ(warnings->items[0].TextOf("first"), "2004-03-14");
  EXPECT_EQ(warnings->items[0].TextOf("last"), "2004-03-20");
  EXPECT_EQ(passes[0].Find("warnings"), nullptr);
  RunResult r = Status({}, "20040320020000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "  4731: mode X, 2004-03-20 01:30:00.000 UTC, days 2004-03-14 to 2004-03-20: no "
                  "shift-model assignment"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "1 workplace's latest pass warns")) << r.out;
  // Assigned from the 18th on: the 14th to the 17th still warn; a pass from
  // the 18th on does not.
  site.Assign("G3", 1, "M1", "2004-03-18");
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320020000")));
  EXPECT_EQ(Records(site.Journal(), "pass")[5].Find("warnings")->items[0].IntOf("days"), 4);
  ASSERT_TRUE(CleanExit(Batch({"MEIER", "APL", "4731", "20040319", "00000000"}, "20040320021000")));
  EXPECT_EQ(Records(site.Journal(), "pass")[6].Find("warnings"), nullptr);
  EXPECT_EQ(Status({}, "20040320022000").exitStatus, 0);
}

// --json and --metrics: the metrics file in the Prometheus text format, read
// back by the Prometheus client's own parser (Debian's python3-prometheus-client).
TEST_P(RunStatusTest, MetricsAreReadBackByAPrometheusParserAndJsonByAJsonParser) {
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320013000")));
  // The first insert refused: 4711's pass fails, 4712's writes its records.
  ASSERT_TRUE(CleanExit(Batch(kModeX, "20040320013100", {support::FaultOp("Nza_PKeyIns", -1031)})));
  const std::string written4712 = site.One("SELECT count(*) FROM Kvn590Nza WHERE NzaApl='4712'");
  ASSERT_TRUE(CleanExit(Batch(support::kModeM, "20040320090000")));
  // In a folder of its own, as the collector's is.
  const std::string folder = site.dir() + "/collector";
  fs::create_directories(folder);
  const std::string metrics = folder + "/pelvaro.prom";
  RunResult r = Status({"--metrics", metrics, "--json", "--max-age", "26"}, "20040320100000");
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  JsonValue json;
  ASSERT_TRUE(ParseJson(r.out, &json)) << r.out;
  EXPECT_EQ(json.IntOf("status"), 1);
  ASSERT_NE(json.Find("passes"), nullptr);
  EXPECT_EQ(json.Find("passes")->items.size(), 1u);
  EXPECT_EQ(json.Find("passes")->items[0].Find("failure")->IntOf("code"), -1031);
  EXPECT_EQ(json.Find("runs")->items.size(), 2u);
  // Only the file, readable as a new file of the umask is (the collector runs
  // as another user).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"pelvaro.prom"});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(metrics).permissions()), 0666 & ~mask);
  // A folder that is not there: exit 1 with the cause, the run's state still printed.
  const RunResult lost = Status({"--metrics", folder + "/none/pelvaro.prom"}, "20040320100000");
  EXPECT_EQ(lost.exitStatus, 1) << lost.out;
  EXPECT_TRUE(
      Has(lost.out, "the metrics cannot be written: cannot write " + folder + "/none/pelvaro.prom"))
      << lost.out;

  const std::string python = "/usr/bin/python3";
  if (RunTool({python, "-c", "import prometheus_client.parser"}).exitStatus != 0)
    GTEST_SKIP()
        << "python3-prometheus-client is not installed (scripts/install-deps.sh installs it)";
  const std::string script =
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "v={}\n"
      "for f in text_string_to_metric_families(open(sys.argv[1]).read()):\n"
      "  for s in f.samples:\n"
      "    v[s.name+''.join('/'+k+'='+s.labels[k] for k in sorted(s.labels))]=s.value\n"
      "for k in sorted(v): print(k, repr(v[k]))\n";
  const RunResult py = RunTool({python, "-c", script, metrics});
  ASSERT_EQ(py.exitStatus, 0) << py.err << support::ReadFile(metrics);
  for (const std::string& line : std::vector<std::string>{
           "pelvaro_status 1.0\n", "pelvaro_failed_workplaces 1.0\n",
           "pelvaro_stale_workplaces 0.0\n", "pelvaro_warning_workplaces 0.0\n",
           "pelvaro_last_run_start_seconds/mode=X 1079746260.0\n",
           "pelvaro_last_run_end_seconds/mode=X 1079746260.0\n", "pelvaro_last_run_ok/mode=X 0.0\n",
           "pelvaro_last_run_ok/mode=M 1.0\n", "pelvaro_last_run_running/mode=X 0.0\n",
           "pelvaro_last_run_failed_workplaces/mode=X 1.0\n",
           "pelvaro_last_run_records_written/mode=X " + written4712 + ".0\n",
           "pelvaro_last_success_seconds/mode=X 1079746200.0\n",
           "pelvaro_last_success_seconds/mode=M 1079773200.0\n",
           "pelvaro_last_run_duration_seconds/mode=M 0.0\n"})
    EXPECT_TRUE(Has(py.out, line)) << line << " in\n" << py.out;
}

// ---------------------------------------------------------------- wrapper

// Whether a process comes to wait for the flock of the file `path` (a
// blocked request in /proc/locks on its inode), within a minute.
bool WaitsForLock(const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      const std::string inode =
          ":" + std::to_string(static_cast<unsigned long long>(st.st_ino)) + " ";
      std::ifstream locks("/proc/locks");
      std::string line;
      while (std::getline(locks, line))
        if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
          return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The scheduling wrapper under a shell, with the test build's programs.
class WrapperTest : public ::testing::TestWithParam<std::tuple<Backend, const char*>> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(site);
    if (support::FindProgram(Shell(), "/usr/bin:/bin").empty())
      GTEST_SKIP() << Shell() << " is not installed";
    TwoShiftPlant(site);
    fs::create_directories(bin);
    fs::create_symlink(support::kBatchProgram, bin + "/pelvaro");
    fs::create_symlink(support::kAdminProgram, bin + "/pelvaro-admin");
  }
  const char* Shell() const { return std::get<1>(GetParam()); }
  // pelvaro-run in the working directory, the local clock of the programs
  // stopped (the log's times all alike), the journal's on the real one.
  RunResult Wrapper(const Texts& args, Texts env = {}) {
    support::Command c;
    c.workDir = site.WorkDir();
    c.env = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "PELVARO_BIN=" + bin,
             support::FrozenClock(support::kClock)};
    const Texts db = site.DbEnv();
    c.env.insert(c.env.end(), db.begin(), db.end());
    c.env.insert(c.env.end(), env.begin(), env.end());
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& e) { return e.rfind("TZ=", 0) == 0; }))
      c.env.push_back("TZ=UTC");
    c.argv = {Shell(), std::string(PELVARO_SOURCE_DIR) + "/packaging/pelvaro-run"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return support::RunProcess(c);
  }
  E2eSite site{std::get<0>(GetParam())};
  std::string bin = site.dir() + "/bin";
};

INSTANTIATE_TEST_SUITE_P(
    Shells, WrapperTest,
    ::testing::Combine(::testing::Values(Backend::kSqlite, Backend::kPostgres),
                       ::testing::Values("bash", "dash")),
    [](const ::testing::TestParamInfo<std::tuple<Backend, const char*>>& info) {
      return std::string(support::BackendName(std::get<0>(info.param))) + "_" +
             std::get<1>(info.param);
    });

// A clean run queued behind a failing one is judged by its own records: exit
// 0, also under another time zone; the failing run's wrapper exits 1 with its
// failures. Today's main blamed the clean run for the other's entries.
TEST_P(WrapperTest, ACleanRunQueuedBehindAFailingOneExitsZeroInAnyTimeZone) {
  for (const char* tz : {"TZ=UTC", "TZ=America/New_York"}) {
    SCOPED_TRACE(tz);
    support::PauseFile pause(site.dir() + "/pause");
    RunResult failing, clean;
    std::thread first([&] {
      failing = Wrapper(kModeX, {support::FaultOp("Nza_PKeyIns", -1031),
                                 support::PauseAt("LockWorkplace", 2, pause.path())});
    });
    ASSERT_TRUE(pause.Reached());
    std::thread second([&] { clean = Wrapper(support::kModeM, {tz}); });
    const bool queued = WaitsForLock(site.WorkDir() + "/.pelvaro-run.lock");
    pause.Resume();
    first.join();
    second.join();
    ASSERT_TRUE(queued) << "the second wrapper never waited for the lock";
    EXPECT_EQ(failing.exitStatus, 1) << failing.out << failing.err;
    EXPECT_TRUE(Has(failing.out, "-1031 Nza_PKeyIns(): Nza_PKeyIns")) << failing.out;
    EXPECT_TRUE(Has(failing.out, "status: FAILED - the run's outcome: failed")) << failing.out;
    EXPECT_EQ(clean.exitStatus, 0) << clean.out << clean.err;
    EXPECT_EQ(clean.out, "");
    // The log holds the failing run's entries at the clean run's second.
    EXPECT_TRUE(Has(site.Log(), "Nza_PKeyIns")) << site.Log();
  }
  // Verbose: the story of a clean run.
  const RunResult verbose =
      Wrapper({"MEIER", "APL", "4711", "20040317", "00000000"}, {"PELVARO_RUN_VERBOSE=1"});
  EXPECT_EQ(verbose.exitStatus, 0) << verbose.out;
  EXPECT_TRUE(Has(verbose.out, "run of pid ")) << verbose.out;
  EXPECT_TRUE(Has(verbose.out, "mode A 4711")) << verbose.out;
  EXPECT_TRUE(Has(verbose.out, "status: ok")) << verbose.out;
}

// A run killed by SIGKILL halfway: the wrapper fails, whatever shell runs it,
// and status shows the run as not finished.
TEST_P(WrapperTest, ARunKilledHalfwayFailsTheWrapperAndDidNotFinish) {
  const RunResult r = Wrapper(kModeX, {support::KillAt(40)});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "was ended by signal 9")) << r.out;
  EXPECT_TRUE(Has(r.out, ": did not finish (pid ")) << r.out;
  EXPECT_TRUE(Has(r.out, "status: FAILED - the run did not finish")) << r.out;
  const RunResult status = site.Admin({"status"}, {support::FrozenClock(support::kClock)});
  EXPECT_EQ(status.exitStatus, 1) << status.out;
  EXPECT_TRUE(Has(status.out, "the latest run of mode X did not finish")) << status.out;
  // No start record: the run did not start.
  fs::remove(bin + "/pelvaro");
  const RunResult missing = Wrapper(kModeX);
  EXPECT_EQ(missing.exitStatus, 1) << missing.out;
  EXPECT_TRUE(Has(missing.out, ": the run did not start")) << missing.out;
}

// A log whose last entry was cut (its rest went to stderr) and a journal
// whose last record was cut: shown once, as such, and no failure of a later
// clean run.
TEST_P(WrapperTest, ACutLastEntryIsShownOnceAndFailsNoLaterRun) {
  support::WriteFile(site.LogPath(),
                     support::LogEntryText("20.03.04", "09:59:59", "Fehler bei Read Kvn560Mel",
                                           "Mel_Apl_Read", "-3113") +
                         "\xFE\r\nSystem-Date: 20.03.04\r\nSystem-Ti");
  support::WriteFile(
      site.WorkDir() + "/Msg/Pelvaro.jsonl",
      "{\"v\":1,\"rec\":\"end\",\"run\":\"1-2\",\"at\":\"2004-03-20T09:59:59.000+00:00\",\"mo");
  const RunResult run = Wrapper(kModeX);
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  const RunResult r = site.Admin({"status"}, {support::FrozenClock(support::kClock)});
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  std::size_t shown = 0;
  for (std::size_t p = r.out.find("unreadable text in Msg/Pelvaro.Txt"); p != std::string::npos;
       p = r.out.find("unreadable text in Msg/Pelvaro.Txt", p + 1))
    ++shown;
  EXPECT_EQ(shown, 1u) << r.out;
  EXPECT_TRUE(Has(r.out, "journal Msg/Pelvaro.jsonl:1: {\"v\":1,\"rec\":\"end\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "mode X: started ")) << r.out;
  EXPECT_EQ(Wrapper(kModeX).exitStatus, 0);
}

// A workplace without a shift model fails its run's wrapper.
TEST_P(WrapperTest, AWarningFailsTheWrapper) {
  site.Workplace("4731", "G3");
  const RunResult r = Wrapper({"MEIER", "APL", "4731", "20040317", "00000000"});
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "warnings:\n  4731: mode A 4731")) << r.out;
}

}  // namespace
}  // namespace pelvaro
