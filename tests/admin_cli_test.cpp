// The command line of pelvaro-admin, the same for every command: help on
// stdout with exit status 0 and nothing created, a wrong option or a missing
// argument exit status 2 with a one-line hint on stderr, the version of the
// build.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/AdminSite.h"
#include "tests/support/Files.h"

namespace pelvaro {

namespace {

namespace fs = std::filesystem;
using support::Admin;
using support::Result;

// Runs pelvaro-admin in the folder, with stdin closed.
Result AdminIn(const std::string& dir, const std::vector<std::string>& args) {
  return Admin(args, dir);
}

class CliTest : public ::testing::Test {
 protected:
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().string());
    return out;
  }
  support::TempDir scratch{"pelvaro-cli"};
  const std::string dir = scratch.path();
};

// Every command, with arguments that would otherwise do real work, and
// whether it has a required argument.
struct CommandCase {
  std::vector<std::string> words;  // the command, as typed
  std::vector<std::string> work;   // arguments that would do something
  bool requiresArgument;
};

const std::vector<CommandCase>& Commands() {
  static const std::vector<CommandCase> all = {
      {{"demo"}, {"plant"}, true},
      {{"encipher"}, {"secret"}, true},
      {{"init-db"}, {"x.db"}, true},
      {{"show"}, {"x.db", "0000001001", "20240101", "20240102"}, true},
      {{"report"}, {"x.db", "20240101", "20240102", "--csv", "r.csv"}, true},
      {{"config", "write"}, {"--login", "u", "--net", "x.db", "--file", "k.ini"}, true},
      {{"config", "show"}, {"--file", "k.ini"}, false},
      {{"check"}, {}, false},
      {{"status"}, {}, false},
      {{"log"}, {}, false},
  };
  return all;
}

TEST_F(CliTest, EveryCommandIsInTheTable) {
  Result r = AdminIn(dir, {"--help"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The commands the help lists, after "Subcommands:".
  std::set<std::string> listed;
  std::istringstream in(r.out.substr(r.out.find("Subcommands:")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty()) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    listed.insert(name);
  }
  std::set<std::string> tabled;
  for (const auto& c : Commands()) tabled.insert(c.words[0]);
  EXPECT_EQ(listed, tabled);
}

TEST_F(CliTest, HelpGoesToStdoutExitsZeroAndCreatesNothing) {
  for (const CommandCase& c : Commands()) {
    for (const char* flag : {"--help", "-h"}) {
      std::vector<std::string> args = c.words;
      args.insert(args.end(), c.work.begin(), c.work.end());
      args.push_back(flag);
      std::string name;
      for (const auto& w : c.words) name += (name.empty() ? "" : " ") + w;
      SCOPED_TRACE(name + " " + flag);
      Result r = AdminIn(dir, args);
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("Usage: pelvaro-admin " + name), std::string::npos) << r.out;
      EXPECT_TRUE(Entries().empty()) << Entries().front();
    }
  }
  Result top = AdminIn(dir, {"-h"});
  EXPECT_EQ(top.exitStatus, 0);
  EXPECT_NE(top.out.find("Usage: pelvaro-admin"), std::string::npos);
}

TEST_F(CliTest, AWrongOptionOrAMissingArgumentExitsTwoWithAOneLineHint) {
  for (const CommandCase& c : Commands()) {
    std::string name;
    for (const auto& w : c.words) name += (name.empty() ? "" : " ") + w;
    std::vector<std::vector<std::string>> wrong;
    std::vector<std::string> args = c.words;
    args.insert(args.end(), c.work.begin(), c.work.end());
    args.push_back("--no-such-option");
    wrong.push_back(args);
    if (c.requiresArgument) wrong.push_back(c.words);
    for (const auto& w : wrong) {
      SCOPED_TRACE(name + " with " + std::to_string(w.size()) + " words");
      Result r = AdminIn(dir, w);
      EXPECT_EQ(r.exitStatus, 2);
      EXPECT_EQ(r.out, "");
      ASSERT_FALSE(r.err.empty());
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
      EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
      EXPECT_TRUE(Entries().empty()) << Entries().front();
    }
  }
  for (const std::vector<std::string>& w :
       {std::vector<std::string>{}, {"no-such-command"}, {"--no-such-option"}}) {
    Result r = AdminIn(dir, w);
    EXPECT_EQ(r.exitStatus, 2) << (w.empty() ? "" : w[0]);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_NE(AdminIn(dir, {"no-such-command"}).err.find("unknown command 'no-such-command'"),
            std::string::npos);
}

TEST_F(CliTest, VersionIsTheBuildsVersion) {
  Result r = AdminIn(dir, {"--version"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, std::string("pelvaro-admin ") + PELVARO_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// Values that look like options are never taken for data: the cipher of
// "--help" and a database named "--help" were once made this way.
TEST_F(CliTest, ArgumentsAfterADoubleDashAreData) {
  Result r = AdminIn(dir, {"encipher", "--", "--help"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.size(), 41u) << r.out;  // 6 characters: 2 blocks of 20 digits
  Result i = AdminIn(dir, {"init-db", "--", "--help"});
  EXPECT_EQ(i.exitStatus, 0) << i.err;
  EXPECT_TRUE(fs::exists(dir + "/--help"));
}

}  // namespace

}  // namespace pelvaro
