#include "tests/support/Hooks.h"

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

}  // namespace pelvaro::test
