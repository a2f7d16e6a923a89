// The Windows build end to end: pelvaro-hooked.exe under Wine on the
// demonstration plant through odbc: (Windows' driver manager, which Wine hands
// to unixODBC and PostgreSQL's driver) gives what the Linux build gives on
// the same plant through pg:, under the same stopped clock: the same records,
// markers and stamp, and the same log bytes (the 0xFE lead byte, CR LF
// lines), also for a run whose failures are logged; and pelvaro-admin.exe
// works through odbc: as the Linux build's does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/DemoSite.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/WineFixture.h"

namespace pelvaro {
namespace {

using support::Backend;
using support::DayAfter;
using support::DemoSite;
using support::Wine;

// A batch run of pelvaro-hooked.exe in the working folder `name` of the
// site's database folder, with the clock stopped at noon of the plant's today.
void RunOnWindows(DemoSite& site, const std::vector<std::string>& args, const std::string& name) {
  const std::string dir = site.db().dir() + "/" + name;
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string today = support::DemoOptions().today;
  const support::ProcessResult r = Wine::Get().Run(
      "pelvaro-hooked", args, dir,
      {"PELVARO_NOW=" + today + "120000", "ODBCINI=" + site.db().dir() + "/odbc.ini",
       std::string(kConfigFileVariable) + "=" +
           Wine::WindowsPath(site.db().dir() + "/korvane.ini")});
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.error << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(WindowsParity, DemoPlantThroughWindowsOdbcGivesWhatTheLinuxBuildGivesThroughPg) {
  WINE_SKIP_UNLESS_AVAILABLE();
  DemoSite onLinux(Backend::kPostgres);
  if (!onLinux.db().available()) GTEST_SKIP() << onLinux.db().why();
  DemoSite windows(Backend::kOdbc);
  if (!windows.db().available()) GTEST_SKIP() << windows.db().why();
  ASSERT_FALSE(HasFatalFailure());

  // Mode X from the middle of the history, then mode M.
  const std::vector<std::string> modeX = {"QUORVELT", "APL", "0000000000",
                                          DayAfter(onLinux.summary().firstDay, 5), "00000000"};
  const std::vector<std::string> modeM = {"OP", "APL", "0000000000"};
  onLinux.Run(modeX, "x");
  RunOnWindows(windows, modeX, "x");
  const auto records = onLinux.Records();
  EXPECT_GT(records.size(), 100u);
  EXPECT_FALSE(onLinux.Markers().empty());
  EXPECT_EQ(windows.Records(), records);
  EXPECT_EQ(windows.Markers(), onLinux.Markers());
  EXPECT_NE(onLinux.Stamp(), std::vector<std::string>{});
  EXPECT_EQ(windows.Stamp(), onLinux.Stamp());
  EXPECT_EQ(windows.Log("x"), onLinux.Log("x"));

  onLinux.Run(modeM, "m");
  RunOnWindows(windows, modeM, "m");
  EXPECT_EQ(windows.Records(), onLinux.Records());
  EXPECT_EQ(windows.Markers(), onLinux.Markers());
  EXPECT_EQ(windows.Stamp(), onLinux.Stamp());
  EXPECT_EQ(windows.Log("m"), onLinux.Log("m"));

  // Without the break table every shift's accounting fails: the log has
  // entries, byte for byte the same.
  for (DemoSite* site : {&onLinux, &windows}) site->db().Exec("DROP TABLE Kvn535Pms CASCADE");
  onLinux.Run(modeX, "failing");
  RunOnWindows(windows, modeX, "failing");
  const std::string log = onLinux.Log("failing");
  ASSERT_NE(log.find("ErrorCode__: -942\r\n"), std::string::npos) << log;
  EXPECT_EQ(log[0], '\xFE');
  EXPECT_EQ(windows.Log("failing"), log);
  EXPECT_EQ(windows.Records(), onLinux.Records());
  EXPECT_EQ(windows.Markers(), onLinux.Markers());
  EXPECT_EQ(windows.Stamp(), onLinux.Stamp());
}

// pelvaro-admin.exe through odbc: on the same plant: the configuration file
// written under its access list, check and status pass, and show and the
// CSV report give what the Linux build's pelvaro-admin gives on the database.
TEST(WindowsAdmin, ConfigCheckStatusShowAndReportWorkThroughOdbc) {
  WINE_SKIP_UNLESS_AVAILABLE();
  DemoSite site(Backend::kOdbc);
  if (!site.db().available()) GTEST_SKIP() << site.db().why();
  ASSERT_FALSE(HasFatalFailure());
  const support::PgServer& server = support::PgServer::Get();
  const std::string dir = site.db().dir();
  const std::string ini = Wine::WindowsPath(dir + "/korvane.ini");
  const std::vector<std::string> env = {"ODBCINI=" + dir + "/odbc.ini", "KORVANE_INI=" + ini,
                                        "PELVARO_PASSWORD=" + server.password};
  auto admin = [&](const std::vector<std::string>& args, const std::string& where) {
    return Wine::Get().Run("pelvaro-admin-hooked", args, where, env);
  };
  support::ProcessResult r = admin({"config", "write", "--file", ini, "--login", server.user,
                                    "--net", "odbc:DSN=pelvaro_parity", "--force"},
                                   dir);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.out << r.err;
  const std::string first = site.summary().firstDay;
  const std::string today = support::DemoOptions().today;
  RunOnWindows(site, {"QUORVELT", "APL", "0000000000", first, "00000000"}, "run");
  const std::string run = dir + "/run";

  r = admin({"check"}, run);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.out << r.err;
  EXPECT_NE(r.out.find("no access for others"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("all checks passed"), std::string::npos) << r.out;
  r = admin({"status"}, run);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.out << r.err;
  EXPECT_NE(r.out.find("status: ok"), std::string::npos) << r.out;

  // The same database seen by the Linux build.
  const std::vector<std::string> linuxEnv = {"ODBCINI=" + dir + "/odbc.ini",
                                             "KORVANE_INI=" + dir + "/korvane.ini"};
  const std::vector<std::string> show = {"show", "odbc:DSN=pelvaro_parity", "0000001001", first,
                                         today};
  r = admin(show, run);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  std::string shown = r.out;
  std::erase(shown, '\r');
  std::vector<std::string> linuxShow = {support::kAdminProgram};
  linuxShow.insert(linuxShow.end(), show.begin(), show.end());
  const support::ProcessResult l = support::RunTool(linuxShow, run, linuxEnv);
  ASSERT_TRUE(l.exited && l.exitStatus == 0) << l.err;
  EXPECT_NE(l.out.find("evaluation records"), std::string::npos) << l.out;
  EXPECT_EQ(shown, l.out);
  r = admin({"report", "odbc:DSN=pelvaro_parity", first, today, "--csv", "windows.csv"}, run);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  const support::ProcessResult lr =
      support::RunTool({support::kAdminProgram, "report", "odbc:DSN=pelvaro_parity", first, today,
                        "--csv", "linux.csv"},
                       run, linuxEnv);
  ASSERT_TRUE(lr.exited && lr.exitStatus == 0) << lr.err;
  const std::string csv = support::ReadFile(run + "/linux.csv");
  EXPECT_GT(csv.size(), 1000u);
  EXPECT_EQ(support::ReadFile(run + "/windows.csv"), csv);
}

}  // namespace
}  // namespace pelvaro
