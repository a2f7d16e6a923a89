// The command line of pelvaro-admin: one parser for every command.
// Help and version go to stdout with exit status 0; a wrong option or a
// missing argument gives a one-line hint on stderr and exit status 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/admin/Admin.h"

#ifndef PELVARO_VERSION
// Used when the build defines no version.
#define PELVARO_VERSION "0"
#endif

namespace pelvaro::admin {
namespace {
std::map<std::string, Command>& Registry() {
  // Built on first call, so it is ready whenever Register runs, even from a static initialiser.
  static std::map<std::string, Command> commands;
  return commands;
}
}  // namespace

bool Register(const Command& cmd) {
  // A second command of the same name replaces the first. Because the map is ordered, subcommands
  // are later added in alphabetical order of their names.
  Registry()[cmd.name] = cmd;
  return true;
}

// Gives every command's failure line the same shape; the 1 it returns is the exit status for
// "failed".
int Fail(const std::string& command, const std::string& what) {
  std::fprintf(stderr, "pelvaro-admin %s: %s\n", command.c_str(), what.c_str());
  return 1;
}

const char* Version() { return PELVARO_VERSION; }

// Builds one parser with a subcommand for each registered command, parses, then calls the runner
// of the chosen command, whose return value becomes the exit status.
int Main(int argc, char** argv) {
  CLI::App app{
      "pelvaro-admin - companion of the pelvaro batch evaluation: set up, check and "
      "monitor a site, show and report evaluation records",
      "pelvaro-admin"};
  app.set_version_flag("--version", std::string("pelvaro-admin ") + admin::Version(),
                       "print the version and exit");
  // Exactly one subcommand: none or two raise a ParseError, which is reported below with exit
  // status 2.
  app.require_subcommand(1, 1);
  app.footer(
      "Run 'pelvaro-admin COMMAND --help' for the options of a command.\n"
      "Exit status: 0 done, 1 failed, 2 wrong usage.");
  std::map<const CLI::App*, admin::Runner> runners;
  for (const auto& [name, cmd] : admin::Registry()) {
    CLI::App* sub = app.add_subcommand(name, cmd.help);
    // Each setup binds its options to the subcommand and returns the runner to call after parsing;
    // the map is keyed by the subcommand's address so the runner can be found again.
    runners[sub] = cmd.setup(*sub);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string where = "pelvaro-admin";
    for (const CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
    std::string what = e.what();
    // When no subcommand was recognised and the first argument is not an option, the parser's
    // message is replaced by one naming that word as an unknown command.
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-')
      what = std::string("unknown command '") + argv[1] + "'";
    // Newlines are flattened so the hint stays on one line.
    for (char& c : what)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", where.c_str(), what.c_str(), where.c_str());
    return 2;
  }
  for (const CLI::App* sub : app.get_subcommands()) {
    auto it = runners.find(sub);
    if (it != runners.end()) return it->second();
  }
  // Reached only when no parsed subcommand has a runner in the map.
  return 2;
}

}  // namespace pelvaro::admin
