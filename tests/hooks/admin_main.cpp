// pelvaro-admin of the test build: the test hooks the environment asks for,
// then the program as a site runs it.
#include "tests/hooks/FaultInjection.h"
#include "tools/admin/Admin.h"

int main(int argc, char** argv) {
  pelvaro::hooks::InstallFromEnvironment();
  return pelvaro::admin::Main(argc, argv);
}
