// The batch program: five positional arguments, exit status always 0.
// "--help" and "--version" print their text and end before anything else.
#include <cstdio>

#include "main/Args.h"
#include "main/Driver.h"

int main(int argc, char** argv) {
  if (const auto info = pelvaro::ReadInfoRequest(argc, argv); info != pelvaro::InfoRequest::kNone) {
    std::fputs(pelvaro::InfoText(info), stdout);
    return 0;
  }
  pelvaro::RunBatch(argc, argv);
  return 0;
}
