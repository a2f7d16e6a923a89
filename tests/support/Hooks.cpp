/*
 * Builds NAME=value environment entries that switch on the test behaviour of the hooked programs:
 * a frozen clock, faults, kills, tracing, pauses and a shorter server wait. It also runs the test
 * side of a pause handshake: it polls for the file the paused run creates, and deletes that file
 * to let the run go on.
 */
#include "tests/support/Hooks.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace pelvaro::support {

std::string FrozenClock(std::string_view clock) {
  // Only digits are kept, so "2004-03-20 10:00:00" becomes PELVARO_NOW=20040320100000.
  std::string digits;
  for (char c : clock)
    if (c >= '0' && c <= '9') digits += c;
  return "PELVARO_NOW=" + digits;
}

std::string FrozenUtc(std::string_view clock) {
  std::string digits;
  for (char c : clock)
    if (c >= '0' && c <= '9') digits += c;
  return "PELVARO_UTC_NOW=" + digits;
}

std::string FaultAt(long n, int status) {
  // For example, FaultAt(12, -1) gives PELVARO_FAULT_AT=12:-1.
  return "PELVARO_FAULT_AT=" + std::to_string(n) + ":" + std::to_string(status);
}

std::string FaultOp(std::string_view op, int status) {
  return "PELVARO_FAULT_OP=" + std::string(op) + ":" + std::to_string(status);
}

std::string KillAt(long n) { return "PELVARO_KILL_AT=" + std::to_string(n); }

std::string TraceTo(const std::string& path) { return "PELVARO_TRACE=" + path; }

std::string PauseAt(std::string_view op, int n, const std::string& path) {
  return "PELVARO_PAUSE=" + std::string(op) + ":" + std::to_string(n) + ":" + path;
}

std::string ServerWaitMs(int ms) { return "PELVARO_SERVER_WAIT_MS=" + std::to_string(ms); }

bool PauseFile::Reached() const {
  // 6000 checks 10 ms apart bound the wait at about one minute.
  for (int i = 0; i < 6000; ++i) {
    if (::access(path_.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A missing file makes remove fail without effect, so the destructor's call after an explicit
// Resume changes nothing.
void PauseFile::Resume() const { std::remove(path_.c_str()); }

}  // namespace pelvaro::support
