// The test hooks of the programs, named in this one place: the environment
// entries that stop a process's clock, fail or kill it at a statement or
// trace its statements, and the runtime's fault injection in this process.
#pragma once

#include <string>
#include <string_view>

#include "tests/hooks/FaultInjection.h"

namespace pelvaro::support {

// The clock of a process stopped at a time given with its digits in the order
// yyyymmddHHMMSS ("2004-03-20 10:00:00" or "20040320100000").
std::string FrozenClock(std::string_view clock);
// The UTC clock of a process (the run journal's) stopped at a time given as
// for FrozenClock, with milliseconds or without.
std::string FrozenUtc(std::string_view clock);
// Statement number n of the run (every statement counts, from 1) answers status.
std::string FaultAt(long n, int status);
// The statements of an operation answer status.
std::string FaultOp(std::string_view op, int status);
// The process kills itself with SIGKILL before statement number n.
std::string KillAt(long n);
// Every statement is written to the file: "number step operation" per line.
std::string TraceTo(const std::string& path);
// Before the nth statement of operation `op` the process makes the file
// `path` and waits until it is removed (see PauseFile).
std::string PauseAt(std::string_view op, int n, const std::string& path);
// The longest wait for an answer of the database server, shortened.
std::string ServerWaitMs(int ms);

// A run paused with PauseAt: Reached waits (up to a minute) until the run
// has made the file, Resume lets it go on. The file goes at the end in any
// case, so that a failed test leaves no run waiting.
class PauseFile {
 public:
  explicit PauseFile(std::string path) : path_(std::move(path)) {}
  ~PauseFile() { Resume(); }
  PauseFile(const PauseFile&) = delete;
  PauseFile& operator=(const PauseFile&) = delete;
  const std::string& path() const { return path_; }
  bool Reached() const;
  void Resume() const;

 private:
  std::string path_;
};

// In this process (tests/hooks): faults injected into the connection's
// statements, and the statements counted since it was made.
using hooks::ClearFaults;
using hooks::InjectFault;
using hooks::InjectFaultAt;
using hooks::SelectAsWritten;
using hooks::StatementCount;

}  // namespace pelvaro::support
