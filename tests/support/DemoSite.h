// The demonstration plant of pelvaro-admin demo on a real database of any
// backend, with the configuration file that names it, batch runs in this
// process (or in child processes at once) in working folders of their own,
// the clock fixed at noon of the plant's today, and what the runs leave:
// records, markers, the stamp and the log.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "main/Accounting.h"
#include "main/Driver.h"
#include "tests/support/FakeEnv.h"
#include "tests/support/Files.h"
#include "tests/support/PlantFixture.h"
#include "tests/support/Site.h"
#include "tools/demo/DemoPlant.h"
#include "tools/demo/PgRowSink.h"
#include "util/Config.h"
#include "util/MsgLog.h"

namespace pelvaro::support {

inline std::string RealToday() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

inline constexpr int kDemoGroups = 4;

// The day `days` days after the yyyymmdd text d.
inline std::string DayAfter(const std::string& d, int days) {
  using namespace std::chrono;
  sys_days day{year{std::stoi(d.substr(0, 4))} / std::stoi(d.substr(4, 2)) /
               std::stoi(d.substr(6, 2))};
  const year_month_day x{day + std::chrono::days{days}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(x.year()), unsigned(x.month()),
                unsigned(x.day()));
  return buf;
}

inline demo::PlantOptions DemoOptions() {
  demo::PlantOptions o;
  o.workplaces = 8;
  o.groups = kDemoGroups;
  o.days = 10;
  o.positions = 3;
  o.messages = 16;
  o.seed = 11;
  o.today = RealToday();
  return o;
}

// A database with the demo plant, a configuration file that names it and a
// working folder per run.
class DemoSite {
 public:
  explicit DemoSite(Backend backend, const demo::PlantOptions& options = DemoOptions())
      : db_(backend), options_(options) {
    if (db_.available()) Fill();
  }

  Db& db() { return db_; }

  // Loads the plant and writes the configuration.
  void Fill() {
    std::string error;
    std::unique_ptr<demo::RowSink> sink;
    if (db_.pg()) {
      const PgServer& s = PgServer::Get();
      sink = demo::PgRowSink::Open(db_.path().substr(3), s.user, s.password, &error);
    } else {
      sink = demo::SqliteRowSink::Open(db_.path(), &error);
    }
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(demo::GeneratePlant(options_, *sink, &summary_, &error)) << error;
    ASSERT_TRUE(sink->Commit()) << sink->Error();
    WriteConfig();
  }

  const demo::PlantSummary& summary() const { return summary_; }

  // One batch run in the working folder `name`, in this process, with the
  // clock at `now` (yyyymmddHHMMSS; empty: noon of the plant's today).
  void Run(const std::vector<std::string>& args, const std::string& name = "run",
           const std::string& now = "") {
    PrepareRun(name);
    std::vector<std::string> argvText = {"pelvaro"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((db_.dir() + "/" + name).c_str()), 0);
    FakeEnv clock;
    clock.SetNow(LocalTimeOf(now.empty() ? options_.today + "120000" : now));
    ScopedEnv guard(&clock);
    pelvaro::MsgResetForTest();
    pelvaro::RunBatch(static_cast<int>(argv.size()) - 1, argv.data());
    pelvaro::MsgResetForTest();
    rt::Disconnect();
    ASSERT_EQ(chdir(cwd), 0);
  }

  // Runs at once in child processes, one per argument list, each in its own
  // working folder; waits for all of them.
  void RunAtOnce(const std::vector<std::vector<std::string>>& runs) {
    rt::Disconnect();  // a child must not share the parent's connection
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string name = "run" + std::to_string(i);
      PrepareRun(name);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        std::vector<std::string> argvText = {"pelvaro"};
        argvText.insert(argvText.end(), runs[i].begin(), runs[i].end());
        std::vector<char*> argv;
        for (auto& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (chdir((db_.dir() + "/" + name).c_str()) != 0) _exit(2);
        FakeEnv clock;
        clock.SetNow(LocalTimeOf(options_.today + "120000"));
        pelvaro::SetEnv(&clock);
        pelvaro::MsgResetForTest();
        pelvaro::RunBatch(static_cast<int>(argv.size()) - 1, argv.data());
        _exit(0);  // no destructors: the parent's connections stay its own
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
  }

  std::string Log(const std::string& name = "run") {
    return ReadFile(db_.dir() + "/" + name + "/Msg/Pelvaro.Txt");
  }

  // Every evaluation record with every column but NzaDat, dates as
  // yyyymmddHHMMSS, numbers exactly.
  std::vector<std::string> Records() {
    std::string cols;
    for (const char* c :
         {"NzaSa",  "NzaApl", "NzaApk",     "NzaApp", "NzaPnr", "DTM:NzaDtm", "NzaBeg", "NzaBbn",
          "NzaBln", "NzaBmk", "DTM:NzaEdt", "NzaEnd", "NzaEbn", "NzaEln",     "NzaEmk", "NzaUbg",
          "NzaRau", "NzaVar", "Nza00A",     "Nza00U", "Nza00S", "NzaEmo",     "NzaWtg", "NzaJtg",
          "NzaTtp", "NzaJwo", "NzaWoc",     "NzaPzm", "NzaMaz", "NzaNzr",     "NzaBzr", "NzaUzr",
          "NzaPzr", "NzaRbz", "NzaNza",     "NzaBzA", "NzaUza", "NzaPza",     "NzaAbz", "NzaNzu",
          "NzaBzu", "NzaPzu", "NzaUbz",     "NzaSol", "NzaIst", "NzaPau",     "NzaRf1", "NzaRf2",
          "NzaRf3", "NzaFnr", "NzaErf",     "NzaGum", "NzaAum", "NzaTnr"}) {
      std::string c2 = c;
      if (!cols.empty()) cols += ",";
      cols += c2.rfind("DTM:", 0) == 0 ? db_.Ts14(c2.substr(4)) : c2;
    }
    return db_.Rows(
        "SELECT " + cols + " FROM Kvn590Nza ORDER BY NzaApl, NzaDtm, NzaSa, NzaApk, NzaApp, NzaPnr",
        /*exact=*/true);
  }

  std::vector<std::string> Markers() {
    return db_.Rows("SELECT MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, MrkBnr, " + db_.Ts14("MrkMdt") +
                    ", MrkObj, " + db_.Ts14("MrkDat") +
                    ", MrkEsb FROM Kvn563Mrk ORDER BY MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, "
                    "MrkBnr, MrkMdt");
  }

  // The parameter rows; of the stamp's time only its day (each database
  // stamps with its own clock).
  std::vector<std::string> Stamp() {
    return db_.Rows("SELECT NzpAkz, " + db_.Day8("NzpGvn") + ", " + db_.Day8("NzpGbi") +
                    ", NzpAak, NzpAwt, NzpKjh, NzpKmn, NzpKwo, NzpKtg, NzpAan, NzpVfh, NzpNfh, "
                    "NzpMrk, " +
                    db_.Day8("NzpAdt") + ", NzpAus FROM Kvn591Nzp ORDER BY NzpAkz, NzpGvn");
  }

 public:
  // The configuration file; a password or net service name other than the
  // database's when given.
  void WriteConfig(const std::string& password = "", const std::string& netOverride = "") {
    // A service file names the server's database: the configuration value
    // holds at most 40 characters.
    std::string net = db_.path();
    if (db_.pg()) {
      const std::string services = db_.dir() + "/pg_service.conf";
      if (!PathExists(services))
        WriteFile(services, PgService("pelvaro_parity", db_.path().substr(3)));
      net = "pg:service=pelvaro_parity";
    }
    if (db_.odbc()) {
      // Through ODBC: a data source of the site's DSN file.
      WriteFile(db_.dir() + "/odbc.ini", db_.OdbcDsnSection("pelvaro_parity"));
      net = "odbc:DSN=pelvaro_parity";
    }
    if (!netOverride.empty()) net = netOverride;
    const PgServer& s = PgServer::Get();
    support::WriteConfig(db_.dir() + "/korvane.ini", net, db_.pg() ? s.user : "pelvaro",
                         !password.empty() ? password
                         : db_.pg()        ? s.password
                                           : "x");
  }

 private:
  void PrepareRun(const std::string& name) {
    const std::string dir = db_.dir() + "/" + name;
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/Msg").c_str(), 0755);
    ::setenv(pelvaro::kConfigFileVariable, (db_.dir() + "/korvane.ini").c_str(), 1);
    ::setenv("PGSERVICEFILE", (db_.dir() + "/pg_service.conf").c_str(), 1);
    ::setenv("ODBCINI", (db_.dir() + "/odbc.ini").c_str(), 1);
  }

  Db db_;
  demo::PlantOptions options_;
  demo::PlantSummary summary_;
};

}  // namespace pelvaro::support
