#include "tests/support/Hooks.h"

#include "db/Runtime.h"

namespace pelvaro::test {

std::string FrozenClock(std::string_view clock) {
  std::string digits;
  for (char c : clock)
    if (c >= '0' && c <= '9') digits += c;
  return "PELVARO_NOW=" + digits;
}

std::string FaultAt(long n, int status) {
  return "PELVARO_FAULT_AT=" + std::to_string(n) + ":" + std::to_string(status);
}

std::string FaultOp(std::string_view op, int status) {
  return "PELVARO_FAULT_OP=" + std::string(op) + ":" + std::to_string(status);
}

std::string KillAt(long n) { return "PELVARO_KILL_AT=" + std::to_string(n); }

std::string TraceTo(const std::string& path) { return "PELVARO_TRACE=" + path; }

void InjectFault(std::string_view op, int status, int times) {
  rt::InjectFault(op, status, times);
}

void InjectFaultAt(long n, int status) { rt::InjectFaultAt(n, status); }

void ClearFaults() { rt::ClearFaults(); }

long StatementCount() { return rt::StatementCount(); }

}  // namespace pelvaro::test
