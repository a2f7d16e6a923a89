// Helpers for the reliability tests: site folders of their own beside the one
// an E2eSite lays out (so that several runs can go at once, each in its own
// folder, on a copy of one database file), runs of the batch program with a
// watchdog that reports a killed or hanging run instead of failing the test
// from a worker thread, and snapshots of what a run leaves in a database file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/E2eFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Rows.h"
#include "tests/support/Site.h"

namespace pelvaro::support {

using Outcome = ProcessResult;

// A site of its own below `root`: ROOT/files/korvane.ini naming ROOT/<db>,
// the working directory four levels below ROOT with its Msg folder.
class Lane {
 public:
  Lane() = default;
  Lane(const std::string& root, const std::string& dbName = "test.db")
      : layout_(root), db_(dbName) {
    layout_.Create();
    WriteConfig(ConfigPath(), SiteLayout::FromWorkDir(db_));
  }
  const std::string& root() const { return layout_.root(); }
  std::string DbPath() const { return layout_.InRoot(db_); }
  std::string WorkDir() const { return layout_.WorkDir(); }
  std::string ConfigPath() const { return layout_.ConfigPath(); }
  std::string LogPath() const { return layout_.LogPath(); }
  std::string Log() const { return layout_.Log(); }
  void ClearLog() const { std::filesystem::remove(LogPath()); }

  // The database file replaced by a copy of `pristine` (its WAL and shared
  // memory files go too).
  void CopyDb(const std::string& pristine) const {
    namespace fs = std::filesystem;
    fs::remove(DbPath() + "-wal");
    fs::remove(DbPath() + "-shm");
    fs::copy_file(pristine, DbPath(), fs::copy_options::overwrite_existing);
  }

  // Runs the program with the frozen clock in this site's working directory.
  // A run that has not ended within `limit` is killed and marked hung. The
  // program itself is the process, its clock stopped by the test hook (a
  // clock library preloaded into it would not start under the sanitizers).
  Outcome Run(const Texts& args, const Texts& env = {},
              std::chrono::milliseconds limit = kDefaultTimeLimit,
              const std::string& clock = kClock, const Texts& prefix = {}) const {
    return RunBatch(WorkDir(), args, {clock, env, limit, prefix});
  }

 private:
  SiteLayout layout_;
  std::string db_;
};

// The site's database as its plant left it, kept as pristine.db beside it,
// for every lane to start from a copy of it; returns the copy's path.
inline std::string KeepPristine(E2eSite& site) {
  const std::string pristine = site.dir() + "/pristine.db";
  site.Exec("VACUUM INTO '" + pristine + "'");
  return pristine;
}

// A SQLite site with the suite's plant (Fill), kept pristine; each lane of
// a test starts from a copy of it.
class PristineSiteTest : public ::testing::Test {
 protected:
  virtual void Fill(E2eSite& site) = 0;
  void SetUp() override {
    Fill(site);
    pristine = KeepPristine(site);
  }
  // A lane in a folder of its own under the site's, on a copy of the pristine
  // database.
  Lane Fresh(const std::string& name) const {
    Lane lane(site.dir() + "/" + name);
    lane.CopyDb(pristine);
    return lane;
  }
  E2eSite site;
  std::string pristine;
};

// The columns of a table but the named one, quoted so that a number and a
// text of the same digits stay apart.
inline std::string QuotedColumnsBut(DbFile& db, const std::string& table, const std::string& left) {
  std::string cols;
  for (const std::string& c : db.Rows("SELECT name FROM pragma_table_info('" + table + "')")) {
    if (c == left) continue;
    cols += (cols.empty() ? "quote(" : ",quote(") + c + ")";
  }
  return cols;
}

// What a run leaves: every evaluation record but its NzaDat, every marker,
// every parameter row but its NzpAdt.
struct State {
  Texts records, markers, parameters;
  bool operator==(const State&) const = default;
};

inline State Snapshot(const std::string& path) {
  DbFile db(path);
  State s;
  s.records = db.Rows("SELECT " + QuotedColumnsBut(db, "Kvn590Nza", "NzaDat") +
                      " FROM Kvn590Nza ORDER BY NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm");
  s.markers = db.Rows("SELECT " + QuotedColumnsBut(db, "Kvn563Mrk", "") +
                      " FROM Kvn563Mrk ORDER BY 1,2,3,4,5,6,7");
  s.parameters = db.Rows("SELECT " + QuotedColumnsBut(db, "Kvn591Nzp", "NzpAdt") +
                         " FROM Kvn591Nzp ORDER BY NzpAkz,NzpGvn");
  return s;
}

// Evaluation records that lack a key column, a timestamp or their insert
// time: a row written by halves.
inline std::string HalfWrittenRecords(DbFile& db) {
  return db.One(
      "SELECT count(*) FROM Kvn590Nza WHERE NzaSa IS NULL OR NzaApl IS NULL OR NzaApk IS NULL "
      "OR NzaApp IS NULL OR NzaPnr IS NULL OR NzaDtm IS NULL OR NzaEdt IS NULL OR NzaDat IS NULL");
}

// The first difference of two row lists, for a readable failure.
inline std::string FirstDifference(const Texts& want, const Texts& got) {
  for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
    std::string w = i < want.size() ? want[i] : "<none>";
    std::string g = i < got.size() ? got[i] : "<none>";
    if (w != g) return "row " + std::to_string(i) + ":\n  want " + w + "\n  got  " + g;
  }
  return "";
}

inline ::testing::AssertionResult SameState(const State& want, const State& got) {
  if (want == got) return ::testing::AssertionSuccess();
  auto f = ::testing::AssertionFailure();
  if (want.records != got.records) f << "records " << FirstDifference(want.records, got.records);
  if (want.markers != got.markers) f << " markers " << FirstDifference(want.markers, got.markers);
  if (want.parameters != got.parameters)
    f << " parameters " << FirstDifference(want.parameters, got.parameters);
  return f;
}

// The log split into its entries (each begins with the byte 0xFE).
inline Texts SplitEntries(const std::string& log) {
  Texts out;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t next = log.find('\xFE', pos + 1);
    if (next == std::string::npos) next = log.size();
    out.push_back(log.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

// The console of a run whose log and run journal could not be written, taken
// apart: its log entries, byte for byte in the log's layout, and its journal
// records, one line each (a record begins a line with {"v":).
struct Console {
  std::string log;
  Texts journal;
};
inline Console SplitConsole(const std::string& err) {
  Console out;
  std::size_t pos = 0;
  while (pos < err.size()) {
    if (err.compare(pos, 5, "{\"v\":") == 0) {
      std::size_t end = err.find('\n', pos);
      if (end == std::string::npos) end = err.size();
      out.journal.push_back(err.substr(pos, end - pos));
      pos = end + 1;
      continue;
    }
    std::size_t next = err.find("\n{\"v\":", pos);
    next = next == std::string::npos ? err.size() : next + 1;
    out.log += err.substr(pos, next - pos);
    pos = next;
  }
  return out;
}

// The journal of a whole run on the console: its start, a pass per
// workplace, its end with the outcome.
inline ::testing::AssertionResult WholeRunOnTheConsole(const Texts& journal, std::size_t passes,
                                                       const std::string& outcome) {
  if (journal.size() != passes + 2)
    return ::testing::AssertionFailure() << journal.size() << " records, want " << passes + 2;
  if (journal.front().find("\"rec\":\"start\"") == std::string::npos ||
      journal.back().find("\"rec\":\"end\"") == std::string::npos ||
      journal.back().find("\"outcome\":\"" + outcome + "\"") == std::string::npos)
    return ::testing::AssertionFailure() << journal.front() << " ... " << journal.back();
  for (std::size_t i = 1; i + 1 < journal.size(); ++i)
    if (journal[i].find("\"rec\":\"pass\"") == std::string::npos)
      return ::testing::AssertionFailure() << journal[i];
  return ::testing::AssertionSuccess();
}

inline const std::string kGapText = "Nza_PKeyIns(Dummy-Satz)";
inline const std::string kClosingText = "Nza_PKeyIns(NZA-Dummy-Abschluss)";

// An entry of an insert refused for its key (status -1).
inline bool IsInsertRefusal(const std::string& entry) {
  return entry == Entry(kGapText, "Nza_PKeyIns", -1) ||
         entry == Entry("Nza_PKeyIns", "Nza_PKeyIns()", -1) ||
         entry == Entry(kClosingText, "Nza_PKeyIns", -1);
}

// The log on one line, for a failure message.
inline std::string Printable(const std::string& log) {
  std::string out;
  for (char c : log) {
    if (c == '\r') continue;
    out += c == '\n' ? std::string(" / ") : c == '\xFE' ? std::string("<FE>") : std::string(1, c);
  }
  return out;
}

}  // namespace pelvaro::support
