/*
 * Holds the one pass state and the failure handling that every part of a pass goes through. The
 * read and write checks send a failed status to HaltPass, which reports it (except in a replay),
 * keeps only the first failure, and sets both Halted and Discard so the transaction is rolled
 * back. StopPass sets only Halted, so what was evaluated up to then is still committed.
 * InitResultRecord copies the workplace from gPass, so StartPassState must set it before any
 * record is built.
 */
#include "main/PassState.h"

#include <cstring>
#include <string>

#include "db/rt/Runtime.h"
#include "main/Replay.h"
#include "main/Report.h"
#include "util/Clock.h"
#include "util/Env.h"
#include "util/Text.h"

namespace pelvaro {

PassState gPass;

void TakeEvaluationTime() { TimestampText(CurrentEnv()->Now(), gPass.EvalTime); }

// Every record also gets the workplace of the pass and the begin and end markers.
void InitResultRecord(db::Kvn590Nza* rec) {
  // All texts empty and all numbers 0 first, then the fields with a value.
  std::memset(rec, 0, sizeof *rec);
  rec->NzaSa = 12;
  CopyText(rec->NzaApl, TextOf(gPass.PassWorkplace));
  CopyText(rec->NzaApk, " ");
  CopyText(rec->NzaApp, " ");
  CopyText(rec->NzaPnr, " ");
  CopyText(rec->NzaDtmDay, "00000000");
  CopyText(rec->NzaDtmTime, "000000");
  CopyText(rec->NzaBmk, "SB");
  CopyText(rec->NzaEdtDay, "00000000");
  CopyText(rec->NzaEdtTime, "000000");
  CopyText(rec->NzaEmk, "SE");
}

namespace {

std::string_view TextOrEmpty(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// Keeps the pass's first failure: its status, operation, message, table and
// statement; a later one leaves it as it is.
void NoteFirstFailure(const char* funktion, const char* message, int status, const char* table,
                      const char* statement) {
  // A status of 0 would leave Failure at 0, so a later failure would still be kept as the first.
  if (gPass.Failure != 0) return;
  gPass.Failure = status;
  PassFailure& f = gPass.FirstFailure;
  CopyText(f.Funktion, TextOrEmpty(funktion));
  CopyText(f.Message, TextOrEmpty(message));
  CopyText(f.Table, TextOrEmpty(table));
  CopyText(f.Statement, TextOrEmpty(statement));
  f.Code = status;
}

// A replay's failures are its result, for its caller: nothing goes to the
// log or the journal.
void Report(const char* funktion, const char* message, int status) {
  // Only the report is skipped: HaltPass and StopPass still note the failure and set the flags,
  // and the replay reads them for its result.
  if (!gRecorder) ReportFailure(funktion, message, status);
}

void ReadFailed(int status, const char* op, const char* action, const char* table) {
  // The message reads, for example, "Fehler bei Read Kvn560Mel"; the operation name serves as both
  // function and statement.
  const std::string message = std::string("Fehler bei ") + action + " " + table;
  HaltPass(op, message.c_str(), status, table, op);
}

}  // namespace

void ResetPassRecord() {
  gPass.FirstFailure = PassFailure{};
  gPass.Deleted = 0;
  gPass.Written = 0;
  gPass.Committed = false;
  gPass.NoModelDays = 0;
  gPass.FirstNoModelDay[0] = '\0';
  gPass.LastNoModelDay[0] = '\0';
}

void HaltPass(const char* funktion, const char* message, int status, const char* table,
              const char* statement) {
  Report(funktion, message, status);
  NoteFirstFailure(funktion, message, status, table, statement);
  gPass.Halted = true;
  // Discard is what makes PassInTransaction roll back instead of commit.
  gPass.Discard = true;
}

void StopPass(const char* funktion, const char* message, int status, const char* table,
              const char* statement) {
  Report(funktion, message, status);
  NoteFirstFailure(funktion, message, status, table, statement);
  gPass.Halted = true;
}

bool Opened(int status, const char* op, const char* table) {
  if (status == rt::kOk) return true;
  ReadFailed(status, op, "Open", table);
  return false;
}

bool Fetched(int status, const char* op, const char* table) {
  if (status == rt::kOk) return true;
  // kNoData only ends the rows, so it returns false without any failure.
  if (status != rt::kNoData) ReadFailed(status, op, "Read", table);
  return false;
}

bool ReadOk(int status, const char* op, const char* action, const char* table) {
  if (status == rt::kOk || status == rt::kNoData) return true;
  ReadFailed(status, op, action, table);
  return false;
}

void WriteFailed(const char* funktion, const char* message, int status, const char* table,
                 const char* statement) {
  // The record that exists stays, no flag is set, and the caller does not count it as written.
  if (status == rt::kUniqueViolation) {
    Report(funktion, message, status);
    return;
  }
  HaltPass(funktion, message, status, table, statement);
}

void NoteDayWithoutModel(const char* day) {
  const std::string_view text(day, strnlen(day, 8));
  // The first day is set only while the count is still zero; the last day is overwritten each
  // time.
  if (gPass.NoModelDays == 0) CopyText(gPass.FirstNoModelDay, text);
  CopyText(gPass.LastNoModelDay, text);
  ++gPass.NoModelDays;
}

}  // namespace pelvaro
