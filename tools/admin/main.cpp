// pelvaro-admin, the companion program of the batch evaluation.
#include "tools/admin/Admin.h"

int main(int argc, char** argv) { return pelvaro::admin::Main(argc, argv); }
