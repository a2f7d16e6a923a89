/*
 * Folds journal records, fed one at a time in the order they were written, into summaries of runs.
 * RunHistory keeps the latest run of each kind and of each mode, chosen by start time, and lets
 * pass and end records count only when their run id matches that latest run. OneRun follows the
 * single run that one pid on one host started. SpanHistory collects failed passes and unended runs
 * over a span of days, and drops those that a later success covered. All three build and tally a
 * RunInfo through Begun and Count.
 */
#include "tools/readers/RunHistory.h"

#include <algorithm>

#include "util/Clock.h"
#include "util/Env.h"

namespace pelvaro::admin {

// Order matters. SpanHistory::Add lets an ok pass clear only failures already read, and records of
// equal times keep the one read last.
const char* const kJournalFiles[2] = {"Msg/Pelvaro.jsonl.1", "Msg/Pelvaro.jsonl"};

namespace {

// Only these modes have a span that RunSpan reads, and only their passes update scheduled_.
bool Scheduled(const std::string& mode) { return mode == "A" || mode == "G" || mode == "X"; }

bool Notable(const JournalRecord& pass) { return pass.outcome != "ok" || !pass.warnings.empty(); }

// A pass that both fails and warns counts in failedPasses and in warnings; workplaces is a set, so
// many passes of one workplace add it once.
void Count(RunInfo& run, const JournalRecord& pass) {
  ++run.passes;
  if (pass.outcome != "ok") ++run.failedPasses;
  if (!pass.warnings.empty()) ++run.warnings;
  run.written += pass.written;
  run.workplaces.insert(pass.workplace);
}

// start is filled only from a start record, so a run first seen by its end has startMs from that
// end and no start.
RunInfo Begun(const JournalRecord& r) {
  RunInfo run;
  run.run = r.run;
  run.kind = r.kind;
  run.mode = r.mode;
  run.startMs = r.atMs;
  if (r.type == JournalRecord::Type::kStart) run.start = r;
  return run;
}

// yyyy-mm-dd plus n days.
std::string DayPlus(const std::string& day, int n) {
  std::int64_t ms = 0;
  // A day that does not parse comes back unchanged rather than shifted; otherwise whole days of
  // UTC milliseconds are added, so the first day of a month less one gives the last day of the
  // month before.
  if (!ParseUtcText(day + "T00:00:00Z", &ms)) return day;
  return UtcText(ms + static_cast<std::int64_t>(n) * 86400000).substr(0, 10);
}

}  // namespace

std::string DashedDay(const std::string& day) {
  // Only exactly eight digits are rewritten, so SpanHistory compares its bounds as text with
  // ten-character journal days.
  if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos) return day;
  return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
}

bool RunSpan(const JournalRecord& start, std::string* from, std::string* to) {
  // The span begins the day before begin. An end of "today" is resolved to the day of the start
  // record's at, so the span is fixed by when the run started, not by when the journal is read.
  if (!Scheduled(start.mode) || start.begin.size() != 10) return false;
  *from = DayPlus(start.begin, -1);
  *to = start.end == "today" ? start.at.substr(0, 10) : start.end;
  return to->size() == 10;
}

RunLife LifeOf(const RunInfo& run, const std::string& thisHost) {
  // An end record settles it on any host. Otherwise only the start record's own host can check its
  // pid, together with the pid's recorded start time.
  if (run.end) return RunLife::kEnded;
  if (!run.start || run.start->host != thisHost || run.start->pid <= 0) return RunLife::kCannotTell;
  // kUnknown falls to kCannotTell, as do a missing start, another host and a pid not above zero.
  switch (CurrentEnv()->ProcessLives(run.start->pid, run.start->pidStart)) {
    case ProcessLife::kLives:
      return RunLife::kRunning;
    case ProcessLife::kGone:
      return RunLife::kDidNotFinish;
    case ProcessLife::kUnknown:
      break;
  }
  return RunLife::kCannotTell;
}

void RunHistory::Track(std::map<std::string, RunInfo>& latest, const std::string& key,
                       const JournalRecord& r) {
  auto it = latest.find(key);
  // On equal times the record read last wins; replacing the entry drops every tally of the run it
  // held.
  if (it == latest.end() || r.atMs >= it->second.startMs) latest[key] = Begun(r);
}

void RunHistory::Add(const JournalRecord& r) {
  // Records before sinceMs are skipped entirely and are not counted in records_.
  if (r.atMs < sinceMs_) return;
  ++records_;
  // An empty mode is keyed as "-" in byMode_ and lastSuccess_, while Scheduled and the M test
  // still see the raw mode.
  const std::string mode = r.mode.empty() ? "-" : r.mode;
  switch (r.type) {
    case JournalRecord::Type::kStart:
      Track(byKind_, r.kind, r);
      Track(byMode_, mode, r);
      return;
    case JournalRecord::Type::kPass: {
      auto latest = latestPass_.find(r.workplace);
      if (latest == latestPass_.end() || r.atMs >= latest->second.atMs)
        latestPass_[r.workplace] = r;
      if (Scheduled(r.mode)) {
        std::int64_t& last = scheduled_[r.workplace];
        last = std::max(last, r.atMs);
      }
      for (auto* latestOf : {&byKind_, &byMode_}) {
        auto it = latestOf->find(latestOf == &byKind_ ? r.kind : mode);
        // Passes of a run superseded by a newer start, and passes of a run whose start was never
        // seen, count nowhere.
        if (it != latestOf->end() && it->second.run == r.run) Count(it->second, r);
      }
      return;
    }
    case JournalRecord::Type::kEnd: {
      for (auto* latestOf : {&byKind_, &byMode_}) {
        const std::string& key = latestOf == &byKind_ ? r.kind : mode;
        auto it = latestOf->find(key);
        // A run whose start was rotated away counts from its end on.
        if (it == latestOf->end()) it = latestOf->emplace(key, Begun(r)).first;
        // An end of another run than the tracked one is ignored; an entry just emplaced carries
        // this run's id, so the end attaches to it.
        if (it->second.run == r.run) it->second.end = r;
      }
      // value_or(r.atMs) makes the first M end its own maximum.
      if (r.mode == "M") lastMEnd_ = std::max(lastMEnd_.value_or(r.atMs), r.atMs);
      if (r.outcome == "ok") {
        auto it = lastSuccess_.find(mode);
        if (it == lastSuccess_.end() || it->second < r.atMs) lastSuccess_[mode] = r.atMs;
      }
      return;
    }
  }
}

void OneRun::Add(const JournalRecord& r) {
  if (r.type == JournalRecord::Type::kStart) {
    // Only the first matching start is taken. sinceMs filters only that start; everything later is
    // matched by run id.
    if (!run_ && r.pid == pid_ && r.host == host_ && r.atMs >= sinceMs_) run_ = Begun(r);
    return;
  }
  // Records before the start, and those of other runs, stop here.
  if (!run_ || r.run != run_->run) return;
  if (r.type == JournalRecord::Type::kPass) {
    Count(*run_, r);
    if (Notable(r)) run_->notable.push_back(r);
  } else if (!run_->end) {
    run_->end = r;
  }
}

SpanHistory::SpanHistory(const std::string& from, const std::string& to,
                         std::set<std::string> workplaces)
    : from_(DashedDay(from)), to_(DashedDay(to)), workplaces_(std::move(workplaces)) {}

// Closed ranges overlap when each begins no later than the other ends; comparing text works
// because yyyy-mm-dd sorts like the days it names.
bool SpanHistory::Touches(const std::string& begin, const std::string& end) const {
  return begin <= to_ && end >= from_;
}

void SpanHistory::Add(const JournalRecord& r) {
  switch (r.type) {
    case JournalRecord::Type::kStart:
      // Every start opens a run, whatever the workplace filter; a repeated start of one run id
      // replaces the earlier entry.
      open_[r.run] = Begun(r);
      return;
    case JournalRecord::Type::kPass: {
      if (!workplaces_.empty() && !workplaces_.count(r.workplace)) return;
      // Passes tally only into runs whose start was seen.
      if (auto run = open_.find(r.run); run != open_.end()) Count(run->second, r);
      std::vector<JournalRecord>& failed = failed_[r.workplace];
      if (r.outcome != "ok") {
        // A failure outside the span is dropped; one inside stays until an ok pass mends it.
        if (Touches(r.begin, r.end)) failed.push_back(r);
        return;
      }
      // A pass ending ok mends what an earlier failed one left, over the days
      // of the span that it covered.
      failed.erase(std::remove_if(failed.begin(), failed.end(),
                                  [&](const JournalRecord& f) {
                                    // The failure's days are first clipped to the span. With a
                                    // failure over days 5–12 and a span of days 8–20, an ok pass
                                    // over days 8–12 or wider mends it.
                                    return r.begin <= std::max(f.begin, from_) &&
                                           r.end >= std::min(f.end, to_);
                                  }),
                   failed.end());
      return;
    }
    case JournalRecord::Type::kEnd: {
      auto ended = open_.find(r.run);
      // An end whose start was not seen changes nothing.
      if (ended == open_.end()) return;
      std::string from, to;
      // A finished scheduled run closes the unended runs of its kind that started no later and
      // whose clipped span it covers, so they are not reported as unfinished.
      if (ended->second.start && RunSpan(*ended->second.start, &from, &to)) {
        for (auto it = open_.begin(); it != open_.end();) {
          std::string f, t;
          const bool covered = it != ended && it->second.kind == ended->second.kind &&
                               it->second.startMs <= ended->second.startMs && it->second.start &&
                               RunSpan(*it->second.start, &f, &t) && from <= std::max(f, from_) &&
                               to >= std::min(t, to_);
          // ended itself is skipped, so its iterator stays valid until it is erased by run id
          // below.
          it = covered ? open_.erase(it) : std::next(it);
        }
      }
      open_.erase(r.run);
      return;
    }
  }
}

SpanTrouble SpanHistory::Result(const std::string& thisHost) const {
  SpanTrouble out;
  for (const auto& [workplace, failed] : failed_)
    for (const JournalRecord& f : failed) {
      // The first kMaxShown kept are those of the earliest workplaces in key order; the sort by
      // time comes only after that cut.
      if (out.failedPasses.size() < kMaxShown)
        out.failedPasses.push_back(f);
      else
        ++out.moreFailed;
    }
  std::sort(out.failedPasses.begin(), out.failedPasses.end(),
            [](const JournalRecord& a, const JournalRecord& b) { return a.atMs < b.atMs; });
  for (const auto& [id, run] : open_) {
    if (!run.start) continue;
    const RunLife life = LifeOf(run, thisHost);
    // Only runs judged not finished, or whose state cannot be told, go on.
    if (life == RunLife::kRunning || life == RunLife::kEnded) continue;
    std::string from, to;
    const bool touches =
        RunSpan(*run.start, &from, &to) ? Touches(from, to) : run.start->at.substr(0, 10) >= from_;
    if (!touches) continue;
    // The workplace filter applies only to mode-A runs; runs of other modes are reported under any
    // filter.
    if (!workplaces_.empty() && run.start->mode == "A" && !workplaces_.count(run.start->workplace))
      continue;
    out.unfinishedRuns.push_back(run);
  }
  return out;
}

}  // namespace pelvaro::admin
