// pelvaro-admin status and log: the message log read back exactly as the
// batch program writes it (its file, ".old", and stderr's copy when the log
// cannot be written), and status's three exit codes on a real site with real
// runs of the batch program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/AdminSite.h"
#include "tests/support/Hooks.h"

namespace pelvaro {

namespace {

using support::Admin;
using support::AdminDemoSite;
using support::kBatch;
using support::Result;
using support::RunTool;
using support::WriteText;

// One entry as the program writes it.
std::string Entry(const std::string& date, const std::string& time, const std::string& message,
                  const std::string& funktion, const std::string& code,
                  const std::string& kinds = "FMSG ", const std::string& tail = "") {
  return std::string(1, '\xFE') + "\r\nSystem-Date: " + date + "\r\nSystem-Time: " + time +
         "\r\nMsgArt_____: " + kinds + "\r\nMessage____: " + message +
         "\r\nFunktion___: " + funktion + "\r\nErrorCode__: " + code + "\r\n" + tail;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The lines that show entries (they begin with a date).
std::vector<std::string> EntryLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const auto& l : Lines(out))
    if ((l.size() > 4 && l[0] == '2' && l[4] == '-') || l.rfind("unreadable", 0) == 0)
      lines.push_back(l);
  return lines;
}

// Every code an operator can meet is named beside its entry: with the
// entry's own meaning, or alone; a code of a database's own class without a
// name of its own says where it comes from.
TEST(AdminLogTest, EachEntryShowsWhatItsCodeMeans) {
  struct Case {
    const char* message;
    const char* funktion;
    const char* code;
    const char* meaning;  // after " -- "
  } cases[] = {
      {"Nza_PKeyIns", "Nza_PKeyIns()", "-20008",
       "an evaluation record could not be written: the pass was undone (the span keeps its old "
       "records), the markers stay for a rerun; -20008: SQLite: the database is read-only for "
       "the user of the run"},
      {"Fehler bei Delete Kvn590Nza", "Nza_Del_SA12", "-20025",
       "the span's old records could not be deleted: the pass ended, they stay as they were; "
       "-20025: PostgreSQL: the transaction is read-only"},
      {"Fehler bei Update Kvn591Nzp", "Nzp_PKeyUpd()", "-20013",
       "the run's stamp could not be written; -20013: SQLite: the disk is full"},
      {"Fehler bei Select Kvn535Pms", "Pms_SumPause", "-1861",
       "a read failed: the workplace's pass ended, its markers stay for the next mode-M run; "
       "-1861: a date or time in the tables names no real instant"},
      {"Arbeitsplatz von anderem Lauf belegt", "EvaluateWorkplace", "-20014",
       "another run held the workplace (on SQLite the database file) longer than 10 s: its pass "
       "was left out, its markers stay; -20014: SQLite: a file cannot be opened: the database or "
       "its -wal/-shm"},
      {"Fehler bei ReadKey Kvn591Nzp", "Nzp_PKeyRead()", "-1422",
       "more than one parameter row of kind 4 is valid today: the run was not stamped"},
      {"Fehler bei Delete Kvn563Mrk", "Mrk_PKeyDel", "-20053",
       "the markers a pass served could not be deleted: the pass was undone, the markers stay; "
       "-20053: PostgreSQL: the server ran out of a resource"},
      {"Fehlerhafter Connect mit der DB ", "dbConnect", "-20011",
       "no database connection: SQLite: the database file is damaged"},
      {"Unzulaessiges Endedatum", "Main()", "-1",
       "end date neither a day nor 00000000, nothing evaluated"},
      {"Fehler bei Read Kvn560Mel", "Mel_Apl_Read", "-20017",
       "a read failed: the workplace's pass ended, its markers stay for the next mode-M run; "
       "-20017: an error without an Oracle number: SQLite's result code 17 or PostgreSQL's "
       "SQLSTATE class 17"},
      {"something new", "Other", "-20057",
       "PostgreSQL: an operator intervened (a database dropped, a session timed out)"},
  };
  AdminDemoSite site;
  std::string log;
  for (const Case& c : cases) log += Entry("02.03.26", "06:00:01", c.message, c.funktion, c.code);
  WriteText(site.WorkDir() + "/Msg/Pelvaro.Txt", log);
  Result r = Admin({"log", "--workdir", site.WorkDir()}, "/");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto lines = EntryLines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases)) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].message);
    const std::size_t at = lines[i].find("  -- ");
    ASSERT_NE(at, std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].substr(at + 5, std::string(cases[i].meaning).size()), cases[i].meaning);
  }
}

TEST(AdminLogTest, EntriesOfTheLogItsOldFileAndStderrAreReadBackExactly) {
  AdminDemoSite site;
  const std::string run = site.WorkDir();
  // The older file, the log, and the stderr copy of a run whose log could
  // not be written; a dump and a system message after their entries.
  WriteText(run + "/.old", Entry("01.03.26", "23:59:58", "Fehlerhafter Connect mit der DB ",
                                 "dbConnect", "-1017"));
  WriteText(run + "/Msg/Pelvaro.Txt",
            Entry("02.03.26", "06:00:01", "Kein Folgetag im Betriebskalender", "EvaluateWorkplace",
                  "1403") +
                Entry("02.03.26", "06:00:03", "Nza_PKeyIns(Dummy-Satz)", "Nza_PKeyIns", "-1",
                      "DMSG FMSG ", "RAW\x01\r\n") +
                Entry("02.03.26", "06:00:05", "Fehler bei Read Kvn560Mel", "Mel_Apl_Read", "-54",
                      "SMSG FMSG ", "\r\n\r\n"));
  WriteText(site.Root() + "/stderr.txt",
            Entry("02.03.26", "06:00:02", "Fehler bei Open Kvn560Mel", "Mel_Apl_Open", "-3113"));

  Result r = Admin({"log", "--workdir", run, "--stderr", site.Root() + "/stderr.txt"}, "/");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(
      EntryLines(r.out),
      (std::vector<std::string>{
          "2026-03-01 23:59:58  -1017  dbConnect: Fehlerhafter Connect mit der DB   -- login "
          "refused: check LOGIN and PASS of the configuration file",
          "2026-03-02 06:00:01  1403  EvaluateWorkplace: Kein Folgetag im Betriebskalender  -- "
          "the works calendar ends within the span: the days before its end were rebuilt, "
          "the markers stay; add days to Kvn133Bak and Kvn133Kal",
          "2026-03-02 06:00:02  -3113  Mel_Apl_Open: Fehler bei Open Kvn560Mel  -- a read "
          "failed: the workplace's pass ended, its markers stay for the next mode-M run; "
          "-3113: connection lost: the run ended without a stamp",
          "2026-03-02 06:00:03  -1  Nza_PKeyIns: Nza_PKeyIns(Dummy-Satz)  -- record exists "
          "already (another run at the same time?): no failure",
          "2026-03-02 06:00:05  -54  Mel_Apl_Read: Fehler bei Read Kvn560Mel  -- a read "
          "failed: the workplace's pass ended, its markers stay for the next mode-M run; "
          "-54: waited too long for a lock held by another run or session",
      }));

  // Bytes that are no entry are shown, once, as such; they fail no status.
  WriteText(run + "/Msg/Pelvaro.Txt",
            Entry("02.03.26", "06:00:01", "Kein Folgetag im Betriebskalender", "EvaluateWorkplace",
                  "1403") +
                "\xFE\r\nSystem-Date: 02.03.26\r\nSystem-Ti");
  Result cut = Admin({"status", "--workdir", run, "--since", "2026-03-02"});
  EXPECT_EQ(cut.exitStatus, 0) << cut.out;
  std::vector<std::string> shown;
  for (const auto& l : Lines(cut.out))
    if (l.find("unreadable text in") != std::string::npos) shown.push_back(l);
  ASSERT_EQ(shown.size(), 1u) << cut.out;
  EXPECT_EQ(shown[0].rfind("  unreadable text in Msg/Pelvaro.Txt: ", 0), 0u) << shown[0];
  EXPECT_NE(cut.out.find("log: .old (1 entries), Msg/Pelvaro.Txt (1 entries)"), std::string::npos)
      << cut.out;
}

// A real site: runs of the batch program with stopped clocks (the log's and
// the journal's); status judges by the journal: a command line too short to
// name a mode counts only while it is the latest run, a refused run of a kind
// until that kind runs again, and the stamp is shown as read.
TEST(AdminStatusTest, ExitZeroWhenTheLatestRunsWentThroughOneForARefusedRunTwoWhenStale) {
  AdminDemoSite site;
  const std::string run = site.WorkDir();
  const Result today = RunTool({"date", "+%Y%m%d"});
  const std::string day = today.out.substr(0, 8);
  const std::string dashed = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
  auto batch = [&](const std::string& clock, std::vector<std::string> args) {
    args.insert(args.begin(), kBatch);
    return RunTool(args, run, {support::FrozenClock(day + clock), support::FrozenUtc(day + clock)});
  };
  auto status = [&](const std::string& clock, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"status", "--workdir", run};
    args.insert(args.end(), options.begin(), options.end());
    return Admin(args, "/", {support::FrozenUtc(day + clock)});
  };

  // No run yet: nothing failed, but every workplace is stale.
  Result fresh = status("055000");
  EXPECT_EQ(fresh.exitStatus, 0) << fresh.out;
  EXPECT_NE(fresh.out.find("latest stamp: none"), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.out.find("no run in the journal"), std::string::npos) << fresh.out;
  EXPECT_EQ(status("055000", {"--max-age", "24"}).exitStatus, 2);

  // A short command line at 05:59, then mode X stamping at 06:00.
  ASSERT_EQ(batch("055900", {"OPERATOR", "APL"}).exitStatus, 0);
  EXPECT_EQ(status("055930").exitStatus, 1);
  ASSERT_EQ(batch("060000", {"QUORVELT", "APL", "0000000000", day, day}).exitStatus, 0);
  Result clean = status("070000", {"--max-age", "2"});
  EXPECT_EQ(clean.exitStatus, 0) << clean.out;
  EXPECT_NE(clean.out.find("latest stamp: " + dashed + " 06:00:00 by QUORVELT"), std::string::npos)
      << clean.out;
  EXPECT_NE(clean.out.find("mode X: started " + dashed + " 06:00:00.000 UTC"), std::string::npos)
      << clean.out;
  EXPECT_NE(clean.out.find("status: ok"), std::string::npos);

  // A run refused at 06:30 for its begin date: exit 1 until its kind runs again.
  ASSERT_EQ(batch("063000", {"OPERATOR", "APL", "0000001001", "00000000", "00000000"}).exitStatus,
            0);
  Result failed = status("070000");
  EXPECT_EQ(failed.exitStatus, 1) << failed.out;
  EXPECT_NE(failed.out.find("mode A 0000001001: started " + dashed + " 06:30:00.000 UTC, ended " +
                            dashed +
                            " 06:30:00.000 UTC (0.0 s): refused "
                            "(Unzulaessiges Beginndatum)"),
            std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find("status: FAILED - the latest run of mode A 0000001001 was refused its "
                            "command line"),
            std::string::npos)
      << failed.out;
  // --since after it leaves it out; exit 1 outranks stale.
  EXPECT_EQ(status("070000", {"--since", dashed + "T06:45:00Z"}).exitStatus, 0);
  EXPECT_EQ(status("090000", {"--max-age", "2"}).exitStatus, 1);
  ASSERT_EQ(batch("080000", {"OPERATOR", "APL", "0000001001", day, "00000000"}).exitStatus, 0);
  EXPECT_EQ(status("090000", {"--max-age", "4"}).exitStatus, 0);
  EXPECT_EQ(status("090000", {"--max-age", "2"}).exitStatus, 2);
  // A wrong time is wrong usage.
  EXPECT_EQ(status("090000", {"--since", "yesterday"}).exitStatus, 2);
}

// A log of 100 MB is read a piece at a time: status and log hold a few MB,
// whatever the size (today's main held the whole file and more: 526 MB);
// its cut last entry is shown once. A log that is a device is refused at
// once, never read.
TEST(AdminStatusTest, AHundredMegabyteLogIsReadInBoundedMemoryAndADeviceIsRefused) {
  AdminDemoSite site;
  const std::string run = site.WorkDir();
  {
    const std::string entry = Entry("02.03.26", "06:00:01", "Nza_PKeyIns", "Nza_PKeyIns()", "-1");
    std::string block;
    while (block.size() < (1u << 20)) block += entry;
    std::ofstream log(run + "/Msg/Pelvaro.Txt", std::ios::binary);
    for (int i = 0; i < 100; ++i) log << block;
    log << "\xFE\r\nSystem-Date: 02.03.26\r\nSyst";
  }
  const std::size_t entries = 100 * (((1u << 20) + 130) / 130);
  Result status = Admin({"status", "--workdir", run});
  EXPECT_EQ(status.exitStatus, 0) << status.out << status.err;
  EXPECT_NE(status.out.find("log: Msg/Pelvaro.Txt ("), std::string::npos) << status.out;
  std::size_t shown = 0;
  for (const auto& l : Lines(status.out))
    shown += l.find("unreadable text in") != std::string::npos;
  EXPECT_EQ(shown, 1u) << status.out;
  Result log = Admin({"log", "--workdir", run});
  EXPECT_EQ(log.exitStatus, 0) << log.err;
  EXPECT_GE(Lines(log.out).size(), entries / 2);
#ifndef __SANITIZE_ADDRESS__
  // Resident at most: the programs' own code and libraries, and pieces.
  EXPECT_LT(status.maxRssKb, 32 * 1024) << status.maxRssKb << " KB";
  EXPECT_LT(log.maxRssKb, 32 * 1024) << log.maxRssKb << " KB";
#endif

  // logrotate's file a link to /dev/zero: refused with the cause, at once.
  std::filesystem::remove(run + "/Msg/Pelvaro.Txt");
  std::filesystem::create_symlink("/dev/zero", run + "/Msg/Pelvaro.Txt.1");
  for (const char* command : {"status", "log"}) {
    SCOPED_TRACE(command);
    Result r = Admin({command, "--workdir", run});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Msg/Pelvaro.Txt.1: not a regular file (a device)"),
              std::string::npos)
        << r.out << r.err;
  }
}

}  // namespace

}  // namespace pelvaro
