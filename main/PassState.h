// What the parts of one workplace evaluation pass share, and the preset of
// every evaluation record.
#pragma once

#include <cstdint>

#include "db/DbMel.h"

namespace pelvaro {

// The first failure of a pass, as its journal record names it: the log
// entry's function, message and code, and the table or the statement it
// concerns (empty when none).
struct PassFailure {
  char Funktion[41] = {};
  char Message[81] = {};
  char Table[16] = {};
  char Statement[32] = {};
  std::int32_t Code = 0;
};

struct PassState {
  char EvalTime[15] = {};       // local time at the start of the pass, yyyymmddHHMMSS
  char PassWorkplace[11] = {};  // workplace of the pass
  char LastDate[9] = {};        // end day of the latest shift record
  char LastTime[7] = {};        // end time of the latest shift record
  std::int32_t FirstShift = 0;  // 1 until the first shift row of the pass
  // The status of the first failure the pass reported (0: none). A pass that
  // failed keeps its workplace's recalculation markers.
  std::int32_t Failure = 0;
  // Set by a failed read (and by a failure that ends the pass): from then on
  // the pass computes and writes no record.
  bool Halted = false;
  // Set by a failure that undoes the pass: its transaction is rolled back at
  // its end, and the span's records stay as they were.
  bool Discard = false;
  // What the pass's journal record tells: the first failure, the records
  // deleted and written (before the commit), whether the commit made them
  // last, and the days of the span for which the workplace has no
  // shift-model assignment (its own, or its group's when it has none of its
  // own): how many, the first and the last.
  PassFailure FirstFailure;
  std::int64_t Deleted = 0;
  std::int64_t Written = 0;
  bool Committed = false;
  std::int32_t NoModelDays = 0;
  char FirstNoModelDay[9] = {};
  char LastNoModelDay[9] = {};
};

// One instance for the program: only one pass runs at a time.
extern PassState gPass;

// Sets the evaluation time from the clock of the platform layer.
void TakeEvaluationTime();

// Presets every field of an evaluation record for the current pass.
void InitResultRecord(db::Kvn590Nza* rec);

// Resets what the pass's journal record tells.
void ResetPassRecord();

// A failure that ends the pass (a failed read or write, a refused begin day,
// a lock not had, a failed delete): reported, and from then on the pass
// writes no record, so none is computed from incomplete reads; what it wrote
// is rolled back. `table` and `statement`, when given, name what failed for
// the pass's journal record.
void HaltPass(const char* funktion, const char* message, int status, const char* table = nullptr,
              const char* statement = nullptr);
// A condition of the data that ends the pass early (the works calendar ends
// within the span): reported, the pass fails, but what it evaluated stays.
void StopPass(const char* funktion, const char* message, int status, const char* table = nullptr,
              const char* statement = nullptr);
// Checks a read of the pass. A status other than 0 and 1403 is a failed read:
// reported as "Fehler bei <action> <table>" under the operation's name, and
// the pass halts. Opened: the open of a cursor succeeded. Fetched: a row was
// read (1403 ends the rows). ReadOk: a single-row read or a calendar step did
// not fail (1403, no row, is for the caller to judge).
bool Opened(int status, const char* op, const char* table);
bool Fetched(int status, const char* op, const char* table);
bool ReadOk(int status, const char* op, const char* action, const char* table);

// A write of the pass that failed: reported. Refused because the record
// exists (-1), the write was undone alone and the pass goes on; any other
// failure ends the pass and undoes it.
void WriteFailed(const char* funktion, const char* message, int status, const char* table,
                 const char* statement);

// A day of the span on which the pass found no shift-model assignment.
void NoteDayWithoutModel(const char* day);

}  // namespace pelvaro
