/*
 * Builds the parts of a test site: the folders of a SiteLayout, the text of its configuration
 * file, a section of a libpq service file, and the command that runs the batch program. Create and
 * PgService report trouble as non-fatal test failures and carry on.
 */
#include "tests/support/Site.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>

#include "tests/support/Files.h"
#include "tests/support/Hooks.h"
#include "util/Config.h"

namespace pelvaro::support {

void SiteLayout::Create() const {
  std::error_code ec;
  std::filesystem::create_directories(root_ + "/files", ec);
  EXPECT_FALSE(ec) << root_ << ": " << ec.message();
  std::filesystem::create_directories(WorkDir() + "/Msg", ec);
  EXPECT_FALSE(ec) << WorkDir() << ": " << ec.message();
}

std::string SiteLayout::Log() const { return ReadFile(LogPath()); }

std::string ConfigText(const std::string& login, const std::string& pass, const std::string& net) {
  // Three entries, each a ";DB;" line and then number;KEY;value, always login, password, network
  // in that order, whatever order WriteConfig got them in.
  return ";DB;\r\n1;LOGIN;" + EncipherValue(login) + "\r\n;DB;\r\n2;PASS;" + EncipherValue(pass) +
         "\r\n;DB;\r\n3;NET8;" + EncipherValue(net) + "\r\n";
}

void WriteConfig(const std::string& path, const std::string& net, const std::string& login,
                 const std::string& pass) {
  WriteFile(path, ConfigText(login, pass, net));
}

std::string PgService(const std::string& name, const std::string& conninfo,
                      std::string_view dbnameSuffix) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (opts == nullptr) ADD_FAILURE() << "not a connection string: " << conninfo << ": " << err;
  PQfreemem(err);
  std::string text = "[" + name + "]\n";
  std::string dbname;
  // PQconninfoParse lists every option libpq knows, unset ones with a null val, so only given
  // options are written; dbname is held back and written last: "host=h dbname=d" with suffix "_2"
  // ends in "dbname=d_2".
  for (PQconninfoOption* o = opts; o && o->keyword; ++o) {
    if (!o->val) continue;
    if (std::string(o->keyword) == "dbname")
      dbname = o->val;
    else
      text += std::string(o->keyword) + "=" + o->val + "\n";
  }
  PQconninfoFree(opts);
  EXPECT_FALSE(dbname.empty()) << "no database in " << conninfo;
  return text + "dbname=" + dbname + std::string(dbnameSuffix) + "\n";
}

ProcessResult RunBatch(const std::string& workDir, const std::vector<std::string>& args,
                       const BatchOptions& options) {
  Command c;
  c.workDir = workDir;
  c.timeLimit = options.timeLimit;
  c.env = {"TZ=UTC", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
  const std::string clock = FrozenClock(options.clock);
  // With a prefix, the clock travels as an argument to /usr/bin/env, which sets it and then starts
  // the batch program.
  if (options.prefix.empty()) {
    c.env.push_back(clock);
  } else {
    c.argv = options.prefix;
    c.argv.push_back("/usr/bin/env");
    c.argv.push_back(clock);
  }
  c.env.insert(c.env.end(), options.env.begin(), options.env.end());
  c.argv.push_back(kBatchProgram);
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  return RunProcess(c);
}

}  // namespace pelvaro::support
