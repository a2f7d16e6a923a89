// The run journal: what one run of the batch program did, in machine-readable
// records beside the message log (Msg/Pelvaro.jsonl): one record at the
// run's start, one as each workplace's pass ends, one at the run's end. The
// log's own entries are not changed by it. Schema (version 1) in README.md,
// "Monitoring".
#pragma once

#include "main/Args.h"

namespace pelvaro {

// Opens the journal of this run and appends its start record: the run's id,
// the process (pid, start, host), mode and selection, the command line, the
// database without credentials and the start time. Reads the configuration
// file for the database; touches neither the database nor the log.
void JournalRunStart(int argc, const char* const* argv, const RunArgs& args);

// A workplace's pass begins over the days `begin` to `end` (yyyymmdd): from
// here to JournalPassEnd a failure reported belongs to the pass.
void JournalPassBegin(const char* apl, const char* begin, const char* end);
// The pass has ended (committed or rolled back): its record, from what the
// pass state holds.
void JournalPassEnd();

// A failure reported outside a pass (the connection, the command line, a
// workplace or marker cursor, the stamp): the run's end record lists it.
// Called for every failure reported; inside a pass it does nothing.
void JournalReportedFailure(const char* funktion, const char* message, int code);

// How the run ended, for its end record.
enum class RunEnd {
  kDone,     // it went through (its passes and failures tell ok or failed)
  kRefused,  // the command line was refused
};

// Appends the end record: the end time, workplaces and passes, failed
// passes, records, the failures outside passes, whether the run was
// stamped, and the outcome: "ok", "failed", "connection-lost" or "refused".
void JournalRunEnd(RunEnd end, bool stamped);

// The server stopped answering a step of operation `op` and the process is
// about to end (see ServerStalled): the pass going on, if any, is recorded
// as failed, and the run as ended by a lost connection. Called from the
// watchdog's thread while the run's thread waits in that step.
void JournalServerStalled(const char* op, const char* message, int code);

// Test hook: back to the state at process start.
void JournalRunResetForTest();

}  // namespace pelvaro
