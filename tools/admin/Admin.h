// pelvaro-admin: companion commands for operators. Each command lives in its
// own file and registers itself with ADMIN_COMMAND: its setup function adds
// the command's options to the command line parser and returns what runs it.
//
// Exit status of every command: 0 done, 1 failed (the reason on stderr),
// 2 wrong usage (a one-line hint on stderr). Help goes to stdout.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace pelvaro::admin {

using Runner = std::function<int()>;
using SetupFn = Runner (*)(CLI::App& command);

struct Command {
  const char* name;
  const char* help;  // one line
  SetupFn setup;
};

bool Register(const Command& cmd);

// "pelvaro-admin COMMAND: what" on stderr; returns 1.
int Fail(const std::string& command, const std::string& what);

// The project's version, as set in the build.
const char* Version();

// The whole program: parses the command line and runs its command; returns
// the exit status.
int Main(int argc, char** argv);

}  // namespace pelvaro::admin

#define ADMIN_COMMAND(ident, name, help, setup) \
  static const bool ident##_registered = ::pelvaro::admin::Register({name, help, setup})
