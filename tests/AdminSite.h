// A site for the companion's tests, run as their own processes: the
// demonstration plant of today (DIR/plant.db, DIR/files/korvane.ini and the
// working directory DIR/site/bin/batch/run), and small helpers around it.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Shell.h"
#include "util/Config.h"

namespace adminsite {

namespace fs = std::filesystem;
using shell::Quote;
using shell::Result;
using shell::Shell;

inline const std::string kAdmin = PELVARO_BIN_DIR "/pelvaro-admin-hooked";

// Runs sql against the file db and creates it if it is missing. A failed open stops this helper
// through ASSERT_EQ; a failed statement is reported with SQLite's message, and the handle is
// closed either way.
inline void Sql(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* msg = nullptr;
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  sqlite3_free(msg);
  sqlite3_close_v2(h);
}

inline void WriteText(const std::string& path, const std::string& text) {
  // Replaces the file's whole content; the temporary stream closes at the end of the statement,
  // and a write failure is not reported.
  std::ofstream(path, std::ios::binary) << text;
}

// A demonstration plant of today: DIR/plant.db, DIR/files/korvane.ini and
// the working directory DIR/site/bin/batch/run.
class Site {
 public:
  // The defaults ask the demo for a small plant: three workplaces, two groups, three days, one
  // position and four messages.
  explicit Site(const std::vector<std::string>& options = {"--workplaces", "3", "--groups", "2",
                                                           "--days", "3", "--positions", "1",
                                                           "--messages", "4"}) {
    char tmpl[] = "/tmp/pelvaro-site-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place and returns tmpl, so root_ holds the new
    // folder's path.
    root_ = mkdtemp(tmpl);
    // The demo is built in root_/p, inside the temporary folder, so the destructor's remove_all
    // takes it along.
    std::string cmd = Quote(kAdmin) + " demo " + Quote(root_ + "/p");
    for (const auto& o : options) cmd += " " + Quote(o);
    Result r = Shell(cmd);
    // A failed demo is an EXPECT failure: the test goes on with whatever the folder holds, and
    // stderr is shown.
    EXPECT_EQ(r.status, 0) << r.err;
  }
  ~Site() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }
  std::string Root() const { return root_ + "/p"; }
  std::string Db() const { return Root() + "/plant.db"; }
  std::string Ini() const { return Root() + "/files/korvane.ini"; }
  std::string WorkDir() const { return Root() + "/site/bin/batch/run"; }
  // Runs check from / with KORVANE_INI removed from the environment, so a value in the test's
  // environment does not reach it. env is placed before the command as further assignments for
  // env(1), for example "X=1".
  Result Check(const std::string& env = "") const {
    return Shell("cd / && env -u KORVANE_INI " + env + " " + Quote(kAdmin) + " check --workdir " +
                 Quote(WorkDir()));
  }

 private:
  std::string root_;
};

inline std::string Enc(const std::string& s) { return pelvaro::EncipherValue(s); }

inline std::string ConfigText(const std::string& login, const std::string& pass, const std::string& net) {
  // The configuration text has CRLF line ends and three ;DB; sections, numbered 1 to 3, for LOGIN,
  // PASS and NET8; each value is enciphered through EncipherValue.
  return ";DB;\r\n1;LOGIN;" + Enc(login) + "\r\n;DB;\r\n2;PASS;" + Enc(pass) + "\r\n;DB;\r\n3;NET8;" +
         Enc(net) + "\r\n";
}

inline const std::string kBatch = PELVARO_BIN_DIR "/pelvaro-hooked";

}  // namespace adminsite
