// pelvaro-admin status and log, from the working directory a scheduler uses.
//
// status judges the site by the run journal (Msg/Pelvaro.jsonl and its .1):
// the latest run of each kind, the latest pass of each workplace, and when
// the workplaces last had a scheduled pass; the stamp and the plant's
// workplaces from the database. Exit 0 ok, 1 failed (a workplace's latest
// pass failed or warns, the latest run of a kind did not finish, was refused
// or failed outside its passes, or the journal, the log, the stamp or the
// database cannot be read), 2 stale (--max-age, --max-age-m). With --pid it
// judges the one run of that process. log shows every entry of the message
// log. Both read their files a piece at a time.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/Dbstd.h"
#include "db/rt/Runtime.h"
#include "tools/admin/Admin.h"
#include "tools/readers/JournalReader.h"
#include "tools/readers/LogReader.h"
#include "tools/report/Records.h"
#include "tools/readers/RunHistory.h"
#include "tools/admin/Site.h"
#include "tools/readers/TextEdges.h"
#include "tools/admin/WinFiles.h"
#include "util/Clock.h"
#include "util/Env.h"
#include "util/Json.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {

// The log as the program names it, its ".old" (moved aside after 3001
// entries of one run) and logrotate's first rotated file, oldest first.
const char* const kLogFiles[] = {".old", "Msg/Pelvaro.Txt.1", "Msg/Pelvaro.Txt"};
// Lines of a kind shown in the text output; the rest are counted.
constexpr std::size_t kShownLines = 50;
// Unreadable journal lines and log entries beyond this many are only counted in unreadableCount,
// not kept for display.
constexpr std::size_t kShownUnreadable = 5;

// Options shared by status and log, though log uses only workdir and stderrFiles. The Setup
// functions hold them in a shared_ptr so the runner lambda can still read them after parsing has
// filled them in.
struct LogArgs {
  std::string workdir;
  std::vector<std::string> stderrFiles;
  std::string since;
  // 0 means --pid was not given. The option's PositiveNumber check keeps a typed pid above 0.
  long pid = 0;
  // Kept as the typed text and converted to milliseconds only in RunStatus. The text is reused as
  // typed in the stale reason, e.g. "within 26h".
  std::string maxAge, maxAgeM;
  bool json = false;
  // Empty means no metrics file is written.
  std::string metrics;
};

// Called after EnterWorkdir, so it shows the directory the files were read from. Returns "?" when
// getcwd fails, e.g. for a path longer than the buffer.
std::string Cwd() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "?";
}

// ---------------------------------------------------------------- times

// Milliseconds of a duration: "26" and "26h" hours, "90m" minutes; false
// for anything else.
bool ParseDuration(const std::string& text, std::int64_t* ms) {
  // The unit starts as hours, so a bare "26" gives 26 * 3600000 = 93600000 ms.
  std::string digits = text;
  std::int64_t unit = 3600000;
  // Only one trailing unit letter is stripped. "26hm" leaves "26h", which the digit test below
  // rejects.
  if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'm')) {
    if (digits.back() == 'm') unit = 60000;
    digits.pop_back();
  }
  // An empty rest ("", "h") fails. The six-digit limit keeps the product small: 999999 h is about
  // 3.6e12 ms, far inside int64. It also means stoll only ever sees plain digits.
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *ms = std::stoll(digits) * unit;
  return true;
}

// CLI11 validator form: an empty string accepts the value, and any other text is the error
// reported for the option.
std::string DurationCheck(const std::string& text) {
  std::int64_t ms;
  return ParseDuration(text, &ms)
             ? std::string()
             : "not a duration: " + text + " (hours as 26 or 26h, minutes as 90m)";
}

// The instant of --since: a time with its offset ("...Z", "...+01:00") as
// the journal and pelvaro-run write it, or a local time of this machine.
bool SinceMs(const std::string& text, std::int64_t* ms) {
  // A text with an offset is tried first. It is read as local time only when that parse fails.
  if (ParseUtcText(text, ms)) return true;
  // The substr positions below require ParseTime's result to be fourteen digits in yyyymmddHHMMSS
  // order.
  const std::string local = ParseTime(text);
  if (local.empty()) return false;
  std::tm tm{};
  tm.tm_year = std::stoi(local.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(local.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(local.substr(6, 2));
  tm.tm_hour = std::stoi(local.substr(8, 2));
  tm.tm_min = std::stoi(local.substr(10, 2));
  tm.tm_sec = std::stoi(local.substr(12, 2));
  // -1 lets mktime decide from the date whether daylight saving applies, so a summer local time is
  // not off by an hour.
  tm.tm_isdst = -1;
  // mktime interprets tm as local time and returns -1 when it cannot represent it.
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  *ms = static_cast<std::int64_t>(t) * 1000;
  return true;
}

// "2026-12-13 06:00:00.123 UTC".
std::string Shown(std::int64_t ms) {
  // Characters 0-9 of UtcText are the date, and the separator at 10 becomes a space. The 12
  // characters from 11 are the time with milliseconds, e.g. "06:00:00.123".
  const std::string t = UtcText(ms);
  return t.substr(0, 10) + " " + t.substr(11, 12) + " UTC";
}

// One decimal: 12340 ms gives "12.3 s".
std::string Seconds(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
  return buf;
}

// One decimal: 5400000 ms gives "1.5 h".
std::string Hours(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f h", static_cast<double>(ms) / 3600000.0);
  return buf;
}

// The kind "-" stands for a run whose command line named no mode. It is also the key that
// RunStatus and the metrics skip.
std::string KindText(const std::string& kind) {
  return kind == "-" ? std::string("a run that named no mode") : "mode " + EscapedUtf8(kind);
}

// ---------------------------------------------------------------- reading

struct FileCount {
  std::string path;
  std::int64_t count = 0;
};

// What the journal files and the stderr files held.
struct JournalRead {
  // One entry per file listed, in the order the files were read.
  std::vector<FileCount> files;
  std::vector<JournalUnreadable> unreadable;  // the first few
  // Every unreadable line seen, including those not kept in `unreadable`.
  std::int64_t unreadableCount = 0;
  // Only the first error is kept; later files are still read.
  std::string error;  // a file that exists but cannot be read
};

// Streams every journal record of the working directory and of the stderr
// files into `take`.
template <typename Take>
JournalRead ReadJournal(const std::vector<std::string>& stderrFiles, Take take) {
  // Every file goes through the same loop. The second member of each pair is passed to
  // JournalStream and tells it whether the file is a stderr file.
  JournalRead out;
  std::vector<std::pair<std::string, bool>> files;
  // The working directory's journal files come first, then the stderr files in the order given on
  // the command line.
  for (const char* f : kJournalFiles) files.emplace_back(f, false);
  for (const std::string& f : stderrFiles) files.emplace_back(f, true);
  for (const auto& [path, mixed] : files) {
    JournalStream stream(path, mixed);
    std::string error;
    // A file that cannot be opened contributes only the first error and is skipped. The remaining
    // files are still read.
    if (!stream.Open(&error)) {
      if (out.error.empty()) out.error = error;
      continue;
    }
    FileCount count{path, 0};
    JournalRecord r;
    std::optional<JournalUnreadable> unreadable;
    // Next returns false at the end or on a read error. An unreadable line comes back with
    // `unreadable` set instead of a record.
    while (stream.Next(&r, &unreadable, &error)) {
      if (unreadable) {
        ++out.unreadableCount;
        if (out.unreadable.size() < kShownUnreadable) out.unreadable.push_back(*unreadable);
        continue;
      }
      ++count.count;
      // `take` sees only readable records, file by file and in file order.
      take(r);
    }
    // A read error in the middle of a file keeps the records counted before it.
    if (!error.empty() && out.error.empty()) out.error = error;
    // Journal files of the working directory that do not exist are left out of the listing. A
    // stderr file named on the command line is always listed, even with 0 records.
    if (stream.exists() || mixed) out.files.push_back(count);
  }
  return out;
}

struct LogRead {
  std::vector<FileCount> files;
  std::vector<LogRecord> unreadable;  // the first few
  std::int64_t unreadableCount = 0;
  std::vector<LogRecord> entries;  // the entries kept (those of the stderr files)
  std::string error;
};

// Streams the log files (without `onlyStderr`) and the stderr files,
// counting their entries; the stderr files' entries are kept.
LogRead ReadLogs(const std::vector<std::string>& stderrFiles, bool onlyStderr) {
  // Same shape as ReadJournal. Here the pair's second member decides whether entries are kept,
  // which is true only for stderr files.
  LogRead out;
  std::vector<std::pair<std::string, bool>> files;
  // With --pid only the stderr files are read; the working directory's log is skipped.
  if (!onlyStderr)
    for (const char* f : kLogFiles) files.emplace_back(f, false);
  for (const std::string& f : stderrFiles) files.emplace_back(f, true);
  for (const auto& [path, keep] : files) {
    LogStream stream(path);
    std::string error;
    if (!stream.Open(&error)) {
      if (out.error.empty()) out.error = error;
      continue;
    }
    FileCount count{path, 0};
    LogRecord r;
    while (stream.Next(&r, &error)) {
      if (!r.readable) {
        ++out.unreadableCount;
        if (out.unreadable.size() < kShownUnreadable) out.unreadable.push_back(r);
        continue;
      }
      ++count.count;
      // At most 1000 entries are kept across all stderr files together. Entries past that are
      // still counted.
      if (keep && out.entries.size() < 1000) out.entries.push_back(r);
    }
    if (!error.empty() && out.error.empty()) out.error = error;
    // Msg/Pelvaro.Txt is listed even when it is missing or empty, so the output shows that the
    // main log had nothing. Stderr files are always listed.
    if (stream.exists() || std::string(path) == "Msg/Pelvaro.Txt" || keep)
      out.files.push_back(count);
  }
  return out;
}

// The stamp of the parameter row of kind 4 valid today and the plant's
// workplaces (as mode X selects them), read as the program connects.
struct DbRead {
  // True only after both the stamp and the workplaces were read. inPlant and the staleness check
  // depend on it.
  bool read = false;
  std::string stamp, user;  // stamp yyyymmddHHMMSS, "" when never stamped
  // A set, so the workplaces come sorted and without duplicates.
  std::set<std::string> workplaces;
  std::string error;
};

// Connects with the credentials from ReadCredentials, reads the stamp, then the workplaces. It
// disconnects on every path after a successful connect, and each failure becomes `error` rather
// than an abort.
DbRead ReadDb() {
  DbRead out;
  const Credentials c = ReadCredentials();
  std::string why;
  // A nonzero result means no connection was made, so there is nothing to disconnect.
  if (ConnectAs(c, &why) != 0) {
    out.error = "the database cannot be read: " + why;
    return out;
  }
  // The row is zero-filled and only its kind field is set to 4 before the read. rt::kNoData gets
  // its own message; any other nonzero status is reported by number.
  db::Kvn591Nzp nzp{};
  nzp.NzpAkz = 4;
  const int status = db::Nzp_PKeyAdt(&nzp);
  if (status != 0) {
    out.error = status == rt::kNoData
                    ? "the stamp cannot be read: no parameter row of kind 4 valid today"
                    : "the stamp cannot be read: reading the parameter row failed with status " +
                          std::to_string(status);
    rt::Disconnect();
    return out;
  }
  out.stamp = std::string(TextOf(nzp.NzpAdt));
  out.user = std::string(TextOf(nzp.NzpAus));
  std::vector<std::string> workplaces;
  const int read = ReadWorkplaces("", &workplaces);
  // The connection is closed before the result is checked, so it is released whether or not the
  // workplaces were read.
  rt::Disconnect();
  if (read != 0) {
    out.error = "the workplaces cannot be read: status " + std::to_string(read);
    return out;
  }
  out.workplaces.insert(workplaces.begin(), workplaces.end());
  out.read = true;
  return out;
}

// ---------------------------------------------------------------- output

// The journal's texts are shown in UTF-8 with their control characters
// escaped, one line each, as the log's entries are.
std::string FailureText(const JournalFailure& f) {
  // The table, when present, wins over the statement. The statement is shown only when it adds
  // something beyond the function's name.
  std::string text =
      std::to_string(f.code) + " " + EscapedUtf8(f.function) + ": " + EscapedUtf8(f.message);
  if (!f.table.empty())
    text += " (table " + EscapedUtf8(f.table) + ")";
  else if (!f.statement.empty() && f.statement != f.function)
    text += " (" + EscapedUtf8(f.statement) + ")";
  // An explanation from Meaning for this message and code is appended after "  -- " only when one
  // exists.
  const std::string meaning = Meaning(f.message, std::to_string(f.code));
  if (!meaning.empty()) text += "  -- " + meaning;
  return text;
}

// Unlike the text form, the JSON form carries both table and statement when present. It always has
// a "meaning" key, possibly empty.
std::string FailureJson(const JournalFailure& f) {
  JsonWriter w;
  w.Text("function", f.function).Text("message", f.message).Number("code", f.code);
  if (!f.table.empty()) w.Text("table", f.table);
  if (!f.statement.empty()) w.Text("statement", f.statement);
  w.Text("meaning", Meaning(f.message, std::to_string(f.code)));
  return w.Done();
}

std::string WarningText(const JournalWarning& w) {
  // The known code "no-shift-model" becomes a sentence with singular or plural days, e.g. "on 1
  // day of ... to ...". Any other code is shown as "code: text".
  if (w.code == "no-shift-model")
    return "no shift-model assignment (its own, or its group's when it has none of its own) on " +
           std::to_string(w.days) + (w.days == 1 ? " day" : " days") + " of " +
           EscapedUtf8(w.first) + " to " + EscapedUtf8(w.last) + ": no shift evaluated there";
  return EscapedUtf8(w.code) + ": " + EscapedUtf8(w.text);
}

// Each warning carries its raw fields plus the same sentence the text output prints, so JSON
// readers need not build it.
std::string WarningsJson(const std::vector<JournalWarning>& warnings) {
  std::string out = "[";
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    JsonWriter w;
    w.Text("code", warnings[i].code)
        .Number("days", warnings[i].days)
        .Text("first", warnings[i].first)
        .Text("last", warnings[i].last)
        .Text("text", WarningText(warnings[i]));
    out += (i ? "," : "") + w.Done();
  }
  return out + "]";
}

// One line per pass: workplace, kind, time of the record, and its day range.
std::string PassText(const JournalRecord& p) {
  return EscapedUtf8(p.workplace) + ": " + KindText(p.kind) + ", " + Shown(p.atMs) + ", days " +
         EscapedUtf8(p.begin) + " to " + EscapedUtf8(p.end);
}

// `inPlant` tells whether the workplace is one of the database's workplaces. RunStatus passes true
// for every workplace when the database could not be read, and the pid path always passes true.
std::string PassJson(const JournalRecord& p, bool inPlant) {
  JsonWriter w;
  w.Text("workplace", p.workplace)
      .Text("kind", p.kind)
      .Text("mode", p.mode)
      .Text("run", p.run)
      .Text("at", p.at)
      .Text("begin", p.begin)
      .Text("end", p.end)
      .Text("outcome", p.outcome)
      .Bool("committed", p.committed)
      .Number("deleted", p.deleted)
      .Number("written", p.written)
      .Bool("inPlant", inPlant);
  if (p.failure) w.Raw("failure", FailureJson(*p.failure));
  // Failure appears only when the pass has one, but "warnings" is always present, as [] when
  // empty.
  w.Raw("warnings", WarningsJson(p.warnings));
  return w.Done();
}

const char* LifeWord(RunLife life) {
  switch (life) {
    case RunLife::kEnded:
      return "ended";
    case RunLife::kRunning:
      return "running";
    case RunLife::kDidNotFinish:
      return "did-not-finish";
    case RunLife::kCannotTell:
      return "cannot-tell";
  }
  // Reached only for a value outside the four named states.
  return "?";
}

// The run's state: its outcome when it ended, else whether it runs.
std::string StateOf(const RunInfo& run, RunLife life) {
  // run.end is dereferenced only for kEnded, as in RunText and KindReason.
  return life == RunLife::kEnded ? run.end->outcome : LifeWord(life);
}

std::string RunText(const RunInfo& run, RunLife life) {
  std::string text;
  if (run.start)
    text = "started " + Shown(run.startMs);
  else
    text = "start not in the journal";
  switch (life) {
    case RunLife::kEnded: {
      const JournalRecord& e = *run.end;
      text += ", ended " + Shown(e.atMs);
      // Duration only when the start record is in the journal: a start at 06:00:00.000 and an end
      // at 06:00:12.340 give "(12.3 s)".
      if (run.start) text += " (" + Seconds(e.atMs - run.startMs) + ")";
      text += ": " + e.outcome;
      // A refused run shows only its first failure message. No counts follow, since it evaluated
      // nothing.
      if (e.outcome == "refused") {
        if (!e.failures.empty()) text += " (" + EscapedUtf8(e.failures.front().message) + ")";
        return text;
      }
      text += " - " + std::to_string(e.workplaces) + " workplaces, " + std::to_string(e.passes) +
              " passes, " + std::to_string(e.failedPasses) + " failed, " +
              std::to_string(e.written) + " records written, " +
              (e.stamped ? "stamped" : "not stamped");
      return text;
    }
    case RunLife::kRunning:
      // A run without an end record reports the passes the history counted so far.
      return text + ": running (pid " + std::to_string(run.start->pid) + "), " +
             std::to_string(run.passes) + " passes so far";
    case RunLife::kDidNotFinish:
      return text + ": did not finish (pid " + std::to_string(run.start->pid) +
             " ended without its end record: killed, or the machine stopped), " +
             std::to_string(run.passes) + " passes recorded";
    case RunLife::kCannotTell:
      // The pid and host are added only when the start record is present.
      return text + ": no end record, and whether it still runs cannot be told" +
             (run.start ? " (pid " + std::to_string(run.start->pid) + " on host " +
                              EscapedUtf8(run.start->host) + ")"
                        : std::string());
  }
  return text;
}

std::string RunJson(const RunInfo& run, RunLife life) {
  JsonWriter w;
  w.Text("kind", run.kind)
      .Text("mode", run.mode)
      .Text("run", run.run)
      .Text("state", StateOf(run, life));
  // Start fields appear only when the start record is in the journal.
  if (run.start) {
    w.Text("started", run.start->at)
        .Text("host", run.start->host)
        .Number("pid", run.start->pid)
        .Raw("args", JsonTextArray(run.start->args));
  }
  if (run.end) {
    const JournalRecord& e = *run.end;
    w.Text("ended", e.at);
    if (run.start) w.Number("durationMs", e.atMs - run.startMs);
    w.Bool("stamped", e.stamped)
        .Number("workplaces", e.workplaces)
        .Number("passes", e.passes)
        .Number("failedPasses", e.failedPasses)
        .Number("written", e.written);
    std::string failures = "[";
    for (std::size_t i = 0; i < e.failures.size(); ++i)
      failures += (i ? "," : "") + FailureJson(e.failures[i]);
    w.Raw("failures", failures + "]");
  } else {
    w.Number("passes", run.passes)
        .Number("failedPasses", run.failedPasses)
        .Number("written", run.written);
  }
  return w.Done();
}

// Why a run's kind stays red while it is the latest of its kind; "" when it
// does not.
std::string KindReason(const RunInfo& run, RunLife life) {
  // The kind is red only for the reasons below. A run still running is never a reason.
  const std::string kind = KindText(run.kind);
  switch (life) {
    case RunLife::kRunning:
      return "";
    case RunLife::kDidNotFinish:
      return "the latest run of " + kind + " did not finish";
    case RunLife::kCannotTell:
      return "the latest run of " + kind + " has no end record and whether it runs cannot be told";
    case RunLife::kEnded:
      break;
  }
  const JournalRecord& e = *run.end;
  // Checked in order: refused, lost connection, then failures outside the passes. Failed passes
  // alone are not a kind reason; they count through each workplace's latest pass.
  if (e.outcome == "refused") return "the latest run of " + kind + " was refused its command line";
  if (e.outcome == "connection-lost")
    return "the latest run of " + kind + " ended by a lost connection";
  if (!e.failures.empty())
    return "the latest run of " + kind + " failed outside its passes (" +
           EscapedUtf8(e.failures.front().function) + ": " +
           EscapedUtf8(e.failures.front().message) + ", " +
           std::to_string(e.failures.front().code) + ")";
  return "";
}

// An empty list prints nothing, not even its title. 53 lines print the first 50 and then "... and
// 3 more".
void PrintSection(const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::printf("%s\n", title.c_str());
  for (std::size_t i = 0; i < lines.size() && i < kShownLines; ++i)
    std::printf("  %s\n", lines[i].c_str());
  if (lines.size() > kShownLines) std::printf("  ... and %zu more\n", lines.size() - kShownLines);
}

// "path (n unit)" joined by commas, or "none" when no file was listed.
std::string Files(const std::vector<FileCount>& files, const char* unit) {
  std::string out;
  for (const FileCount& f : files)
    out += (out.empty() ? "" : ", ") + f.path + " (" + std::to_string(f.count) + " " + unit + ")";
  return out.empty() ? std::string("none") : out;
}

// The metrics file, replaced whole: written under a fresh name beside it
// (never through a name that exists: the folder is often shared) and renamed
// over it, readable as a new file of the umask is, for the collector.
bool WriteMetricsFile(const std::string& path, const std::string& text, std::string* error) {
  // The six X's are replaced by a unique name, and the file is created exclusively, so an existing
  // file of that name is never written through.
  std::string temp = path + ".XXXXXX";
#ifdef _WIN32
  const int fd = CreateFreshFile(temp);
#else
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
#endif
  if (fd < 0) {
    *error = "cannot write " + path + ".XXXXXX: " + std::strerror(errno);
    return false;
  }
#ifdef _WIN32
  bool ok = true;
#else
  // The umask can only be read by setting it, so it is set to 0 and restored at once. fchmod then
  // gives the mode a new file would get: umask 022 gives 0644 instead of mkostemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
#endif
  // Partial writes continue from `done`, and EINTR retries. A result of 0 or less ends the loop
  // with ok false.
  for (std::size_t done = 0; ok && done < text.size();) {
    const auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Keeps the write's errno, or EIO when errno is 0, e.g. after write returned 0.
  int failure = ok ? 0 : (errno != 0 ? errno : EIO);
  // A close failure also counts, but only when the write succeeded.
  if (::close(fd) != 0 && failure == 0) failure = errno;
#ifdef _WIN32
  if (failure == 0 && ReplaceWith(temp, path)) return true;
#else
  // rename replaces the target in one step, so the collector sees either the old file or the whole
  // new one.
  if (failure == 0 && std::rename(temp.c_str(), path.c_str()) == 0) return true;
#endif
  *error = "cannot write " + path + ": " + std::strerror(failure != 0 ? failure : errno);
  ::unlink(temp.c_str());
  return false;
}

// "%.3f" always prints a point, so trimming zeros stops there: 12.500 gives "12.5", 3.000 gives
// "3", and 1765605600.123 stays as it is.
std::string MetricNumber(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// ---------------------------------------------------------------- status

int RunStatusOfPid(const LogArgs& a, std::int64_t sinceMs) {
  // The pid path reads the journal through OneRun and only the stderr logs, with no database. Any
  // reason makes exit 1; there is no stale state here.
  Env* env = CurrentEnv();
  const std::string host = env->HostName();
  // OneRun keeps only the run of this pid on this host whose start lies at or after sinceMs.
  OneRun one(a.pid, host, sinceMs);
  const JournalRead journal =
      ReadJournal(a.stderrFiles, [&](const JournalRecord& r) { one.Add(r); });
  const LogRead log = ReadLogs(a.stderrFiles, /*onlyStderr=*/true);

  std::vector<std::string> reasons;
  if (!journal.error.empty()) reasons.push_back("the journal cannot be read: " + journal.error);
  if (!log.error.empty()) reasons.push_back("a stderr file cannot be read: " + log.error);
  const std::optional<RunInfo>& run = one.run();
  // Defaults for when no start record was found: the state reads "did-not-start".
  RunLife life = RunLife::kCannotTell;
  std::string state = "did-not-start";
  if (!run) {
    reasons.push_back("no start record of pid " + std::to_string(a.pid) + " on " + host +
                      (a.since.empty() ? std::string() : " from " + Shown(sinceMs) + " on") +
                      ": the run did not start");
  } else {
    life = LifeOf(*run, host);
    state = StateOf(*run, life);
    // An ended run fails on any outcome but "ok". A running run adds no reason; any other life
    // does.
    if (life == RunLife::kEnded) {
      if (run->end->outcome != "ok") reasons.push_back("the run's outcome: " + run->end->outcome);
    } else if (life != RunLife::kRunning) {
      reasons.push_back(life == RunLife::kDidNotFinish ? "the run did not finish"
                                                       : "the run has no end record");
    }
    // Passes with warnings alone make the run fail, as in the site-wide status.
    if (run->warnings > 0)
      reasons.push_back(std::to_string(run->warnings) + " passes with warnings");
  }
  const int exit = reasons.empty() ? 0 : 1;

  // The JSON form prints one object and returns, without the text sections below.
  if (a.json) {
    JsonWriter w;
    w.Number("status", exit).Text("workdir", Cwd()).Number("pid", a.pid).Text("state", state);
    if (run) {
      w.Raw("run", RunJson(*run, life));
      std::string passes = "[";
      for (std::size_t i = 0; i < run->notable.size(); ++i)
        passes += (i ? "," : "") + PassJson(run->notable[i], true);
      w.Raw("passes", passes + "]");
    }
    std::vector<std::string> entries;
    for (const LogRecord& e : log.entries) entries.push_back(FormatRecord(e));
    w.Raw("stderrEntries", JsonTextArray(entries)).Raw("reasons", JsonTextArray(reasons));
    std::printf("%s\n", w.Done().c_str());
    return exit;
  }
  if (run) {
    std::printf("run of pid %ld, %s: %s\n", a.pid, KindText(run->kind).c_str(),
                RunText(*run, life).c_str());
    std::vector<std::string> failed, warned;
    for (const JournalRecord& p : run->notable) {
      if (p.failure) failed.push_back(PassText(p) + ": " + FailureText(*p.failure));
      for (const JournalWarning& w : p.warnings)
        warned.push_back(PassText(p) + ": " + WarningText(w));
    }
    PrintSection("failed passes:", failed);
    PrintSection("warnings:", warned);
    if (run->end) {
      std::vector<std::string> outside;
      for (const JournalFailure& f : run->end->failures) outside.push_back(FailureText(f));
      if (run->end->moreFailures > 0)
        outside.push_back("and " + std::to_string(run->end->moreFailures) + " more");
      // A refused run already shows its failure message in RunText, so the section is skipped for
      // it.
      if (run->end->outcome != "refused") PrintSection("failures outside its passes:", outside);
    }
  }
  std::vector<std::string> entries;
  for (const LogRecord& e : log.entries) entries.push_back(FormatRecord(e));
  // Unreadable stderr entries are shown together with the readable ones.
  for (const LogRecord& e : log.unreadable) entries.push_back(FormatRecord(e));
  PrintSection("entries it wrote to stderr (the log could not be written):", entries);
  std::vector<std::string> cut;
  for (const JournalUnreadable& u : journal.unreadable)
    cut.push_back(u.source + ":" + std::to_string(u.line) + ": " + EscapedUtf8(u.text));
  PrintSection("unreadable journal lines (not counted):", cut);
  if (exit == 0)
    std::printf("status: %s\n", life == RunLife::kRunning ? "running" : "ok");
  else
    std::printf("status: FAILED - %s\n", reasons.front().c_str());
  return exit;
}

int RunStatus(const LogArgs& a) {
  std::string error;
  if (!EnterWorkdir(a.workdir, &error)) return Fail("status", error);
  // INT64_MIN means no lower bound. SinceMs's result is not checked because the option's check
  // already accepted the text.
  std::int64_t sinceMs = INT64_MIN;
  if (!a.since.empty()) SinceMs(a.since, &sinceMs);
  // --pid excludes --max-age, --max-age-m and --metrics, so the pid path needs none of them.
  if (a.pid != 0) return RunStatusOfPid(a, sinceMs);

  Env* env = CurrentEnv();
  const std::string host = env->HostName();
  const std::int64_t now = env->UtcNowMs();
  // -1 means that check is off. ParseDuration cannot fail here because DurationCheck already
  // validated the text.
  std::int64_t maxAge = -1, maxAgeM = -1;
  if (!a.maxAge.empty()) ParseDuration(a.maxAge, &maxAge);
  if (!a.maxAgeM.empty()) ParseDuration(a.maxAgeM, &maxAgeM);

  RunHistory history(sinceMs);
  const JournalRead journal =
      ReadJournal(a.stderrFiles, [&](const JournalRecord& r) { history.Add(r); });
  const LogRead log = ReadLogs(a.stderrFiles, /*onlyStderr=*/false);
  // The database is read after the files. Its failure becomes a reason and does not stop the
  // report.
  const DbRead dbRead = ReadDb();

  // Exit 1: why, one line each.
  std::vector<std::string> reasons;
  if (!journal.error.empty()) reasons.push_back("the journal cannot be read: " + journal.error);
  if (!log.error.empty()) reasons.push_back("the log cannot be read: " + log.error);
  if (!dbRead.error.empty()) reasons.push_back(dbRead.error);
  // When the database could not be read, every workplace counts as one of the plant, so failures
  // are still counted. The read error itself already makes exit 1.
  auto inPlant = [&](const std::string& workplace) {
    return !dbRead.read || dbRead.workplaces.count(workplace) > 0;
  };

  // The latest run of each kind.
  std::vector<std::string> runLines, runJson;
  // A first pass finds the newest start of any kind, so the next loop can tell whether a "-" run
  // is the latest of all.
  std::int64_t latestStart = INT64_MIN;
  for (const auto& [kind, run] : history.LatestOfKind())
    latestStart = std::max(latestStart, run.startMs);
  for (const auto& [kind, run] : history.LatestOfKind()) {
    const RunLife life = LifeOf(run, host);
    runLines.push_back(KindText(kind) + ": " + RunText(run, life));
    runJson.push_back(RunJson(run, life));
    // A refused command line that named no mode counts while it is the
    // latest run of all.
    if (kind == "-" && run.startMs < latestStart) continue;
    const std::string reason = KindReason(run, life);
    if (!reason.empty()) reasons.push_back(reason);
  }

  // The workplaces whose latest pass failed or warns.
  std::vector<std::string> failedLines, warnedLines, notPlantLines, passJson;
  std::int64_t failedCount = 0, warnedCount = 0;
  // Only the latest pass of each workplace is judged; earlier failures are ignored.
  for (const auto& [workplace, pass] : history.LatestPass()) {
    const bool plant = inPlant(workplace);
    // Any outcome other than "ok" counts as failed.
    const bool failed = pass.outcome != "ok";
    if (!failed && pass.warnings.empty()) continue;
    passJson.push_back(PassJson(pass, plant));
    // Passes of numbers outside the plant are shown, but they add to neither count nor reason.
    if (!plant) {
      notPlantLines.push_back(PassText(pass) + (failed ? ": failed" : ": warns") +
                              " (no workplace of the plant: not counted)");
      continue;
    }
    if (failed) {
      ++failedCount;
      failedLines.push_back(PassText(pass) + ": " +
                            (pass.failure ? FailureText(*pass.failure) : std::string("failed")));
    }
    // A workplace counts once however many warnings its pass has, but each warning gets its own
    // line.
    if (!pass.warnings.empty()) {
      ++warnedCount;
      for (const JournalWarning& w : pass.warnings)
        warnedLines.push_back(PassText(pass) + ": " + WarningText(w));
    }
  }
  if (failedCount > 0)
    reasons.push_back(std::to_string(failedCount) +
                      (failedCount == 1 ? " workplace's" : " workplaces'") + " latest pass failed");
  if (warnedCount > 0)
    reasons.push_back(std::to_string(warnedCount) +
                      (warnedCount == 1 ? " workplace's" : " workplaces'") + " latest pass warns");

  // Exit 2: workplaces without a scheduled pass within --max-age, no mode-M
  // run finished within --max-age-m.
  std::vector<std::string> staleLines, staleWorkplaces;
  // Needs the database's workplace list, so it is skipped when that could not be read; the read
  // error already gives exit 1.
  if (maxAge >= 0 && dbRead.read) {
    for (const std::string& workplace : dbRead.workplaces) {
      auto it = history.LastScheduledPass().find(workplace);
      // With --max-age 26h (93600000 ms), a pass that ended 20 h ago is fresh and one from 30 h
      // ago is stale. A workplace never seen in a scheduled pass is stale too.
      if (it != history.LastScheduledPass().end() && now - it->second <= maxAge) continue;
      staleWorkplaces.push_back(workplace);
      staleLines.push_back(workplace + ": " +
                           (it == history.LastScheduledPass().end()
                                ? std::string("no pass of a run of mode A, G or X in the journal")
                                : "its latest pass of a run of mode A, G or X ended " +
                                      Shown(it->second) + ", " + Hours(now - it->second) + " ago"));
    }
  }
  bool staleM = false;
  if (maxAgeM >= 0) {
    const auto lastM = history.LastModeMEnd();
    // Having no mode-M end in the journal at all is also stale.
    staleM = !lastM || now - *lastM > maxAgeM;
    if (staleM)
      staleLines.push_back(lastM ? "the latest mode-M run ended " + Shown(*lastM) + ", " +
                                       Hours(now - *lastM) + " ago"
                                 : std::string("no mode-M run ended in the journal"));
  }
  std::string staleReason;
  if (!staleWorkplaces.empty())
    staleReason = std::to_string(staleWorkplaces.size()) +
                  (staleWorkplaces.size() == 1 ? " workplace has" : " workplaces have") +
                  " had no pass of a run of mode A, G or X within " + a.maxAge;
  if (staleM)
    staleReason +=
        std::string(staleReason.empty() ? "" : "; ") + "no mode-M run finished within " + a.maxAgeM;

  // Exit 1 wins over 2: a site that is both failed and stale reports failed.
  const int exit = !reasons.empty() ? 1 : !staleReason.empty() ? 2 : 0;

  // The metrics, per mode.
  if (!a.metrics.empty()) {
    // Prometheus text format: each family gets HELP and TYPE lines before its samples, and every
    // family here is a gauge.
    std::string m;
    auto metric = [&](const char* name, const char* help) {
      m += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    };
    metric("pelvaro_status", "Exit status of pelvaro-admin status: 0 ok, 1 failed, 2 stale.");
    // Holds the exit computed before the file is written. A failure to write the file cannot
    // appear in the file itself.
    m += "pelvaro_status " + std::to_string(exit) + "\n";
    metric("pelvaro_failed_workplaces", "Workplaces whose latest pass failed.");
    m += "pelvaro_failed_workplaces " + std::to_string(failedCount) + "\n";
    metric("pelvaro_warning_workplaces", "Workplaces whose latest pass warns.");
    m += "pelvaro_warning_workplaces " + std::to_string(warnedCount) + "\n";
    metric("pelvaro_stale_workplaces",
           "Workplaces without a pass of mode A, G or X within --max-age.");
    m += "pelvaro_stale_workplaces " + std::to_string(staleWorkplaces.size()) + "\n";
    // One family per entry. Its samples are gathered per mode first, so HELP and TYPE can be
    // written once, directly above them.
    struct PerMode {
      const char* name;
      const char* help;
      std::string lines;
    };
    PerMode perMode[] = {
        {"pelvaro_last_run_start_seconds", "Start of the latest run of the mode (Unix time).", ""},
        {"pelvaro_last_run_end_seconds",
         "End of the latest run of the mode, when it ended (Unix time).", ""},
        {"pelvaro_last_run_duration_seconds",
         "Duration of the latest run of the mode, when it ended.", ""},
        {"pelvaro_last_run_running", "1 while the latest run of the mode runs.", ""},
        {"pelvaro_last_run_ok", "1 when the latest run of the mode ended ok.", ""},
        {"pelvaro_last_run_failed_workplaces", "Failed passes of the latest run of the mode.", ""},
        {"pelvaro_last_run_records_written", "Records written by the latest run of the mode.", ""},
        {"pelvaro_last_success_seconds",
         "End of the latest run of the mode that ended ok (Unix time).", ""},
    };
    // Runs with no mode ("-") carry no mode label and are left out of every per-mode family.
    for (const auto& [mode, run] : history.LatestOfMode()) {
      if (mode == "-") continue;
      const std::string label = "{mode=\"" + mode + "\"} ";
      const RunLife life = LifeOf(run, host);
      // Unix seconds with milliseconds: startMs 1765605600123 gives 1765605600.123.
      perMode[0].lines +=
          perMode[0].name + label + MetricNumber(static_cast<double>(run.startMs) / 1000.0) + "\n";
      if (run.end) {
        perMode[1].lines += perMode[1].name + label +
                            MetricNumber(static_cast<double>(run.end->atMs) / 1000.0) + "\n";
        // The duration needs both records; an ended run without its start in the journal has only
        // an end time.
        if (run.start)
          perMode[2].lines +=
              perMode[2].name + label +
              MetricNumber(static_cast<double>(run.end->atMs - run.startMs) / 1000.0) + "\n";
      }
      perMode[3].lines += perMode[3].name + label + (life == RunLife::kRunning ? "1" : "0") + "\n";
      perMode[4].lines +=
          perMode[4].name + label + (run.end && run.end->outcome == "ok" ? "1" : "0") + "\n";
      // Totals from the end record when the run ended, else the counts so far.
      perMode[5].lines += perMode[5].name + label +
                          std::to_string(run.end ? run.end->failedPasses : run.failedPasses) + "\n";
      perMode[6].lines +=
          perMode[6].name + label + std::to_string(run.end ? run.end->written : run.written) + "\n";
    }
    for (const auto& [mode, at] : history.LastSuccess())
      if (mode != "-")
        perMode[7].lines += std::string(perMode[7].name) + "{mode=\"" + mode + "\"} " +
                            MetricNumber(static_cast<double>(at) / 1000.0) + "\n";
    // Families with no samples are left out entirely, so a site that never ran mode M exposes no
    // mode-M lines.
    for (const PerMode& p : perMode) {
      if (p.lines.empty()) continue;
      metric(p.name, p.help);
      m += p.lines;
    }
    std::string why;
    // A write failure is reported at once through Fail and also becomes a reason, which turns the
    // final status to 1.
    if (!WriteMetricsFile(a.metrics, m, &why)) {
      Fail("status", why);
      reasons.push_back("the metrics cannot be written: " + why);
    }
  }
  // Recomputed because a metrics failure may have added a reason after `exit` was set.
  const int status = !reasons.empty() ? 1 : exit;

  if (a.json) {
    JsonWriter w;
    w.Number("status", status).Text("workdir", Cwd()).Text("now", UtcText(now));
    JsonWriter j;
    std::string files = "[";
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
      JsonWriter f;
      f.Text("path", journal.files[i].path).Number("records", journal.files[i].count);
      files += (i ? "," : "") + f.Done();
    }
    j.Raw("files", files + "]").Number("unreadable", journal.unreadableCount);
    w.Raw("journal", j.Done());
    JsonWriter l;
    files = "[";
    for (std::size_t i = 0; i < log.files.size(); ++i) {
      JsonWriter f;
      f.Text("path", log.files[i].path).Number("entries", log.files[i].count);
      files += (i ? "," : "") + f.Done();
    }
    l.Raw("files", files + "]").Number("unreadable", log.unreadableCount);
    w.Raw("log", l.Done());
    if (dbRead.read) {
      JsonWriter s;
      // A stamp that was never set gives an empty "at", not a converted time.
      s.Text("at", dbRead.stamp.empty() ? std::string() : IsoTime(dbRead.stamp))
          .Text("user", dbRead.user);
      w.Raw("stamp", s.Done())
          .Number("workplaces", static_cast<std::int64_t>(dbRead.workplaces.size()));
    }
    std::string runs = "[";
    for (std::size_t i = 0; i < runJson.size(); ++i) runs += (i ? "," : "") + runJson[i];
    std::string passes = "[";
    for (std::size_t i = 0; i < passJson.size(); ++i) passes += (i ? "," : "") + passJson[i];
    w.Raw("runs", runs + "]")
        .Raw("passes", passes + "]")
        .Raw("stale", JsonTextArray(staleWorkplaces))
        .Bool("staleModeM", staleM)
        .Raw("reasons", JsonTextArray(reasons));
    if (!staleReason.empty()) w.Text("staleReason", staleReason);
    std::printf("%s\n", w.Done().c_str());
    return status;
  }

  std::printf("working directory %s\n", Cwd().c_str());
  std::printf("journal: %s\n", Files(journal.files, "records").c_str());
  std::printf("log: %s\n", Files(log.files, "entries").c_str());
  if (dbRead.read) {
    if (dbRead.stamp.empty())
      std::printf("latest stamp: none (the parameter row was never stamped)\n");
    else
      std::printf("latest stamp: %s by %s\n", IsoTime(dbRead.stamp).c_str(),
                  Escaped(dbRead.user).c_str());
  }
  // With --since, the message names the bound that was applied.
  if (runLines.empty())
    std::printf("no run in the journal%s\n",
                a.since.empty() ? "" : (" from " + Shown(sinceMs) + " on").c_str());
  PrintSection("latest runs:", runLines);
  PrintSection("failed passes (the latest pass of the workplace failed):", failedLines);
  PrintSection("warnings (of the latest pass of the workplace):", warnedLines);
  PrintSection("passes of numbers that are no workplace of the plant:", notPlantLines);
  PrintSection("stale:", staleLines);
  std::vector<std::string> unreadable;
  for (const JournalUnreadable& u : journal.unreadable)
    unreadable.push_back("journal " + u.source + ":" + std::to_string(u.line) + ": " +
                         EscapedUtf8(u.text));
  // Counts the unreadable lines beyond those shown, e.g. 8 seen and 5 kept gives "and 3 more".
  if (journal.unreadableCount > static_cast<std::int64_t>(journal.unreadable.size()))
    unreadable.push_back("and " +
                         std::to_string(journal.unreadableCount - journal.unreadable.size()) +
                         " more journal lines");
  for (const LogRecord& r : log.unreadable) unreadable.push_back(FormatRecord(r));
  if (log.unreadableCount > static_cast<std::int64_t>(log.unreadable.size()))
    unreadable.push_back("and " + std::to_string(log.unreadableCount - log.unreadable.size()) +
                         " more unreadable log entries");
  PrintSection("cut or garbled (shown, not counted as failures):", unreadable);
  // The text form joins every reason with "; ", unlike the pid path, which shows the first only.
  if (status == 1) {
    std::string all;
    for (const std::string& r : reasons) all += (all.empty() ? "" : "; ") + r;
    std::printf("status: FAILED - %s\n", all.c_str());
  } else if (status == 2) {
    std::printf("status: STALE - %s\n", staleReason.c_str());
  } else {
    std::printf("status: ok\n");
  }
  return status;
}

// ---------------------------------------------------------------- log

int RunLog(const LogArgs& a) {
  std::string error;
  if (!EnterWorkdir(a.workdir, &error)) return Fail("log", error);
  // The files merged by time, a piece of each at a time: entries of one
  // second keep their file order.
  std::vector<std::string> paths(std::begin(kLogFiles), std::end(kLogFiles));
  // Stderr files follow the log files, so on equal times the log files' entries come first.
  paths.insert(paths.end(), a.stderrFiles.begin(), a.stderrFiles.end());
  std::vector<std::unique_ptr<LogStream>> streams;
  std::vector<std::optional<LogRecord>> heads;
  std::vector<std::int64_t> counts;
  for (const std::string& p : paths) {
    auto stream = std::make_unique<LogStream>(p);
    // Unlike status, any open or read error ends the command with Fail, and no summary is printed.
    if (!stream->Open(&error)) return Fail("log", error);
    LogRecord r;
    std::optional<LogRecord> head;
    if (stream->Next(&r, &error)) head = std::move(r);
    if (!error.empty()) return Fail("log", error);
    streams.push_back(std::move(stream));
    heads.push_back(std::move(head));
    counts.push_back(0);
  }
  std::printf("working directory %s\n", Cwd().c_str());
  std::int64_t shown = 0;
  // A merge over the open streams: each round picks the head with the smallest `when`. The strict
  // < keeps the lowest index on ties, so entries of the same time keep file order.
  for (;;) {
    std::size_t pick = heads.size();
    for (std::size_t i = 0; i < heads.size(); ++i)
      if (heads[i] && (pick == heads.size() || heads[i]->when < heads[pick]->when)) pick = i;
    if (pick == heads.size()) break;
    std::printf("%s\n", FormatRecord(*heads[pick]).c_str());
    ++shown;
    ++counts[pick];
    LogRecord r;
    // Reset before Next, so an exhausted stream leaves an empty head and drops out of later
    // rounds.
    heads[pick].reset();
    if (streams[pick]->Next(&r, &error)) heads[pick] = std::move(r);
    if (!error.empty()) return Fail("log", error);
  }
  std::string summary;
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (counts[i] > 0 || paths[i] == "Msg/Pelvaro.Txt" || i >= std::size(kLogFiles))
      summary +=
          (summary.empty() ? "" : ", ") + paths[i] + " (" + std::to_string(counts[i]) + " entries)";
  // "no entries; " is prefixed when nothing at all was printed, and the file summary still
  // follows.
  std::printf("%s%s\n", shown == 0 ? "no entries; " : "", summary.c_str());
  return 0;
}

// ---------------------------------------------------------------- options

void CommonOptions(CLI::App& cmd, LogArgs& a) {
  cmd.add_option("--workdir", a.workdir,
                 "the batch program's working directory (default: the current one)");
  cmd.add_option("--stderr", a.stderrFiles,
                 "also read FILE: the batch program's captured stderr, where it writes its log "
                 "entries and journal records when their files cannot be written (repeatable)")
      ->type_name("FILE");
}

admin::Runner SetupStatus(CLI::App& cmd) {
  auto a = std::make_shared<LogArgs>();
  CommonOptions(cmd, *a);
  cmd.add_option("--since", a->since,
                 "only what the journal recorded from TIME on: a time with its offset as the "
                 "journal writes it (2026-12-13T06:00:00.000+00:00, ...Z), or a local time "
                 "(yyyy-mm-dd[ HH:MM[:SS]], yyyymmdd[HHMMSS])")
      ->type_name("TIME")
      ->check([](const std::string& v) {
        std::int64_t ms;
        return SinceMs(v, &ms) ? std::string() : "not a time: " + v;
      });
  auto* pid = cmd.add_option("--pid", a->pid,
                             "judge only the run of process PID on this host (the first that "
                             "started from --since on), as pelvaro-run does: exit 0 when it ended "
                             "ok, 1 when it failed, was refused, lost its connection, did not "
                             "finish or did not start")
                  ->type_name("PID")
                  ->check(CLI::PositiveNumber);
  auto* maxAge = cmd.add_option("--max-age", a->maxAge,
                                "exit 2 when a workplace of the plant has had no pass of a run of "
                                "mode A, G or X within DURATION (26, 26h: hours; 90m: minutes)")
                     ->type_name("DURATION")
                     ->check(DurationCheck);
  auto* maxAgeM = cmd.add_option("--max-age-m", a->maxAgeM,
                                 "exit 2 when no mode-M run has finished within DURATION (a site "
                                 "that schedules mode M)")
                      ->type_name("DURATION")
                      ->check(DurationCheck);
  auto* metrics = cmd.add_option("--metrics", a->metrics,
                                 "also write the Prometheus text format to FILE (through a "
                                 "temporary file, renamed), for the node exporter's text-file "
                                 "collector")
                      ->type_name("FILE");
  cmd.add_flag("--json", a->json, "print one JSON object instead of text");
  // --pid judges one run only, so the site-wide staleness checks and the metrics are refused
  // alongside it as a usage error.
  pid->excludes(maxAge);
  pid->excludes(maxAgeM);
  pid->excludes(metrics);
  cmd.footer(
      "Reads the run journal Msg/Pelvaro.jsonl (and its .1), the message log Msg/Pelvaro.Txt "
      "(its .1 and .old) in the working directory, and the stamp and the workplaces through the "
      "configuration file seen from there.\n"
      "Exit status: 0 ok; 1 a workplace's latest pass failed or warns, the latest run of a kind "
      "did not finish, was refused or failed outside its passes, or the journal, the log, the "
      "stamp or the database cannot be read; 2 stale (--max-age, --max-age-m); 1 comes before 2. "
      "2 also for wrong usage.");
  // The runner captures the shared_ptr, so the parsed options outlive SetupStatus until the
  // command runs.
  return [a]() { return RunStatus(*a); };
}

admin::Runner SetupLog(CLI::App& cmd) {
  auto a = std::make_shared<LogArgs>();
  CommonOptions(cmd, *a);
  // log has no options of its own beyond the common ones.
  return [a]() { return RunLog(*a); };
}

}  // namespace

ADMIN_COMMAND(status, "status",
              "for monitoring: the latest runs and passes from the run journal, exit 0 ok, 1 "
              "failed, 2 stale",
              SetupStatus);
ADMIN_COMMAND(log, "log", "prints the whole message log readably, one line per entry", SetupLog);

}  // namespace pelvaro::admin
