/*
 * Keeps the state of one batch run in a process-wide RunState and appends JSON Lines records to
 * the journal: a start record, one per pass and one at the end. JournalPassBegin fills the pass
 * fields and raises inPass. JournalPassEnd builds the pass record from gPass, adds it to the
 * totals and lowers inPass. Failures reported while no pass runs are gathered for the end record.
 * The end record is written at most once, by JournalRunEnd or by JournalServerStalled from the
 * watchdog thread, whichever comes first. Every entry point except the test reset does nothing
 * until JournalRunStart has run.
 */
#include "main/RunJournal.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/rt/Door.h"
#include "db/rt/Runtime.h"
#include "main/PassState.h"
#include "util/Clock.h"
#include "util/Config.h"
#include "util/Env.h"
#include "util/Journal.h"
#include "util/Json.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

constexpr int kVersion = 1;
constexpr const char* kJournalName = ".\\Msg\\Pelvaro.jsonl";
// The words of the command line as the start record keeps them.
constexpr std::size_t kMaxWords = 10;
constexpr std::size_t kMaxWordLength = 64;
// Failures outside passes listed in the end record; more are counted.
constexpr std::size_t kMaxRunFailures = 10;

// The process's only RunState, reached through Run(). It is shared with the watchdog thread, which
// is why inPass and ended are atomic.
struct RunState {
  bool started = false;
  std::string id, mode, kind;
  std::int64_t startMs = 0;
  // The pass going on; its fields are set before inPass.
  std::atomic<bool> inPass{false};
  std::string passApl, passBegin, passEnd;
  std::int64_t passes = 0, failedPasses = 0, deleted = 0, written = 0;
  std::set<std::string> workplaces;
  // Each entry is a finished JSON object; the end record joins them into an array as they are.
  std::vector<std::string> failures;  // JSON objects
  // Counts every failure reported outside a pass, including those not kept in failures.
  std::int64_t failureCount = 0;
  bool connectionLost = false;
  std::atomic<bool> ended{false};
};

RunState& Run() {
  static RunState run;
  return run;
}

// The first `max` bytes of a text, not cutting a UTF-8 character in two.
std::string Text(std::string_view s, std::size_t max) {
  if (s.size() <= max) return std::string(s);
  // Moves the cut back past UTF-8 continuation bytes (10xxxxxx), so it lands on a character's
  // first byte. For example, "abcdé" is 6 bytes with é at 4 and 5; with max 5, s[5] is a
  // continuation byte, so the cut moves to 4 and the result is "abcd".
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut));
}

// yyyymmdd as yyyy-mm-dd; other texts as they are.
std::string IsoDay(std::string_view day) {
  // Only exactly eight digits are reformatted, "12345678" becoming "1234-56-78"; "today" or a
  // seven-digit text is returned unchanged.
  if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(day);
  return std::string(day.substr(0, 4)) + "-" + std::string(day.substr(4, 2)) + "-" +
         std::string(day.substr(6, 2));
}

// Every record except the start record begins with these common fields: version, record type, run
// id, the current UTC time, mode and kind.
JsonWriter Record(const char* rec) {
  const RunState& run = Run();
  JsonWriter w;
  w.Number("v", kVersion)
      .Text("rec", rec)
      .Text("run", run.id)
      .Text("at", UtcText(CurrentEnv()->UtcNowMs()))
      .Text("mode", run.mode)
      .Text("kind", run.kind);
  return w;
}

std::string FailureJson(std::string_view funktion, std::string_view message, int code,
                        std::string_view table = {}, std::string_view statement = {}) {
  JsonWriter f;
  f.Text("function", funktion).Text("message", message).Number("code", code);
  if (!table.empty()) f.Text("table", table);
  if (!statement.empty()) f.Text("statement", statement);
  return f.Done();
}

// The pass record from the pass state; `stalled` names the failure of a pass
// that the server left without an answer.
std::string PassRecord(const std::string* stalled) {
  RunState& run = Run();
  const bool failed = gPass.Failure != 0 || stalled != nullptr;
  // Deleted and written are reported as 0 unless the pass committed and was not stalled, so a
  // rolled-back pass shows no records.
  const bool kept = gPass.Committed && stalled == nullptr;
  JsonWriter w = Record("pass");
  w.Text("workplace", run.passApl)
      .Text("begin", IsoDay(run.passBegin))
      .Text("end", IsoDay(run.passEnd))
      .Text("outcome", failed ? "failed" : "ok")
      .Bool("committed", kept)
      .Number("deleted", kept ? gPass.Deleted : 0)
      .Number("written", kept ? gPass.Written : 0);
  // A failure held in the pass state takes precedence; the stalled failure is used only when the
  // pass state holds none.
  if (gPass.Failure != 0) {
    const PassFailure& f = gPass.FirstFailure;
    w.Raw("failure", FailureJson(TextOf(f.Funktion), TextOf(f.Message), f.Code, TextOf(f.Table),
                                 TextOf(f.Statement)));
  } else if (stalled != nullptr) {
    w.Raw("failure", *stalled);
  }
  if (gPass.NoModelDays > 0) {
    JsonWriter warning;
    warning.Text("code", "no-shift-model")
        .Number("days", gPass.NoModelDays)
        .Text("first", IsoDay(TextOf(gPass.FirstNoModelDay)))
        .Text("last", IsoDay(TextOf(gPass.LastNoModelDay)))
        .Text("text",
              "no shift-model assignment of the workplace (its own, or its group's when it "
              "has none of its own) valid on the day: no shift evaluated");
    // The warnings array has a member only when some day had no shift model.
    w.Raw("warnings", "[" + warning.Done() + "]");
  }
  return w.Done();
}

// Adds the finished pass to the run totals. Record counts are added only for committed passes, and
// a connection-loss failure marks the run for its end outcome.
void CountPass() {
  RunState& run = Run();
  ++run.passes;
  run.workplaces.insert(run.passApl);
  if (gPass.Failure != 0) ++run.failedPasses;
  if (gPass.Committed) {
    run.deleted += gPass.Deleted;
    run.written += gPass.Written;
  }
  if (rt::IsConnectionLoss(gPass.Failure)) run.connectionLost = true;
}

void AppendEnd(RunEnd end, bool stamped) {
  RunState& run = Run();
  // The exchange lets only the first caller through, whether JournalRunEnd or the watchdog's
  // JournalServerStalled, so the end record is appended at most once.
  if (run.ended.exchange(true)) return;
  const char* outcome = "ok";
  // Refused wins over connection-lost, which wins over failed. For example, a run that lost its
  // connection and had two failed passes ends as "connection-lost".
  if (end == RunEnd::kRefused)
    outcome = "refused";
  else if (run.connectionLost)
    outcome = "connection-lost";
  else if (run.failedPasses > 0 || run.failureCount > 0)
    outcome = "failed";
  JsonWriter w = Record("end");
  w.Text("outcome", outcome)
      .Bool("stamped", stamped)
      .Number("workplaces", static_cast<std::int64_t>(run.workplaces.size()))
      .Number("passes", run.passes)
      .Number("failedPasses", run.failedPasses)
      .Number("deleted", run.deleted)
      .Number("written", run.written);
  std::string failures = "[";
  for (std::size_t i = 0; i < run.failures.size(); ++i)
    failures += (i ? "," : "") + run.failures[i];
  w.Raw("failures", failures + "]");
  // Only the first kMaxRunFailures failures are listed. With 13 failures, ten are listed and
  // moreFailures is 3.
  if (run.failureCount > static_cast<std::int64_t>(run.failures.size()))
    w.Number("moreFailures", run.failureCount - static_cast<std::int64_t>(run.failures.size()));
  // The end record is synced, as is the start record; pass records from JournalPassEnd are
  // appended without sync.
  JournalAppend(w.Done(), /*sync=*/true);
}

}  // namespace

void JournalRunStart(int argc, const char* const* argv, const RunArgs& args) {
  RunState& run = Run();
  Env* env = CurrentEnv();
  // The journal file is set before run.started is raised; until then every other entry point
  // returns without effect.
  JournalFileInit(kJournalName);
  run.started = true;
  run.startMs = env->UtcNowMs();
  const long pid = env->ProcessId();
  // The run id is the start time in milliseconds, a dash and the process id.
  run.id = std::to_string(run.startMs) + "-" + std::to_string(pid);
  const std::string selected = args.selected != '\0' ? std::string(1, args.selected) : "";
  run.mode = selected;
  // For A and G, the kind also names the workplace or group; for example, A with workplace X gives
  // "A X". Without a selection the kind is "-".
  if (selected == "A" || selected == "G")
    run.kind = selected + " " + std::string(TextOf(args.workplace));
  else
    run.kind = selected.empty() ? "-" : selected;

  std::vector<std::string> words;
  // Skips argv[0] and keeps at most kMaxWords words, each cut to kMaxWordLength bytes; the full
  // count goes to "words".
  for (int i = 1; i < argc && argv != nullptr && words.size() < kMaxWords; ++i)
    if (argv[i] != nullptr) words.push_back(Text(argv[i], kMaxWordLength));

  char user[52] = {}, password[52] = {}, net[52] = {};
  ReadDbCredentials(user, password, net);
  // Only net is used here; the password buffer is zeroed straight after the read.
  std::memset(password, 0, sizeof password);

  JsonWriter w;
  w.Number("v", kVersion)
      .Text("rec", "start")
      .Text("run", run.id)
      .Text("at", UtcText(run.startMs))
      .Text("mode", run.mode)
      .Text("kind", run.kind)
      .Text("host", env->HostName())
      .Number("pid", pid)
      .Text("pidStart", env->ProcessStartTime());
  if (selected == "G") w.Text("group", TextOf(args.workplace));
  if (selected == "A") w.Text("workplace", TextOf(args.workplace));
  // The days asked for (the passes begin one day earlier); "today" for an
  // end of 00000000.
  if (!args.refused && selected != "M" && !selected.empty()) {
    // Days are written only for an accepted command line with a selection other than M; an end of
    // 00000000 is written as "today".
    const std::string_view end = TextOf(args.endDate);
    w.Text("begin", IsoDay(TextOf(args.beginDate)))
        .Text("end", end == "00000000" ? std::string("today") : IsoDay(end));
  }
  w.Text("user", TextOf(args.user))
      .Raw("args", JsonTextArray(words))
      .Number("words", argc > 0 ? argc - 1 : 0)
      .Text("db", rt::NetWithoutCredentials(TextOf(net)));
  JournalAppend(w.Done(), /*sync=*/true);
}

void JournalPassBegin(const char* apl, const char* begin, const char* end) {
  RunState& run = Run();
  if (!run.started) return;
  // Reads are bounded by strnlen: up to 10 bytes for the workplace and 8 for each day, so a buffer
  // without a terminator is read no further.
  run.passApl = std::string(apl, strnlen(apl, 10));
  run.passBegin = std::string(begin, strnlen(begin, 8));
  run.passEnd = std::string(end, strnlen(end, 8));
  // inPass is raised after the pass fields, with release ordering. The watchdog thread, when it
  // sees inPass true, therefore also sees these fields.
  run.inPass.store(true, std::memory_order_release);
}

void JournalPassEnd() {
  RunState& run = Run();
  if (!run.started || !run.inPass.load(std::memory_order_acquire)) return;
  // The record is built, and the pass counted, before inPass is lowered, so the watchdog cannot
  // claim the pass while its fields are in use here.
  const std::string record = PassRecord(nullptr);
  CountPass();
  run.inPass.store(false, std::memory_order_release);
  // The watchdog may claim the pass first by lowering inPass; this call then returns early and
  // writes nothing, so a pass gets one record.
  JournalAppend(record, /*sync=*/false);
}

void JournalReportedFailure(const char* funktion, const char* message, int code) {
  RunState& run = Run();
  // Inside a pass the failure belongs to the pass record, so nothing is kept here.
  if (!run.started || run.inPass.load(std::memory_order_acquire)) return;
  ++run.failureCount;
  if (run.failures.size() < kMaxRunFailures)
    run.failures.push_back(FailureJson(funktion ? funktion : "", message ? message : "", code));
  if (rt::IsConnectionLoss(code)) run.connectionLost = true;
}

void JournalRunEnd(RunEnd end, bool stamped) {
  if (!Run().started) return;
  AppendEnd(end, stamped);
}

void JournalServerStalled(const char* op, const char* message, int code) {
  RunState& run = Run();
  if (!run.started) return;
  run.connectionLost = true;
  // The exchange claims the running pass. A later JournalPassEnd on the run's thread then finds
  // inPass false and writes nothing.
  if (run.inPass.exchange(false)) {
    const std::string stalled = FailureJson(op ? op : "", message ? message : "", code);
    const std::string record = PassRecord(&stalled);
    // The pass is counted here rather than through CountPass: it counts as failed whatever gPass
    // holds, and its records are not added.
    ++run.passes;
    ++run.failedPasses;
    run.workplaces.insert(run.passApl);
    JournalAppend(record, /*sync=*/true);
  } else {
    JournalReportedFailure(op, message, code);
  }
  // The end record is written now with stamped false; a later JournalRunEnd finds ended set and
  // returns.
  AppendEnd(RunEnd::kDone, /*stamped=*/false);
}

void JournalRunResetForTest() {
  RunState& run = Run();
  run.started = false;
  run.id.clear();
  run.mode.clear();
  run.kind.clear();
  run.inPass.store(false);
  run.passes = run.failedPasses = run.deleted = run.written = 0;
  run.workplaces.clear();
  run.failures.clear();
  run.failureCount = 0;
  run.connectionLost = false;
  run.ended.store(false);
  JournalFileInit(nullptr);
}

}  // namespace pelvaro
