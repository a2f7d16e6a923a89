// A site for the companion's tests, run as their own processes: the
// demonstration plant of today laid out as a site (ROOT/plant.db,
// ROOT/files/korvane.ini and the working directory ROOT/site/bin/batch/run),
// and pelvaro-admin run with this process's environment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Rows.h"
#include "tests/support/Site.h"

namespace pelvaro::support {

using Result = ProcessResult;

inline const std::string kAdmin = kAdminProgram;
inline const std::string kBatch = kBatchProgram;

// pelvaro-admin with the arguments, in `workDir` (empty: this process's),
// with this process's environment changed by `env` and `unsetEnv`.
inline Result Admin(std::vector<std::string> args, const std::string& workDir = "",
                    std::vector<std::string> env = {}, std::vector<std::string> unsetEnv = {}) {
  args.insert(args.begin(), kAdmin);
  return RunTool(std::move(args), workDir, std::move(env), std::move(unsetEnv));
}

inline void Sql(const std::string& db, const std::string& sql) { FileExec(db, sql); }

inline void WriteText(const std::string& path, const std::string& text) { WriteFile(path, text); }

// A demonstration plant of today, made by pelvaro-admin demo.
class AdminDemoSite {
 public:
  explicit AdminDemoSite(const std::vector<std::string>& options = {"--workplaces", "3", "--groups",
                                                                    "2", "--days", "3",
                                                                    "--positions", "1",
                                                                    "--messages", "4"})
      : layout_(dir_.File("p")) {
    std::vector<std::string> args = {"demo", layout_.root()};
    args.insert(args.end(), options.begin(), options.end());
    Result r = Admin(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err << r.error;
    // As a site keeps it (and check asks): readable by its owner only.
    std::error_code ec;
    std::filesystem::permissions(
        Ini(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
  std::string Root() const { return layout_.root(); }
  std::string Db() const { return layout_.InRoot("plant.db"); }
  std::string Ini() const { return layout_.ConfigPath(); }
  std::string WorkDir() const { return layout_.WorkDir(); }
  // check from another folder, with the configuration file the working
  // directory finds.
  Result Check() const {
    return Admin({"check", "--workdir", WorkDir()}, "/", {}, {"KORVANE_INI"});
  }

 private:
  TempDir dir_{"pelvaro-site"};
  SiteLayout layout_;
};

}  // namespace pelvaro::support
