// What the run journal tells about a site's runs, gathered while its records
// stream by, in memory bounded by the number of kinds of runs and of
// workplaces: the latest run of each kind (a mode with its selection) and of
// each mode, the latest pass of each workplace, when each workplace last had
// a pass of a scheduled mode (A, G, X), and when a mode-M run last finished.
// pelvaro-admin status judges a site by it; report lists the passes that
// failed or did not finish within its span.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/readers/JournalReader.h"

namespace pelvaro::admin {

// The journal files of a working directory, oldest first: logrotate's last
// rotated one, then the journal.
extern const char* const kJournalFiles[2];

// One run as its records show it.
struct RunInfo {
  std::string run, kind, mode;
  std::optional<JournalRecord> start;  // missing when rotated away
  std::optional<JournalRecord> end;
  std::int64_t startMs = 0;  // the start, or the first record seen of it
  std::int64_t passes = 0, failedPasses = 0, written = 0, warnings = 0;
  std::set<std::string> workplaces;
  // Its passes that failed or warn, in order (for one run only: --pid).
  std::vector<JournalRecord> notable;
};

// Whether a run without an end record still goes on.
enum class RunLife { kEnded, kRunning, kDidNotFinish, kCannotTell };

// The state of a run that has no end record: running while its process (pid
// and start time, on this host) lives; not finished once none does; not
// known when it started on another host or the system does not tell.
RunLife LifeOf(const RunInfo& run, const std::string& thisHost);

class RunHistory {
 public:
  // Only records from sinceMs on count.
  explicit RunHistory(std::int64_t sinceMs = INT64_MIN) : sinceMs_(sinceMs) {}

  void Add(const JournalRecord& r);

  // The latest run of each kind and of each mode, by start.
  const std::map<std::string, RunInfo>& LatestOfKind() const { return byKind_; }
  const std::map<std::string, RunInfo>& LatestOfMode() const { return byMode_; }
  // The latest pass of each workplace (by its time; of equal times the one
  // read last).
  const std::map<std::string, JournalRecord>& LatestPass() const { return latestPass_; }
  // When each workplace's latest pass of a run of mode A, G or X ended.
  const std::map<std::string, std::int64_t>& LastScheduledPass() const { return scheduled_; }
  // When the latest mode-M run ended (any outcome); nullopt: none did.
  std::optional<std::int64_t> LastModeMEnd() const { return lastMEnd_; }
  // Per mode, the end of its latest run that ended ok.
  const std::map<std::string, std::int64_t>& LastSuccess() const { return lastSuccess_; }
  std::int64_t records() const { return records_; }

 private:
  void Track(std::map<std::string, RunInfo>& latest, const std::string& key,
             const JournalRecord& r);
  std::int64_t sinceMs_;
  std::map<std::string, RunInfo> byKind_, byMode_;
  std::map<std::string, JournalRecord> latestPass_;
  std::map<std::string, std::int64_t> scheduled_;
  std::optional<std::int64_t> lastMEnd_;
  std::map<std::string, std::int64_t> lastSuccess_;
  std::int64_t records_ = 0;
};

// The one run that a process started: the first start record of pid `pid` on
// host `host` at or after `sinceMs`, with its passes and its end.
class OneRun {
 public:
  OneRun(long pid, std::string host, std::int64_t sinceMs)
      : pid_(pid), host_(std::move(host)), sinceMs_(sinceMs) {}
  void Add(const JournalRecord& r);
  // nullopt when no start record was found.
  const std::optional<RunInfo>& run() const { return run_; }

 private:
  long pid_;
  std::string host_;
  std::int64_t sinceMs_;
  std::optional<RunInfo> run_;
};

// The passes that failed, and the runs that did not finish, over days that
// touch [from, to] (yyyymmdd) for the workplaces of `workplaces` (empty: all),
// leaving out a failed pass of a workplace that a later pass ending ok
// covered over the same days, and a run that did not finish followed by a
// finished run of its kind that covered its days.
struct SpanTrouble {
  std::vector<JournalRecord> failedPasses;
  std::vector<RunInfo> unfinishedRuns;
  std::size_t moreFailed = 0;  // left out beyond the first kMaxShown
};
class SpanHistory {
 public:
  static constexpr std::size_t kMaxShown = 50;
  SpanHistory(const std::string& from, const std::string& to, std::set<std::string> workplaces);
  void Add(const JournalRecord& r);
  // thisHost decides which runs without an end still go on.
  SpanTrouble Result(const std::string& thisHost) const;

 private:
  bool Touches(const std::string& begin, const std::string& end) const;
  std::string from_, to_;  // yyyy-mm-dd
  std::set<std::string> workplaces_;
  std::map<std::string, std::vector<JournalRecord>> failed_;  // by workplace
  std::map<std::string, RunInfo> open_;                       // runs begun, not (yet) ended, by run
  std::map<std::string, JournalRecord> ends_;
};

// "yyyy-mm-dd" of "yyyymmdd"; the text as it is otherwise.
std::string DashedDay(const std::string& day);

// The days a run of mode A, G or X was asked to evaluate, from its start
// record: the day before BEGIN to END (today, by its start, for 00000000).
bool RunSpan(const JournalRecord& start, std::string* from, std::string* to);

}  // namespace pelvaro::admin
