// The batch program of the test build: the test hooks the environment asks
// for, then the program as a site runs it.
#include "main/Driver.h"
#include "tests/hooks/FaultInjection.h"

int main(int argc, char** argv) {
  pelvaro::hooks::InstallFromEnvironment();
  pelvaro::RunBatch(argc, argv);
  return 0;
}
