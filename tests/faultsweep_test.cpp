// Every statement of a run made to fail in turn, and the run killed at many
// points: the run ends normally and reports exactly the failures the program
// reports, leaves no row written by halves, and a clean run afterwards gives
// the database a run that never failed gives.
//
// The plant is small on purpose (every run is a process, two runs per
// statement): four workplaces, a three-shift model with breaks (one over
// midnight) for a group, a two-shift model with gaps of one workplace's own,
// one workplace without any model, a week of messages with interruptions and
// occupations over midnight, a message buffer, markers and parameter rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "db/DbDb.h"
#include "db/DbMel.h"
#include "tests/support/Hooks.h"
#include "tests/support/ReliabilityFixture.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

using support::Entry;
using support::kClosingText;
using support::kGapText;
using support::Lane;
using support::Outcome;
using support::Printable;
using support::Texts;

void SweepPlant(support::E2eSite& s) {
  s.Calendar("20040301", "20040331");
  s.Exec("UPDATE Kvn133Kal SET KalBtp='WE' WHERE strftime('%w',KalDtm) IN ('0','6')");
  // Three shifts on working days, one on the weekend.
  s.Shift("M3", "Frueh", 360, 840, 0, "P1");
  s.Shift("M3", "Spaet", 840, 1320, 0, "P2");
  s.Shift("M3", "Nacht", 1320, 360, 0, "P3");
  s.Shift("M3", "Wochenende", 360, 840, 0, "P1", "WE");
  s.Break("P1", "B11", 540, 555);
  s.Break("P1", "B12", 720, 750);
  s.Break("P2", "B21", 1080, 1110);
  s.Break("P3", "B31", 1425, 15);  // over midnight
  s.Break("P3", "B32", 120, 150);
  // Workplace 4713's own model: gaps before, between and after its shifts.
  s.Shift("M2", "Tag", 420, 930, 0, "P4");
  s.Shift("M2", "Abend", 960, 1410, 2, "P4");
  s.Break("P4", "B41", 720, 750);
  s.Assign("G1", 1, "M3");
  s.Assign("4713", 2, "M2");
  for (const char* apl : {"4711", "4712", "4713"}) s.Workplace(apl, "G1");
  s.Workplace("4800", "G2");  // no shift model: a closing record only

  // 4711: an occupation from before the span, interruptions, one over
  // midnight, two at once fully interrupted, one still running (and
  // interrupted) at the evaluation time.
  s.Message("4711", "20040312210000", "AB", "00", "M_A", "A0");
  s.Message("4711", "20040313070000", "AU", "00", "M_A", "A0");
  s.Message("4711", "20040313073000", "AW", "00", "M_A", "A0");
  s.Message("4711", "20040315050000", "AE", "00", "M_A", "A0");
  s.Message("4711", "20040315080000", "AB", "00", "M_A", "A2");
  s.Message("4711", "20040315100000", "AU", "00", "M_A", "A2");
  s.Message("4711", "20040315104500", "AW", "00", "M_A", "A2");
  s.Message("4711", "20040315133000", "AE", "00", "M_A", "A2");
  s.Message("4711", "20040316213000", "RB", "00", "M_A", "A3");
  s.Message("4711", "20040317021000", "AU", "00", "M_A", "A3");
  s.Message("4711", "20040317024000", "AW", "00", "M_A", "A3");
  s.Message("4711", "20040317040000", "RE", "00", "M_A", "A3");
  s.Message("4711", "20040318130000", "AB", "00", "M_A", "A4");
  s.Message("4711", "20040318150000", "AB", "01", "M_A", "A5");
  s.Message("4711", "20040318160000", "AU", "00", "M_A", "A4");
  s.Message("4711", "20040318163000", "AU", "00", "M_A", "A5");
  s.Message("4711", "20040318170000", "AW", "00", "M_A", "A4");
  s.Message("4711", "20040318200000", "AT", "00", "M_A", "A4");
  s.Message("4711", "20040318230000", "AE", "00", "M_A", "A5");
  s.Message("4711", "20040319220000", "AB", "00", "M_A", "A6");
  s.Message("4711", "20040320090000", "AU", "00", "M_A", "A6");
  s.Buffer("4711", "A6", "M_A", "1");
  // 4712: a weekend occupation, one over midnight, an unknown code and a
  // message of another object type.
  s.Message("4712", "20040314063000", "AB");
  s.Message("4712", "20040314120000", "AE");
  s.Message("4712", "20040317143000", "AB");
  s.Message("4712", "20040317150000", "XX");
  s.Message("4712", "20040317160000", "AU", "00", "M__");
  s.Message("4712", "20040318010000", "AE");
  // 4713: occupations that begin and end in the gaps of its own model.
  s.Message("4713", "20040316154000", "AB");
  s.Message("4713", "20040316162000", "AU");
  s.Message("4713", "20040316180000", "AW");
  s.Message("4713", "20040316235000", "AE");
  s.Message("4713", "20040319060000", "AB");
  s.Message("4713", "20040319073000", "AE");
  // 4800: one occupation, no model.
  s.Message("4800", "20040318100000", "AB");
  s.Message("4800", "20040318110000", "AE");

  // Markers: two for one workplace, one of another kind that no run touches.
  s.Marker("4711", "20040316083000", "A1");
  s.Marker("4711", "20040318120000", "A2");
  s.Marker("4713", "20040317000000");
  s.Marker("4800", "20040319100000");
  s.Marker("4712", "20040317000000", "A1", "XYZ");
  // A record of an earlier run outside every span.
  s.Exec(
      "INSERT INTO Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaEdt,NzaBzA,NzaDat) "
      "VALUES (12,'4711',' ',' ','OLD','2004-03-05 06:00:00','2004-03-05 14:00:00',99,"
      "'2004-03-06 01:00:00')");
  s.ParameterRow(4, "2003-01-01", "2003-12-31");
  s.ParameterRow(4, "2004-01-01", "2004-12-31");
  s.ParameterRow(5, "2004-01-01", "2004-12-31");
}

const Texts kModeX = {"QUORVELT", "APL", "0000000000", "20040314", "00000000"};
const Texts kModeM = {"MEIER", "APL", "0000000000"};

// A failure that is no lost connection: the run goes on after it.
constexpr int kFault = rt::kResourceBusy;

// The statements of a clean run, by number (index 0 unused): the step
// (open, fetch, close, select, exec, savepoint, commit, lock) and the operation.
struct Trace {
  std::vector<std::string> step, op;
  long Size() const { return static_cast<long>(op.size()) - 1; }
};

Trace ReadTrace(const std::string& path) {
  Trace t;
  t.step.push_back("");
  t.op.push_back("");
  std::istringstream in(support::ReadFile(path));
  long n;
  std::string step, op;
  while (in >> n >> step >> op) {
    if (n != t.Size() + 1) ADD_FAILURE() << "trace out of order at " << n;
    t.step.push_back(step);
    t.op.push_back(op);
  }
  return t;
}

// One mode of the sweep: the pristine database, the clean run's trace and
// the state it leaves.
struct Scenario {
  std::unique_ptr<support::E2eSite> site;
  std::string pristine;
  Texts args;
  Trace trace;
  support::State clean;
  Texts pristineRecords;
  std::string setupError;
};

std::map<char, std::unique_ptr<Scenario>>& Scenarios() {
  static std::map<char, std::unique_ptr<Scenario>> all;
  return all;
}

Scenario& Get(char mode) {
  auto& slot = Scenarios()[mode];
  if (slot) return *slot;
  slot = std::make_unique<Scenario>();
  Scenario& sc = *slot;
  sc.site = std::make_unique<support::E2eSite>();
  SweepPlant(*sc.site);
  sc.pristine = support::KeepPristine(*sc.site);
  sc.args = mode == 'X' ? kModeX : kModeM;
  sc.pristineRecords = support::Snapshot(sc.pristine).records;

  Lane base(sc.site->dir() + "/base");
  base.CopyDb(sc.pristine);
  const std::string tracePath = base.root() + "/trace";
  Outcome o = base.Run(sc.args, {support::TraceTo(tracePath)});
  if (!support::CleanExit(o))
    sc.setupError = "clean run: " + std::string(support::CleanExit(o).message());
  if (!base.Log().empty()) sc.setupError += " clean run logged: " + base.Log();
  sc.trace = ReadTrace(tracePath);
  sc.clean = support::Snapshot(base.DbPath());
  return sc;
}

// The entry of a failed read of a cursor or a single-row read, by operation.
struct ReadNames {
  const char* op;
  const char* open;  // the open's name; for a single-row read its own
  const char* read;  // the fetch's name
  const char* table;
  const char* action;  // of a single-row read: "Select", "Count"
};
constexpr ReadNames kReads[] = {
    {"Mel_Apl", "Mel_Apl_Open", "Mel_Apl_Read", "Kvn560Mel", nullptr},
    {"Mel_AplDesc", "Mel_AplDesc_Open", "Mel_AplDesc_Read", "Kvn560Mel", nullptr},
    {"Map_Apl", "Map_Apl_Open", "Map_Apl_Read", "Kvn565Map", nullptr},
    {"Aem_Apg_Open", "Aem_Apg_Open", "Aem_Apg_Read", "Kvn532Aem", nullptr},
    {"Emo_PKeyOpen", "Emo_PKeyOpen", "Emo_PKeyRead", "Kvn533Emo", nullptr},
    {"Pms_Emo_Open", "Pms_Emo_Open", "Pms_Emo_Read", "Kvn535Pms", nullptr},
    {"Apl_PKeyOpen", "Apl_PKeyOpen", nullptr, "Kvn531Apl", nullptr},
    {"Mrk_MrkKng", "Mrk_MrkKng_Open", nullptr, "Kvn563Mrk", nullptr},
    {"Aem_Count", "Aem_Count", nullptr, "Kvn532Aem", "Count"},
    {"Aem_DayCount", "Aem_DayCount", nullptr, "Kvn532Aem", "Count"},
    {"Apl_PKeySel", "Apl_PKeySel", nullptr, "Kvn531Apl", "Select"},
    {"Pms_SumPause", "Pms_SumPause", nullptr, "Kvn535Pms", "Select"},
};

std::string Failure(const std::string& message, const std::string& funktion) {
  return Entry(message, funktion, kFault);
}

// The entry of a failed write (or of its commit), by operation.
Texts WriteEntries(const std::string& op) {
  if (op == "Nza_PKeyIns")
    return {Failure(kGapText, "Nza_PKeyIns"), Failure("Nza_PKeyIns", "Nza_PKeyIns()"),
            Failure(kClosingText, "Nza_PKeyIns")};
  if (op == "Nza_Del_SA12") return {Failure("Fehler bei Delete Kvn590Nza", op)};
  if (op == "Mrk_PKeyDayDel" || op == "Mrk_Del_AplLzm")
    return {Failure("Fehler bei Delete Kvn563Mrk", op)};
  if (op == "Nzp_PKeyUpd") return {Failure("Fehler bei Update Kvn591Nzp", "Nzp_PKeyUpd()")};
  return {"<a write the sweep does not know: " + op + ">"};
}

// What a failure of statement n may leave in the log: exactly one of these
// texts ("" for nothing).
Texts Expected(const Trace& t, long n) {
  const std::string& step = t.step[n];
  const std::string& op = t.op[n];
  // Not examined: a close, a savepoint and its release, and the closing
  // commit of the run, which finds nothing pending.
  if (step == "close" || step == "savepoint" || step == "release" ||
      (step == "commit" && n == t.Size()))
    return {""};
  // The stamp's write commits itself; every other commit is a pass's.
  if (step == "commit" && t.op[n - 1] == "Nzp_PKeyUpd") return WriteEntries(t.op[n - 1]);
  if (step == "commit") return {Failure("Fehler bei Commit Kvn590Nza", "EvaluateWorkplace")};
  if (step == "exec") return WriteEntries(op);
  if (step == "lock" || step == "begin")
    return {Failure("Arbeitsplatz von anderem Lauf belegt", "EvaluateWorkplace")};
  if (op == "Nzp_PKeyRead") return {Failure("Fehler bei ReadKey Kvn591Nzp", "Nzp_PKeyRead()")};
  if (op == "Bak_DayAdd")
    return {Failure("Fehler bei Read Kvn133Bak", "Bak_DayAdd"),
            Failure("Beginndatum nicht im Betriebskalender", "EvaluateWorkplace"),
            Failure("Kein Folgetag im Betriebskalender", "EvaluateWorkplace")};
  if (op == "Apl_PKeyOpen" && step == "fetch")
    return {Failure("Fehler Apl lesen", "Apl_PKeyRead()")};
  if (op == "Mrk_MrkKng" && step == "fetch")
    return {Failure("Cursor-Read fehlgeschlagen ", "Mrk_MrkKng_Read")};
  for (const ReadNames& r : kReads) {
    if (op != r.op) continue;
    const std::string table = r.table;
    if (step == "select")
      return {Failure("Fehler bei " + std::string(r.action) + " " + table, r.open)};
    if (step == "open") return {Failure("Fehler bei Open " + table, r.open)};
    if (step == "fetch") return {Failure("Fehler bei Read " + table, r.read)};
  }
  return {"<a statement the sweep does not know: " + step + " " + op + ">"};
}

std::string CheckLog(const Texts& oneOf, const std::string& log) {
  if (std::find(oneOf.begin(), oneOf.end(), log) != oneOf.end()) return "";
  return "log " + (log.empty() ? std::string("empty") : Printable(log)) + ", want " +
         (oneOf[0].empty() ? std::string("empty") : Printable(oneOf[0]));
}

// Every record the failed run left is one the clean run writes, or one that
// was there before: none is computed from a failed read.
std::string CheckRecords(const Scenario& sc, const support::State& left) {
  for (const std::string& r : left.records) {
    if (std::find(sc.clean.records.begin(), sc.clean.records.end(), r) != sc.clean.records.end())
      continue;
    if (std::find(sc.pristineRecords.begin(), sc.pristineRecords.end(), r) !=
        sc.pristineRecords.end())
      continue;
    return "a record no clean run writes: " + r;
  }
  return "";
}

// Each workplace's records as a killed run leaves them: as before its pass
// or as a complete rebuild, never some of each.
std::map<std::string, Texts> ByWorkplace(const Texts& records) {
  std::map<std::string, Texts> by;
  for (const std::string& r : records) {
    const std::size_t a = r.find(',');
    const std::size_t b = r.find(',', a + 1);
    by[r.substr(a + 1, b - a - 1)].push_back(r);
  }
  return by;
}

std::string NoMixedPass(const Scenario& sc, const support::State& left) {
  const auto before = ByWorkplace(sc.pristineRecords);
  const auto rebuilt = ByWorkplace(sc.clean.records);
  const auto now = ByWorkplace(left.records);
  for (const char* apl : {"'4711'", "'4712'", "'4713'", "'4800'"}) {
    auto of = [&](const std::map<std::string, Texts>& m) {
      auto it = m.find(apl);
      return it == m.end() ? Texts{} : it->second;
    };
    const Texts got = of(now);
    if (got != of(before) && got != of(rebuilt))
      return std::string("workplace ") + apl +
             " neither as before nor rebuilt: " + support::FirstDifference(of(rebuilt), got);
  }
  return "";
}

// The rerun after a failed or killed run: the same command without a fault.
// A pass that failed kept its markers, so the rerun repeats it; it must log
// nothing and leave the clean run's state.
std::string Rerun(const Scenario& sc, const Lane& lane) {
  lane.ClearLog();
  Outcome o = lane.Run(sc.args);
  if (auto c = support::CleanExit(o); !c) return std::string("rerun: ") + c.message();
  if (!lane.Log().empty()) return "rerun logged " + Printable(lane.Log());
  if (auto same = support::SameState(sc.clean, support::Snapshot(lane.DbPath())); !same)
    return std::string("rerun differs from the clean run: ") + same.message();
  return "";
}

// Runs `one` for every item on two lanes at once; returns the failures.
template <typename One>
std::vector<std::string> OnTwoLanes(const Scenario& sc, const std::string& name,
                                    const std::vector<long>& items, One one) {
  std::vector<std::string> failures;
  std::mutex mu;
  std::atomic<std::size_t> next{0};
  auto worker = [&](int k) {
    Lane lane(sc.site->dir() + "/" + name + std::to_string(k));
    for (std::size_t i; (i = next++) < items.size();) {
      std::string f = one(lane, items[i]);
      if (!f.empty()) {
        std::lock_guard<std::mutex> lock(mu);
        failures.push_back("N=" + std::to_string(items[i]) + " (" + sc.trace.step[items[i]] + " " +
                           sc.trace.op[items[i]] + "): " + f);
      }
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  std::sort(failures.begin(), failures.end());
  return failures;
}

void Report(const std::vector<std::string>& failures) {
  for (std::size_t i = 0; i < failures.size() && i < 25; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(failures.size(), 0u) << "statements that went wrong";
}

// Under the sanitizers every process runs several times slower: the sweep
// then fails every fifth step (opens, fetches, closes, selects, writes,
// savepoints and their releases; five is prime to the three steps of a
// guarded write, so each of them is met) and every commit, begin, lock and
// rollback, so that it stays within its time. The build without sanitizers
// fails every step.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSampled = true;
#else
constexpr bool kSampled = false;
#endif

bool Swept(const std::string& step, long n) {
  if (!kSampled || n % 5 == 0) return true;
  return step == "commit" || step == "begin" || step == "lock" || step == "rollback";
}

class FaultSweep : public ::testing::TestWithParam<char> {
 protected:
  static void TearDownTestSuite() { Scenarios().clear(); }
};

TEST_P(FaultSweep, EveryStatementFailingInTurnIsReportedAndRepairedByARerun) {
  const Scenario& sc = Get(GetParam());
  ASSERT_EQ(sc.setupError, "");
  const Trace& t = sc.trace;
  const long S = t.Size();
  ASSERT_GT(S, 500);
  ASSERT_GT(sc.clean.records.size(), 25u);
  std::vector<long> all;
  for (long n = 1; n <= S; ++n)
    if (Swept(t.step[n], n)) all.push_back(n);

  std::atomic<int> reported{0};
  const auto started = std::chrono::steady_clock::now();
  auto failures = OnTwoLanes(sc, "fault", all, [&](const Lane& lane, long n) -> std::string {
    lane.CopyDb(sc.pristine);
    lane.ClearLog();
    Outcome o = lane.Run(sc.args, {support::FaultAt(n, kFault)});
    if (auto c = support::CleanExit(o); !c) return c.message();
    const std::string log = lane.Log();
    if (std::string f = CheckLog(Expected(sc.trace, n), log); !f.empty()) return f;
    if (!log.empty()) ++reported;
    {
      support::DbFile db(lane.DbPath());
      if (std::string h = support::HalfWrittenRecords(db); h != "0")
        return h + " half-written records";
    }
    if (std::string r = CheckRecords(sc, support::Snapshot(lane.DbPath())); !r.empty()) return r;
    return Rerun(sc, lane);
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ sweep %c ] %ld statements failed in turn (%d reported), %zu records, %.1f s\n",
              GetParam(), S, reported.load(), sc.clean.records.size(), seconds);
  Report(failures);
}

// Kill points: evenly spread over the run, the three statements of a
// guarded write (savepoint, statement, release or commit) of the first, a
// middle and the last insert, of the stamp and of a marker deletion, and the
// begin and the commit of the first, a middle and the last pass.
std::vector<long> KillPoints(const Trace& t) {
  std::vector<long> points;
  const long S = t.Size();
  for (long i = 1; i < 40; ++i) points.push_back(i * S / 40);
  std::vector<long> writes;
  for (long n = 2; n < S; ++n)
    if (t.step[n - 1] == "savepoint" && t.step[n] == "exec") writes.push_back(n);
  auto guarded = [&](long n) {
    for (long k : {n - 1, n, n + 1}) points.push_back(k);
  };
  std::vector<long> inserts, others;
  for (long n : writes) (t.op[n] == "Nza_PKeyIns" ? inserts : others).push_back(n);
  if (!inserts.empty()) {
    guarded(inserts.front());
    guarded(inserts[inserts.size() / 2]);
    guarded(inserts.back());
  }
  for (const char* op : {"Nzp_PKeyUpd", "Mrk_PKeyDayDel", "Mrk_Del_AplLzm", "Nza_Del_SA12"}) {
    auto it = std::find_if(others.begin(), others.end(), [&](long n) { return t.op[n] == op; });
    if (it != others.end()) guarded(*it);
  }
  std::vector<long> begins, commits;
  for (long n = 1; n < S; ++n) {
    if (t.step[n] == "begin") begins.push_back(n);
    if (t.step[n] == "commit" && t.op[n - 1] != "Nzp_PKeyUpd") commits.push_back(n);
  }
  for (const std::vector<long>* ends : {&begins, &commits}) {
    if (ends->empty()) continue;
    for (long n : {ends->front(), (*ends)[ends->size() / 2], ends->back()}) points.push_back(n);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

TEST_P(FaultSweep, KilledAnywhereTheFileOpensCleanlyAndARerunRepairs) {
  const Scenario& sc = Get(GetParam());
  ASSERT_EQ(sc.setupError, "");
  const std::vector<long> points = KillPoints(sc.trace);
  ASSERT_GE(points.size(), 30u);

  const auto started = std::chrono::steady_clock::now();
  auto failures = OnTwoLanes(sc, "kill", points, [&](const Lane& lane, long n) -> std::string {
    lane.CopyDb(sc.pristine);
    lane.ClearLog();
    Outcome o = lane.Run(sc.args, {support::KillAt(n)});
    if (o.hung || !o.signalled || o.signal != SIGKILL) return "not killed";
    if (!lane.Log().empty()) return "killed run logged " + Printable(lane.Log());
    {
      support::DbFile db(lane.DbPath());
      if (std::string ok = db.One("PRAGMA integrity_check"); ok != "ok") return "integrity: " + ok;
      if (std::string h = support::HalfWrittenRecords(db); h != "0")
        return h + " half-written records";
    }
    if (std::string m = NoMixedPass(sc, support::Snapshot(lane.DbPath())); !m.empty()) return m;
    return Rerun(sc, lane);
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ crash %c ] %zu kill points of %ld statements, %.1f s\n", GetParam(), points.size(),
              sc.trace.Size(), seconds);
  Report(failures);
}

INSTANTIATE_TEST_SUITE_P(Reliability, FaultSweep, ::testing::Values('X', 'M'),
                         [](const auto& info) { return std::string("Mode") + info.param; });

// A write whose commit fails is undone, as the database undoes a transaction
// whose commit it refused, and its caller gets the commit's failure: a later
// commit never makes it lasting behind its caller's back.
TEST(FaultSweepGuardedWrite, AWriteWhoseCommitFailsIsUndoneAndFails) {
  support::SqliteFile file;
  ASSERT_EQ(file.Connect(), rt::kOk);
  auto record = [](const char* time) {
    db::Kvn590Nza n{};
    n.NzaSa = 12;
    pelvaro::CopyText(n.NzaApl, "4711");
    pelvaro::CopyText(n.NzaApk, " ");
    pelvaro::CopyText(n.NzaApp, " ");
    pelvaro::CopyText(n.NzaPnr, "Frueh");
    pelvaro::CopyText(n.NzaDtmDay, "20040315");
    pelvaro::CopyText(n.NzaDtmTime, time);
    pelvaro::CopyText(n.NzaEdtDay, "20040315");
    pelvaro::CopyText(n.NzaEdtTime, "140000");
    return n;
  };
  const db::Kvn590Nza first = record("060000"), second = record("070000");
  ASSERT_EQ(db::Nza_PKeyIns(&second), rt::kOk);

  support::InjectFault("CommitWork", kFault);
  EXPECT_EQ(db::Nza_PKeyIns(&first), kFault);
  EXPECT_EQ(db::Nza_PKeyIns(&second), rt::kUniqueViolation);
  db::dbDisconnect();
  EXPECT_EQ(file.Rows("SELECT strftime('%H%M%S',NzaDtm) FROM Kvn590Nza ORDER BY NzaDtm"),
            (Texts{"070000"}));
  // Written again, it stays.
  EXPECT_EQ(db::Nza_PKeyIns(&first), rt::kOk);
  rt::Disconnect();
  EXPECT_EQ(file.Rows("SELECT strftime('%H%M%S',NzaDtm) FROM Kvn590Nza ORDER BY NzaDtm"),
            (Texts{"060000", "070000"}));
}

}  // namespace

}  // namespace pelvaro
