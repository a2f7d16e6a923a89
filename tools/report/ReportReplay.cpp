#include "tools/report/ReportReplay.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "db/rt/Runtime.h"
#include "tools/report/ReportData.h"

namespace pelvaro::admin {

namespace {

using pelvaro::SpanKind;

// The four sums of the walk: occupied, interrupted, and their parts within
// breaks.
constexpr std::size_t kSums = 4;

std::size_t SumOf(SpanKind kind) { return static_cast<std::size_t>(kind); }

// A window's parts at a moment, from how often each sum counts it.
std::array<int, 4> PartsOf(const std::array<int, kSums>& c, bool shift) {
  const int w = c[SumOf(SpanKind::kOccupied)], g = c[SumOf(SpanKind::kInterrupted)];
  const int wb = c[SumOf(SpanKind::kOccupiedBreak)], gb = c[SumOf(SpanKind::kInterruptedBreak)];
  if (!shift) return {w - g, g, 0, 0};
  return {w - wb - g + gb, g - gb, wb - gb, gb};
}

constexpr IntervalKind kPartKinds[] = {IntervalKind::kWorking, IntervalKind::kInterrupted,
                                       IntervalKind::kBreakWorking,
                                       IntervalKind::kBreakInterrupted};

// The key by which a replayed window and a stored record pair.
std::string KeyOf(const Record& r) { return r.begin + "|" + r.end + "|" + r.model + "|" + r.shift; }

bool Agrees(const Record& a, const Record& b) {
  auto near = [](std::int64_t x, std::int64_t y) { return std::llabs(x - y) <= 1; };
  return near(a.occupied, b.occupied) && near(a.working, b.working) &&
         near(a.interrupted, b.interrupted) && near(a.breakWorking, b.breakWorking) &&
         near(a.breakInterrupted, b.breakInterrupted);
}

}  // namespace

bool IntervalsOf(const pelvaro::ReplayedWindow& window, std::vector<Interval>* out) {
  out->clear();
  // How each sum's count changes at each moment.
  std::map<std::int64_t, std::array<int, kSums>> changes;
  for (const pelvaro::CountedSpan& s : window.spans) {
    std::int64_t from = EpochOf(std::string(s.begin, strnlen(s.begin, 14)));
    std::int64_t to = from + s.seconds;
    int weight = 1;
    if (to < from) {  // counted less than nothing: it takes away
      std::swap(from, to);
      weight = -1;
    }
    changes[from][SumOf(s.kind)] += weight;
    changes[to][SumOf(s.kind)] -= weight;
  }
  const bool shift = window.kind == pelvaro::WindowKind::kShift;
  std::array<int, kSums> counts{};
  std::int64_t at = 0;
  bool first = true;
  for (const auto& [moment, change] : changes) {
    if (!first && moment > at) {
      const std::array<int, 4> parts = PartsOf(counts, shift);
      for (std::size_t k = 0; k < parts.size(); ++k) {
        if (parts[k] == 0) continue;
        if (parts[k] != 1) return false;
        // Joined to the part of its kind that ends where it begins.
        auto same = std::find_if(out->rbegin(), out->rend(),
                                 [&](const Interval& i) { return i.kind == kPartKinds[k]; });
        if (same != out->rend() && same->to == at)
          same->to = moment;
        else
          out->push_back({kPartKinds[k], at, moment});
      }
    }
    for (std::size_t k = 0; k < kSums; ++k) counts[k] += change[k];
    at = moment;
    first = false;
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const Interval& a, const Interval& b) { return a.from < b.from; });
  return true;
}

namespace {

// Replays the workplace from `from` to `to` and pairs the windows with the
// records given that are not paired yet. False, with why, when the replay
// cannot be used.
bool Pair(const std::string& workplace, const std::string& from, const std::string& to,
          const std::vector<Record*>& records, std::string* why) {
  pelvaro::Replay replay;
  const int status = pelvaro::ReplayWorkplace(workplace.c_str(), from.c_str(), to.c_str(), &replay);
  if (status != 0) {
    *why = "the evaluation could not be replayed (status " + std::to_string(status) + ")";
    return false;
  }
  if (replay.bufferDisagrees) {
    *why = "its message buffer disagrees with its booking messages";
    return false;
  }
  std::multimap<std::string, std::size_t> windows;
  std::vector<Record> replayed;
  replayed.reserve(replay.windows.size());
  for (const pelvaro::ReplayedWindow& w : replay.windows) {
    replayed.push_back(RecordOf(w.record));
    windows.emplace(KeyOf(replayed.back()), replayed.size() - 1);
  }
  for (Record* r : records) {
    if (r->drawn != Drawn::kNotReplayed) continue;
    const auto pair = windows.find(KeyOf(*r));
    if (pair == windows.end()) continue;
    const std::size_t i = pair->second;
    windows.erase(pair);  // each window pairs with one record
    if (!Agrees(*r, replayed[i])) {
      r->drawn = Drawn::kOutOfDate;
    } else if (IntervalsOf(replay.windows[i], &r->intervals)) {
      r->drawn = Drawn::kAtTimes;
    } else {
      r->drawn = Drawn::kNotAtTimes;
      r->intervals.clear();
    }
  }
  return true;
}

}  // namespace

void DrawRecords(const std::string& workplace, std::vector<Record>* records, std::string* why) {
  why->clear();
  for (Record& r : *records) {
    r.drawn = Drawn::kNotReplayed;
    r.intervals.clear();
  }
  if (records->empty()) return;
  std::string first = records->front().begin.substr(0, 8), last = first;
  for (const Record& r : *records) {
    first = std::min(first, r.begin.substr(0, 8));
    last = std::max(last, r.begin.substr(0, 8));
  }
  std::vector<Record*> all;
  for (Record& r : *records) all.push_back(&r);
  if (!Pair(workplace, DayPlus(first, -1), DayPlus(last, 1), all, why)) return;
  // A record a pass wrote at its edge (the closing record of a pass that
  // ended before today, a gap from the first shift of a pass that began on a
  // day without shifts) pairs only with a replay that ends, or begins, where
  // that pass did: over the days of the record, from the day before (a night
  // shift before a closing record) or from its own day.
  for (const int before : {1, 0}) {
    std::map<std::pair<std::string, std::string>, std::vector<Record*>> edges;
    for (Record& r : *records)
      if (r.drawn == Drawn::kNotReplayed && r.kind != RecordKind::kShift)
        edges[{DayPlus(r.begin.substr(0, 8), -before), r.end.substr(0, 8)}].push_back(&r);
    std::string ignored;
    for (const auto& [days, unpaired] : edges)
      if (days.first <= days.second) Pair(workplace, days.first, days.second, unpaired, &ignored);
  }
}

}  // namespace pelvaro::admin
