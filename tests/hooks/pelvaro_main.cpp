// The batch program of the test build: the test hooks the environment asks
// for, then the program as a site runs it.
#include <cstdio>

#include "main/Args.h"
#include "main/Driver.h"
#include "tests/hooks/FaultInjection.h"

int main(int argc, char** argv) {
  if (const auto info = pelvaro::ReadInfoRequest(argc, argv); info != pelvaro::InfoRequest::kNone) {
    std::fputs(pelvaro::InfoText(info), stdout);
    return 0;
  }
  pelvaro::hooks::InstallFromEnvironment();
  pelvaro::RunBatch(argc, argv);
  return 0;
}
