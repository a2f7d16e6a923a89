// The Windows build under Wine: the programs that scripts/build-windows.sh
// cross-built (its test build, in build-windows/ beside the source, or in the
// folder PELVARO_WINDOWS_BUILD names), run by Debian's wine64 in a prefix of
// the tests' own. A wineserver kept running for a while makes each start
// cheap. Without Wine or without the Windows build the cases are skipped with
// the reason.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/Process.h"

namespace pelvaro::support {

struct Wine {
  std::string program;  // wine64
  std::string prefix;   // WINEPREFIX
  std::string build;    // the Windows build folder
  std::string why;      // empty when Wine and the build are there, else why not

  static const Wine& Get() {
    static const Wine w;
    return w;
  }

  // The environment every Windows program gets besides the inherited one.
  std::vector<std::string> Env() const {
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  }
  // A Linux path as the Windows programs name it (Wine's drive Z: is /).
  static std::string WindowsPath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
      if (c == '/') c = '\\';
    return out;
  }
  std::string Exe(const std::string& name) const { return build + "/" + name + ".exe"; }

  // Runs a program of the Windows build with its arguments. The variables
  // that the in-process runs of other tests leave pointing at their sites are
  // not inherited; `env` gives what the program is to see.
  ProcessResult Run(const std::string& name, const std::vector<std::string>& args,
                    const std::string& workDir = "", std::vector<std::string> env = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(300)) const {
    Command c;
    c.argv = {program, Exe(name)};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.env = Env();
    c.env.insert(c.env.end(), env.begin(), env.end());
    c.inheritEnv = true;
    c.unsetEnv = {"KORVANE_INI", "ODBCINI", "PGSERVICEFILE"};
    c.workDir = workDir;
    c.timeLimit = limit;
    return RunProcess(c);
  }

 private:
  Wine() {
    const char* b = std::getenv("PELVARO_WINDOWS_BUILD");
    build = b && *b ? b : std::string(PELVARO_SOURCE_DIR) + "/build-windows";
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64"})
      if (::access(candidate, X_OK) == 0) {
        program = candidate;
        break;
      }
    if (program.empty()) {
      why = "Wine is not installed (wine64; scripts/install-deps.sh installs it)";
      return;
    }
    if (::access((build + "/pelvaro_windows_tests.exe").c_str(), R_OK) != 0) {
      why = "no Windows test build in " + build +
            " (scripts/build-windows.sh build-windows -DPELVARO_TEST_BUILD=ON; needs MinGW-w64)";
      return;
    }
    prefix = "/tmp/pelvaro-wine-" + std::to_string(::getuid());
    // One process makes the prefix (its first start takes seconds); the
    // others wait for it.
    const int lock = ::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    const std::string server = program.substr(0, program.rfind('/')) + "/wineserver";
    std::vector<std::string> env = Env();
    Command keep;
    keep.argv = {::access(server.c_str(), X_OK) == 0 ? server : "wineserver", "-p60"};
    keep.env = env;
    keep.inheritEnv = true;
    RunProcess(keep);  // returns at once; the server stays a minute past its last client
    Command boot;
    boot.argv = {program, "cmd", "/c", "exit", "0"};
    boot.env = env;
    boot.inheritEnv = true;
    boot.timeLimit = std::chrono::seconds(120);
    const ProcessResult r = RunProcess(boot);
    if (lock >= 0) ::close(lock);
    if (!r.exited || r.exitStatus != 0)
      why = "Wine does not start (" + program +
            " cmd /c exit 0: " + (r.hung ? std::string("hung") : r.error + r.err.substr(0, 300)) +
            ")";
  }
};

}  // namespace pelvaro::support

#define WINE_SKIP_UNLESS_AVAILABLE()                       \
  do {                                                     \
    if (!::pelvaro::support::Wine::Get().why.empty())      \
      GTEST_SKIP() << ::pelvaro::support::Wine::Get().why; \
  } while (0)
