// Where the entries of the real program go when its log cannot be written:
// a missing log folder is created; a log that cannot be opened is given up
// after one round of retries and every entry goes to the standard error
// stream, byte for byte as the log would have held it. A run with dozens of
// failures comes from a database whose evaluation records refuse every
// insert.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/ReliabilityFixture.h"

namespace pelvaro {

namespace {

using support::Lane;
using support::Texts;

namespace fs = std::filesystem;

// Seven workplaces occupied from the first day on, so that every shift gives
// a record, and each record's insert is refused by the trigger: a mode X run
// logs dozens of failures.
const Texts kWorkplaces = {"4711", "4712", "4713", "4714", "4715", "4716", "4717"};

void Plant(support::E2eSite& s) {
  s.Calendar("20040301", "20040331");
  s.Shift("M1", "Frueh", 360, 840);
  s.Break("P1", "B1", 540, 570);
  s.Assign("G1", 1, "M1");
  for (const std::string& apl : kWorkplaces) {
    s.Workplace(apl, "G1");
    s.Message(apl, "20040301060000", "AB");
  }
  s.ParameterRow(4, "2004-01-01", "2004-12-31");
  s.Exec(
      "CREATE TRIGGER RefuseEveryRecord BEFORE INSERT ON Kvn590Nza "
      "BEGIN SELECT RAISE(ABORT, 'x'); END");
}

// Mode X over all workplaces from the 15th to today.
const Texts kAllWorkplaces = {"QUORVELT", "APL", "0000000000", "20040315", "00000000"};

const Texts kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

using support::WriteFile;

mode_t CurrentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// What the working directory holds, as "name" and "folder/name", sorted.
Texts Contents(const std::string& dir) {
  Texts out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

class LogFallbackTest : public support::PristineSiteTest {
 protected:
  void Fill(support::E2eSite& s) override { Plant(s); }

  // The same run with a working log: the entries every other run must
  // deliver somewhere, byte for byte, and the database it leaves.
  struct Reference {
    std::string log;
    support::State state;
  };
  Reference WorkingLog() {
    Lane lane = Fresh("working");
    const support::Outcome o = lane.Run(kAllWorkplaces);
    EXPECT_TRUE(support::CleanExit(o)) << "a working log leaves the console silent";
    Reference ref{lane.Log(), support::Snapshot(lane.DbPath())};
    const Texts entries = support::SplitEntries(ref.log);
    // Entries of every workplace, each a refused insert.
    EXPECT_GE(entries.size(), kWorkplaces.size()) << support::Printable(ref.log);
    for (const std::string& entry : entries)
      EXPECT_NE(entry.find("\r\nFunktion___: Nza_PKeyIns"), std::string::npos)
          << support::Printable(entry);
    return ref;
  }
};

TEST_F(LogFallbackTest, WorkingLogKeepsTheConsoleSilent) {
  // WorkingLog checks the console; the entries are in the file.
  EXPECT_FALSE(WorkingLog().log.empty());
}

TEST_F(LogFallbackTest, MissingLogFolderIsCreatedAndReceivesTheEntries) {
  const Reference ref = WorkingLog();
  Lane lane = Fresh("nofolder");
  fs::remove_all(lane.WorkDir() + "/Msg");
  ASSERT_EQ(Contents(lane.WorkDir()), Texts{});

  EXPECT_TRUE(support::CleanExit(lane.Run(kAllWorkplaces)));

  EXPECT_EQ(Contents(lane.WorkDir()), (Texts{"Msg", "Msg/Pelvaro.Txt", "Msg/Pelvaro.jsonl"}));
  struct stat st = {};
  ASSERT_EQ(::stat((lane.WorkDir() + "/Msg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u & ~CurrentUmask());
  EXPECT_EQ(support::Printable(lane.Log()), support::Printable(ref.log));
  EXPECT_EQ(lane.Log(), ref.log);
}

// A file holds the name of the log's folder: nothing is created or
// replaced, and the entries go to the console at once.
TEST_F(LogFallbackTest, FileInPlaceOfTheLogFolderSendsTheEntriesToTheConsole) {
  const Reference ref = WorkingLog();
  Lane lane = Fresh("taken");
  fs::remove_all(lane.WorkDir() + "/Msg");
  WriteFile(lane.WorkDir() + "/Msg", "not a folder");
  const support::Outcome o = lane.Run(kAllWorkplaces);
  ASSERT_FALSE(o.hung);
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(o.out, "");
  // The log's entries, and the run journal's records beside them (every
  // insert is refused: every pass fails).
  const support::Console console = support::SplitConsole(o.err);
  EXPECT_EQ(support::Printable(console.log), support::Printable(ref.log));
  EXPECT_EQ(console.log, ref.log);
  EXPECT_TRUE(support::WholeRunOnTheConsole(console.journal, kWorkplaces.size(), "failed"));
  EXPECT_EQ(Contents(lane.WorkDir()), Texts{"Msg"});
  EXPECT_EQ(support::ReadFile(lane.WorkDir() + "/Msg"), "not a folder");
  EXPECT_TRUE(support::SameState(ref.state, support::Snapshot(lane.DbPath())));
}

// A log the process cannot open. As root the program runs as user nobody
// for the cases that rest on file permissions.
struct Unwritable {
  const char* name;
  bool asNobody;
  std::function<void(const Lane&)> prepare;
  std::string logAfter;   // the log file's content afterwards; "-": no file
  bool journalOnConsole;  // the run journal cannot be written either
};

void PrintTo(const Unwritable& c, std::ostream* os) { *os << c.name; }

class UnwritableLogTest : public LogFallbackTest,
                          public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableLogTest, EveryEntryGoesToTheConsoleInTheLogsLayout) {
  const Unwritable& c = GetParam();
  if (c.asNobody && ::geteuid() != 0)
    GTEST_SKIP() << "needs root to run the program as another user";
  const Reference ref = WorkingLog();

  // A root of its own that user nobody may enter.
  support::TempDir dir;
  const std::string& root = dir.path();
  ASSERT_FALSE(root.empty());
  Lane lane(root + "/site");
  lane.CopyDb(pristine);
  if (c.asNobody) {
    for (const auto& e : fs::recursive_directory_iterator(root))
      fs::permissions(e.path(), fs::perms::all);
    fs::permissions(root, fs::perms::all);
  }
  c.prepare(lane);

  // The watchdog only catches a run that does not end; the time is not
  // judged.
  const support::Outcome o = lane.Run(kAllWorkplaces, {}, std::chrono::seconds(60), support::kClock,
                                      c.asNobody ? kAsNobody : Texts{});
  ASSERT_FALSE(o.hung) << "the run did not end";
  ASSERT_FALSE(o.signalled) << "signal " << o.signal;
  EXPECT_EQ(o.exitStatus, 0);
  EXPECT_EQ(o.out, "");
  const support::Console console = support::SplitConsole(o.err);
  EXPECT_EQ(support::SplitEntries(console.log).size(), support::SplitEntries(ref.log).size());
  EXPECT_EQ(support::Printable(console.log), support::Printable(ref.log));
  EXPECT_EQ(console.log, ref.log);
  if (c.journalOnConsole)
    EXPECT_TRUE(support::WholeRunOnTheConsole(console.journal, kWorkplaces.size(), "failed"));
  else
    EXPECT_EQ(console.journal, Texts{});
  if (c.logAfter == "-") {
    EXPECT_FALSE(fs::is_regular_file(lane.LogPath()));
  } else {
    EXPECT_EQ(lane.Log(), c.logAfter);
  }
  // The run did all its work.
  EXPECT_TRUE(support::SameState(ref.state, support::Snapshot(lane.DbPath())));
}

const std::string kEarlier = "\xFE\r\nSystem-Date: 01.03.04\r\nan earlier run\r\n";

INSTANTIATE_TEST_SUITE_P(
    Ways, UnwritableLogTest,
    ::testing::Values(
        // The first three are refused as access denied, which is waited on
        // like a writer holding the file: one round of retries, then the
        // console. The last fails to make the folder: the console at once.
        Unwritable{"LogIsAFolder", false,
                   [](const Lane& lane) { fs::create_directories(lane.LogPath() + "/inside"); },
                   "-", false},
        Unwritable{"LogOfAnotherUser", true,
                   [](const Lane& lane) {
                     WriteFile(lane.LogPath(), kEarlier);
                     fs::permissions(lane.LogPath(),
                                     fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::others_read);
                   },
                   kEarlier, false},
        Unwritable{"ReadOnlyLogFolder", true,
                   [](const Lane& lane) {
                     fs::permissions(lane.WorkDir() + "/Msg",
                                     fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
                   },
                   "-", true},
        Unwritable{"ReadOnlyWorkingDirectoryWithoutLogFolder", true,
                   [](const Lane& lane) {
                     fs::remove_all(lane.WorkDir() + "/Msg");
                     fs::permissions(lane.WorkDir(),
                                     fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
                   },
                   "-", true}),
    [](const ::testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace pelvaro
