// The evaluation of a workplace replayed without writing anything: every
// window it accounts, with the record it would write and the spans its walk
// counted into that record's figures, so that a report can show when the
// time was worked, interrupted and in breaks.
#pragma once

#include <cstdint>
#include <vector>

#include "db/DbMel.h"

namespace pelvaro {

// What the walk sums: occupied and interrupted spans, and the parts of them
// that lie within the shift model's breaks (shift windows only).
enum class SpanKind : std::uint8_t { kOccupied, kInterrupted, kOccupiedBreak, kInterruptedBreak };

// One span as the walk counted it: this many seconds from its begin.
struct CountedSpan {
  SpanKind kind;
  char begin[15];  // yyyymmddHHMMSS
  std::int32_t seconds;
};

enum class WindowKind : std::uint8_t { kShift, kGap, kClosing };

// One window as the evaluation accounted it: the record it would write
// (written or not), and the spans that make up its figures.
struct ReplayedWindow {
  WindowKind kind;
  db::Kvn590Nza record;
  std::vector<CountedSpan> spans;
};

// Collects the windows of a replay. The walk hands it every span it counts
// while one is set (gRecorder); the evaluation hands it each window instead
// of writing its record.
class SpanRecorder {
 public:
  void Span(SpanKind kind, const char* begin, std::int64_t seconds);
  // The window, with the spans counted since the previous one.
  void Window(WindowKind kind, const db::Kvn590Nza& record);
  // Drops the spans of a window that gives no record.
  void Forget() { pending_.clear(); }
  std::vector<ReplayedWindow> windows;

 private:
  std::vector<CountedSpan> pending_;
};

// Set only while a replay runs; the evaluation's passes never set it.
extern SpanRecorder* gRecorder;

struct Replay {
  // 0, or the status of the first failed read (the windows are then
  // incomplete and not to be used).
  int status = 0;
  // The calendar ended within the span: the windows up to its end are sound.
  bool calendarEnded = false;
  // Walking back from the message buffer to the first day met a begin with
  // none running: the buffer disagrees with the messages.
  bool bufferDisagrees = false;
  std::vector<ReplayedWindow> windows;
};

// Replays the evaluation of workplace `apl` from `from` to `to` (yyyymmdd;
// the end cut to today) as a pass would run it now, in a read-only
// transaction: no record deleted or written, no marker, no stamp, no log
// entry. Returns out->status.
int ReplayWorkplace(const char* apl, const char* from, const char* to, Replay* out);

}  // namespace pelvaro
