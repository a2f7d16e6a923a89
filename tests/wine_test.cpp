// The Windows build (scripts/build-windows.sh), checked from here: the zip
// and its programs, and the Windows suite (tests/windows) run under Wine: the
// platform layer on the Windows file functions, the statement listings, and
// ODBC through Windows' driver manager (Wine's odbc32 hands it to unixODBC and
// PostgreSQL's driver) against a database of the test cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Site.h"
#include "tests/support/WineFixture.h"

namespace pelvaro {
namespace {

using support::Wine;

// The DLLs a program of the zip may need: Windows' own.
const std::vector<std::string> kWindowsDlls = {"ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll",
                                               "ODBC32.dll"};

std::vector<std::string> DllsOf(const std::string& exe) {
  const support::ProcessResult r = support::RunTool({"x86_64-w64-mingw32-objdump", "-p", exe});
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  std::vector<std::string> dlls;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("DLL Name: ");
    if (at != std::string::npos) dlls.push_back(line.substr(at + 10));
  }
  return dlls;
}

// Lines that all end in CR LF.
bool WindowsLines(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    if (at == 0 || text[at - 1] != '\r') return false;
  return true;
}

// The zip holds both programs, the Oracle DDL, the scheduling examples and
// the notes; its programs need no DLL beyond Windows' own and answer
// --version under Wine.
TEST(WindowsBuild, TheZipHoldsBothProgramsThatNeedOnlyWindowsDlls) {
  const Wine& w = Wine::Get();
  const std::string zip = w.build + "/pelvaro-" PELVARO_VERSION "-win64.zip";
  if (!support::PathExists(zip))
    GTEST_SKIP() << "no " << zip << " (scripts/build-windows.sh makes it)";
  support::TempDir dir;
  const support::ProcessResult unpacked =
      support::RunTool({"cmake", "-E", "tar", "xf", zip}, dir.path());
  ASSERT_TRUE(unpacked.exited && unpacked.exitStatus == 0) << unpacked.err;
  const std::string root = dir.File("pelvaro-" PELVARO_VERSION "-win64");
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root))
    if (item.is_regular_file())
      files.push_back(std::filesystem::relative(item.path(), root).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"INSTALL.txt", "pelvaro-admin.exe", "pelvaro.exe",
                                             "scheduling/pelvaro-nightly.xml",
                                             "scheduling/pelvaro-run.cmd", "schema/oracle.sql"}));
  // Windows' line ends in the texts; the task definition in UTF-16.
  for (const char* text : {"INSTALL.txt", "schema/oracle.sql", "scheduling/pelvaro-run.cmd"})
    EXPECT_TRUE(WindowsLines(support::ReadFile(root + "/" + text))) << text;
  EXPECT_EQ(support::ReadFile(root + "/scheduling/pelvaro-nightly.xml").substr(0, 2), "\xFF\xFE");
  for (const char* program : {"pelvaro.exe", "pelvaro-admin.exe"}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> dlls = DllsOf(root + "/" + program);
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls)
      EXPECT_NE(std::find(kWindowsDlls.begin(), kWindowsDlls.end(), dll), kWindowsDlls.end())
          << dll << " is not one of Windows' own DLLs";
  }
  if (!w.why.empty()) GTEST_SKIP() << "the programs not run: " << w.why;
  for (const char* program : {"pelvaro", "pelvaro-admin"}) {
    support::Command c;
    c.argv = {w.program, root + "/" + program + ".exe", "--version"};
    c.env = w.Env();
    c.inheritEnv = true;
    c.timeLimit = std::chrono::seconds(120);
    const support::ProcessResult r = support::RunProcess(c);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    // The console in text mode, as Windows has it.
    EXPECT_EQ(r.out, std::string(program) + " " PELVARO_VERSION "\r\n");
  }
}

// SQLite files, pg: and the demonstration plant are not part of the Windows
// build: each is refused in words that say so, and a run whose NET8 names a
// file logs its failed connect.
TEST(WindowsBuild, WhatTheWindowsBuildLacksIsRefusedInWords) {
  WINE_SKIP_UNLESS_AVAILABLE();
  const Wine& w = Wine::Get();
  support::TempDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"demo", "plant"}, {"init-db", "plant.db"}, {"init-db", "pg:dbname=plant"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const support::ProcessResult r = w.Run("pelvaro-admin-hooked", args, dir.path());
    EXPECT_TRUE(r.exited && r.exitStatus == 1) << r.out << r.err;
    EXPECT_NE(r.err.find("ODBC"), std::string::npos) << r.err;
  }
  support::WriteConfig(dir.File("korvane.ini"), "plant.db", "pelvaro", "x");
  const support::ProcessResult r =
      w.Run("pelvaro-hooked", {"QUORVELT", "APL", "0000000000", "20261201", "00000000"}, dir.path(),
            {"KORVANE_INI=" + Wine::WindowsPath(dir.File("korvane.ini"))});
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  const std::string log = support::ReadFile(dir.File("Msg/Pelvaro.Txt"));
  EXPECT_NE(log.find("ErrorCode__: -12154\r\n"), std::string::npos) << log;
  EXPECT_FALSE(support::PathExists(dir.File("plant.db")));
}

// Runs the Windows suite's cases that the filter names; they must all pass.
void RunWindowsSuite(const std::string& filter, std::vector<std::string> env = {}) {
  const Wine& w = Wine::Get();
  env.push_back("PELVARO_SOURCE_DIR=" + Wine::WindowsPath(PELVARO_SOURCE_DIR));
  support::TempDir dir;
  const support::ProcessResult r = w.Run(
      "pelvaro_windows_tests", {"--gtest_filter=" + filter, "--gtest_brief=1"}, dir.path(), env);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("[  SKIPPED ]"), std::string::npos) << r.out;
}

// The log's rotation, waits and stderr fallback on the Windows file
// functions, the configuration file, the clocks and processes: the Windows
// cases and the message log's own suite.
TEST(WindowsSuite, PlatformLayer) {
  WINE_SKIP_UNLESS_AVAILABLE();
  RunWindowsSuite("WindowsLogTest.*:WindowsJournal.*:WindowsEnv.*:WindowsConfig.*:MsgLog*");
}

// Dates and the value cipher, as the Linux suite has them.
TEST(WindowsSuite, DatesAndCipher) {
  WINE_SKIP_UNLESS_AVAILABLE();
  RunWindowsSuite("-Windows*:MsgLog*");
}

TEST(WindowsSuite, StatementListings) {
  WINE_SKIP_UNLESS_AVAILABLE();
  RunWindowsSuite("WindowsStatements.*");
}

// Through Wine's ODBC against a database of the test cluster: what the
// Windows program wrote is on the server as the characters it meant.
TEST(WindowsSuite, OdbcThroughWindowsDriverManager) {
  WINE_SKIP_UNLESS_AVAILABLE();
  support::Db db(support::Backend::kOdbc);
  TESTDB_SKIP_UNLESS_AVAILABLE(db);
  const support::PgServer& s = support::PgServer::Get();
  RunWindowsSuite("WindowsOdbc.*",
                  {"PELVARO_WINDOWS_ODBC=" + db.OdbcConnection(), "PELVARO_PG_USER=" + s.user,
                   "PELVARO_PG_PASSWORD=" + s.password});
  EXPECT_EQ(db.Rows("select AplApl, AplApg, AplBez from Kvn531Apl"),
            std::vector<std::string>{
                "\u20ac\u2013\u201e\u0160\u0153\u2122\n\t\u00fc|=1+2\u017e\u0178\u017d|"
                "Fr\u00fch\u2013Sch\u20ac \u2026\u201cx\u201d\u2018\u00a0\u00ff"});
}

}  // namespace
}  // namespace pelvaro
