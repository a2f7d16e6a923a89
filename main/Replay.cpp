/*
 * Runs a workplace's evaluation read-only with a recorder installed, so every window and the spans
 * counted into it are captured instead of written. Span queues counted spans, and Window hands the
 * queued spans to the next window record. ReplayWorkplace follows the steps of a pass without the
 * lock, the delete or a commit.
 */
#include "main/Replay.h"

#include <cstring>
#include <string_view>

#include "db/rt/Runtime.h"
#include "main/Accounting.h"
#include "main/Evaluate.h"
#include "main/PassState.h"
#include "main/RunCache.h"
#include "util/Text.h"

namespace pelvaro {

SpanRecorder* gRecorder = nullptr;

void SpanRecorder::Span(SpanKind kind, const char* begin, std::int64_t seconds) {
  // Spans of zero seconds are dropped.
  if (seconds == 0) return;
  CountedSpan span{};
  span.kind = kind;
  CopyText(span.begin, std::string_view(begin, strnlen(begin, 14)));
  span.seconds = static_cast<std::int32_t>(seconds);
  pending_.push_back(span);
}

void SpanRecorder::Window(WindowKind kind, const db::Kvn590Nza& record) {
  // Clearing after the move leaves pending_ empty and usable for the next window.
  windows.push_back(ReplayedWindow{kind, record, std::move(pending_)});
  pending_.clear();
}

namespace {

// Sets the recorder for the replay and takes it away again, whatever happens.
class Recording {
 public:
  explicit Recording(SpanRecorder* recorder) { gRecorder = recorder; }
  ~Recording() { gRecorder = nullptr; }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
};

}  // namespace

int ReplayWorkplace(const char* apl, const char* from, const char* to, Replay* out) {
  *out = Replay{};
  TakeEvaluationTime();
  char begin[9], end[9];
  CopyText(begin, std::string_view(from, strnlen(from, 8)));
  CopyText(end, std::string_view(to, strnlen(to, 8)));
  // The end is cut to the evaluation day, as in a real pass.
  if (std::strncmp(end, gPass.EvalTime, 8) > 0) CopyText(end, std::string_view(gPass.EvalTime, 8));
  StartPassState(apl, begin);

  SpanRecorder recorder;
  {
    Recording recording(&recorder);
    const int begun = rt::BeginReadOnly();
    if (begun != 0) {
      // The early return still clears gRecorder through the Recording destructor.
      out->status = begun;
      return begun;
    }
    {
      RunCache cache;
      if (BeginDayKnown(cache, begin)) EvaluateDays(cache, begin, end, &out->bufferDisagrees);
    }
    rt::EndReadOnly();
  }
  // A failed read leaves the windows incomplete; the calendar's end within
  // the span leaves those up to it sound.
  out->status = gPass.Discard ? gPass.Failure : 0;
  // A failure without Discard comes only from StopPass: the calendar ended within the span.
  out->calendarEnded = gPass.Failure != 0 && !gPass.Discard;
  out->windows = std::move(recorder.windows);
  return out->status;
}

}  // namespace pelvaro
