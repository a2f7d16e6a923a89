// The Windows build end to end: pelvaro-hooked.exe under Wine on the
// demonstration plant through odbc: (Windows' driver manager, which Wine hands
// to unixODBC and PostgreSQL's driver) gives what the Linux build gives on
// the same plant through pg:, under the same stopped clock: the same records,
// markers and stamp, and the same log bytes (the 0xFE lead byte, CR LF
// lines), also for a run whose failures are logged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/DemoSite.h"
#include "tests/WineFixture.h"
#include "tests/support/Files.h"

namespace pelvaro {
namespace {

using demosite::DayAfter;
using demosite::Site;
using testdb::Backend;
using wine::Wine;

// A batch run of pelvaro-hooked.exe in the working folder `name` of the
// site's database folder, with the clock stopped at noon of the plant's today.
void RunOnWindows(Site& site, const std::vector<std::string>& args, const std::string& name) {
  const std::string dir = site.db().dir() + "/" + name;
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const std::string today = demosite::Options().today;
  const test::ProcessResult r = Wine::Get().Run(
      "pelvaro-hooked", args, dir,
      {"PELVARO_NOW=" + today + "120000", "ODBCINI=" + site.db().dir() + "/odbc.ini",
       std::string(kConfigFileVariable) + "=" + Wine::WindowsPath(site.db().dir() + "/korvane.ini")});
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.error << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(WindowsParity, DemoPlantThroughWindowsOdbcGivesWhatTheLinuxBuildGivesThroughPg) {
  WINE_SKIP_UNLESS_AVAILABLE();
  Site onLinux(Backend::kPostgres);
  if (!onLinux.db().available()) GTEST_SKIP() << onLinux.db().why();
  Site windows(Backend::kOdbc);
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
  for (Site* site : {&onLinux, &windows}) site->db().Exec("DROP TABLE Kvn535Pms CASCADE");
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

}  // namespace
}  // namespace pelvaro
