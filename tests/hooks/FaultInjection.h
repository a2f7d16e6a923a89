// Test hooks of the test build, kept out of the program a site installs: a
// backend wrapper that counts every statement step, writes a trace, kills the
// process at a step, and makes steps fail; and a stopped clock.
//
// A step is one call of the backend interface: a select, a cursor's open,
// fetch and close, a statement, a savepoint, a rollback, a commit, a
// workplace lock. A fault answers its status without reaching the database;
// a commit made to fail rolls the transaction back, as a real failing commit
// does.
#pragma once

#include <memory>
#include <string_view>

#include "db/rt/Runtime.h"

namespace pelvaro::hooks {

// The next `times` steps of the named operation fail with `status`.
void InjectFault(std::string_view op, int status, int times = 1);
// The step with the given 1-based number (counted since the connection) fails.
void InjectFaultAt(long n, int status);
// Cursors and selects read every item of their select lists, as the Oracle
// statements do, instead of their narrow items (cleared by ClearFaults).
void SelectAsWritten(bool on);
void ClearFaults();
// Steps of the current connection since the hooks first observed it.
long StatementCount();

// The backend wrapped so that its steps are counted and can be made to fail.
std::unique_ptr<rt::Backend> WithFaults(std::unique_ptr<rt::Backend> real);
// Wraps the backend in use, unless it is wrapped already.
void WrapCurrentBackend();

// For whole-process tests, from the environment of the test build's
// programs: PELVARO_FAULT_AT="N:STATUS", PELVARO_FAULT_OP="OP:STATUS[:TIMES]",
// PELVARO_KILL_AT="N" (the process is killed before step N),
// PELVARO_PAUSE="OP:N:FILE" (before the Nth step of operation OP the file
// FILE is made, and the process waits until the test removes it),
// PELVARO_SERVER_WAIT_MS=MS (the server wait limit shortened),
// PELVARO_SELECT_AS_WRITTEN=1 (every select item read, see SelectAsWritten),
// PELVARO_TRACE=FILE (every step's number, kind and operation, one line each),
// PELVARO_NOW=yyyymmddHHMMSS (the clock stopped at that moment, for the
// program and its embedded database) and PELVARO_UTC_NOW=yyyymmddHHMMSS[mmm]
// (the UTC clock of the run journal stopped at that moment).
void InstallFromEnvironment();

}  // namespace pelvaro::hooks
