/*
 * Tests the message log. MsgInit takes a kind mask and a log name, and MsgWrite formats each
 * LogEntry as a block that starts with an entry mark and holds date, time, kinds, message,
 * function, code and, when chosen, a dump. Each write opens the file exclusively, seeks to its end
 * and appends. After 3001 entries of the run, the next write moves the log to an old name and
 * starts it afresh. Sharing errors are retried in 333 ms steps for one round of 30. Any other
 * failure, or a round that runs out, sends this entry and every later one to stderr in the same
 * bytes. A FakeEnv supplies the clock, counts each file operation and sleep, and can inject
 * failures.
 */
#include "util/MsgLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FakeEnv.h"
#include "tests/support/Files.h"
#include "util/Env.h"

#ifdef _WIN32
// The Windows suite runs these tests on the Windows file functions; a
// folder's mode is its access list there.
inline int mkdir(const char* path, int) { return ::_mkdir(path); }
#endif

namespace pelvaro {
namespace {

using support::EnvOp;
using support::FakeEnv;
using support::PathExists;
using support::ReadFile;
using support::WriteFile;

// The name as the program passes it, with backslashes; kLogPath is where it lands once they become
// '/'.
constexpr char kLogName[] = ".\\Msg\\Pelvaro.Txt";
constexpr char kLogPath[] = "Msg/Pelvaro.Txt";
// The old name is the log name up to its first dot plus ".old". The default log name starts with
// '.', so the old log is ".old" in the working directory, not in Msg.
constexpr char kOldPath[] = ".old";

// The expected text of an entry written at 05.03.04 14:07:09, without the
// parts written for DMSG and SMSG.
std::string EntryText(const std::string& kinds, const std::string& message,
                      const std::string& funktion, const std::string& code) {
  // Each field ends in CRLF, and the entry mark comes first, so consecutive entries can be split
  // on it.
  return "\xFE\r\nSystem-Date: 05.03.04\r\nSystem-Time: 14:07:09\r\nMsgArt_____: " + kinds +
         "\r\nMessage____: " + message + "\r\nFunktion___: " + funktion +
         "\r\nErrorCode__: " + code + "\r\n";
}

// An entry of the FMSG kind only. Dump and SysText stay at their defaults, so no dump is written
// unless a test sets one.
LogEntry Failure(const char* funktion, const char* message, int code) {
  LogEntry entry;
  entry.Funktion = funktion;
  entry.Message = message;
  entry.MsgArt = FMSG;
  entry.ErrorCode = code;
  return entry;
}

// Counting marks equals counting entries only while no dump contains the mark byte.
std::size_t CountEntries(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\xFE'));
}

// Runs in a fresh working directory with the test Env and a clock fixed at
// 5 March 2004 14:07:09.
class MsgLogTest : public ::testing::Test {
 protected:
  // The log's state is process-wide, so it is reset before and after each test. The clock is fixed
  // so that every entry's date and time can be predicted.
  void SetUp() override {
    MsgResetForTest();
    env_.SetNow(LocalTime{2004, 3, 5, 14, 7, 9});
  }
  void TearDown() override { MsgResetForTest(); }

  void MakeMsgFolder() { ASSERT_EQ(::mkdir("Msg", 0755), 0); }

  // A log named like the program's, already holding an earlier run's entry.
  void PrepareLog(const std::string& earlier) {
    MakeMsgFolder();
    WriteFile(kLogPath, earlier);
    MsgInit(7, kLogName);
  }

  void WriteFailure(int code) {
    LogEntry entry = Failure("Main()", "Unzulaessiges Beginndatum", code);
    MsgWrite(&entry);
  }

  // Members initialise in order: the temporary folder exists before cwd_ enters it, and the fake
  // exists before env_guard_ installs it. Destruction runs in reverse, so the Env is restored and
  // the directory left before the folder is removed.
  support::TempDir dir_;
  support::ScopedChdir cwd_{dir_.path()};
  FakeEnv env_;
  support::ScopedEnv env_guard_{&env_};
};

TEST_F(MsgLogTest, WorkedEntryIsAppendedByteForByte) {
  const std::string earlier = "entry of an earlier run\r\n";
  PrepareLog(earlier);

  WriteFailure(-1);

  EXPECT_EQ(ReadFile(kLogPath),
            earlier +
                "\xFE\r\nSystem-Date: 05.03.04\r\nSystem-Time: 14:07:09"
                "\r\nMsgArt_____: FMSG \r\nMessage____: Unzulaessiges Beginndatum"
                "\r\nFunktion___: Main()\r\nErrorCode__: -1\r\n");
  // The earlier run's text is not counted; the count covers only this run's entries.
  EXPECT_EQ(MsgWriteCountForTest(), 1);

  // Clock parts below ten get their leading zero; the year shows two digits.
  env_.SetNow(LocalTime{2011, 12, 31, 23, 0, 59});
  LogEntry second = Failure("Nza_PKeyIns()", "Fehler beim Einfuegen", -1403);
  MsgWrite(&second);
  EXPECT_EQ(ReadFile(kLogPath),
            earlier + EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "-1") +
                "\xFE\r\nSystem-Date: 31.12.11\r\nSystem-Time: 23:00:59"
                "\r\nMsgArt_____: FMSG \r\nMessage____: Fehler beim Einfuegen"
                "\r\nFunktion___: Nza_PKeyIns()\r\nErrorCode__: -1403\r\n");
  EXPECT_EQ(MsgWriteCountForTest(), 2);
  // A working log leaves the console silent and its folder alone.
  EXPECT_EQ(env_.stderr_text(), "");
  // The folder already existed, so the log never tried to create it.
  EXPECT_EQ(env_.calls(EnvOp::kCreateDir), 0);
}

struct KindCase {
  int msgArt;
  int kindMask;
  bool written;
  std::string names;
  std::string tail;  // what follows the code line
};

TEST_F(MsgLogTest, KindNamesDumpAndSystemPartFollowTheKinds) {
  // A dump with a NUL and the entry mark in it: DumpLen counts, not the text.
  static const char kDump[] = {'d', '\0', '\xFE', 'x', 'y'};
  const std::string dump(kDump, 4);
  // An entry is written when its kinds share a bit with the mask. Every kind of the entry is
  // named, in the order DMSG SMSG FMSG WMSG CMSG, each followed by a space. The dump follows only
  // when DMSG is in both entry and mask, and SMSG in both adds an empty CRLF pair; SysText itself
  // never appears.
  const KindCase cases[] = {
      {FMSG, 7, true, "FMSG ", ""},
      {DMSG | FMSG, 7, true, "DMSG FMSG ", dump + "\r\n"},
      {SMSG | FMSG, 7, true, "SMSG FMSG ", "\r\n\r\n"},
      {31, 31, true, "DMSG SMSG FMSG WMSG CMSG ", dump + "\r\n" + "\r\n\r\n"},
      // Names come from the entry, the dump only when DMSG is in the mask.
      {DMSG | FMSG | WMSG, FMSG, true, "DMSG FMSG WMSG ", ""},
      {DMSG | SMSG | CMSG, CMSG, true, "DMSG SMSG CMSG ", ""},
      {WMSG, 7, false, "", ""},
      {CMSG | WMSG, 7, false, "", ""},
      {FMSG, 0, false, "", ""},
  };
  MakeMsgFolder();
  for (const KindCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "MsgArt " << c.msgArt << " mask " << c.kindMask);
    // Without the reset each case would inherit the previous mask and write count.
    MsgResetForTest();
    ::unlink(kLogPath);
    MsgInit(c.kindMask, kLogName);
    LogEntry entry = Failure("Main()", "Text", 7);
    entry.MsgArt = c.msgArt;
    entry.Dump = kDump;
    entry.DumpLen = 4;
    entry.SysText = "not written";
    MsgWrite(&entry);
    if (c.written) {
      EXPECT_EQ(ReadFile(kLogPath), EntryText(c.names, "Text", "Main()", "7") + c.tail);
      EXPECT_EQ(MsgWriteCountForTest(), 1);
    } else {
      EXPECT_FALSE(PathExists(kLogPath));
      EXPECT_EQ(MsgWriteCountForTest(), 0);
    }
  }
}

TEST_F(MsgLogTest, FullLogMovesToTheOldNameDerivedFromTheFirstDot) {
  struct Case {
    const char* name;  // null: the default name
    std::string logPath;
    std::string oldPath;
  };
  const std::string sixty(60, 'n');
  // The old name cuts at the first dot: "a.b.c" gives "a.old" and "Msg\\daily.log.txt" gives
  // "Msg/daily.old". Without a dot, ".old" is appended. The 72-character name is cut to 60, so its
  // old name has 64 characters.
  const Case cases[] = {
      {kLogName, kLogPath, ".old"},
      {nullptr, "msg.dat", "msg.old"},
      {"msg.dat", "msg.dat", "msg.old"},
      {"name", "name", "name.old"},
      {"a.b.c", "a.b.c", "a.old"},
      {"Msg\\daily.log.txt", "Msg/daily.log.txt", "Msg/daily.old"},
      // Longer names are cut to 60 characters so that ".old" still fits.
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", sixty,
       sixty + ".old"},
  };
  MakeMsgFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(default)");
    MsgResetForTest();
    MsgInit(7, c.name);
    WriteFile(c.logPath, "full log\r\n");
    WriteFile(c.oldPath, "older log\r\n");
    // A count of 3001 makes the next write rotate without writing 3001 entries first.
    MsgSetWriteCountForTest(3001);

    WriteFailure(1);

    EXPECT_EQ(ReadFile(c.oldPath), "full log\r\n");
    EXPECT_EQ(ReadFile(c.logPath), EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "1"));
    // After rotation the count restarts at 1, for the entry just written.
    EXPECT_EQ(MsgWriteCountForTest(), 1);
    ::unlink(c.logPath.c_str());
    ::unlink(c.oldPath.c_str());
  }
}

TEST_F(MsgLogTest, RotationHappensAtTheThreeThousandAndSecondEntryOfTheRun) {
  const std::string earlier = "entry of an earlier run\r\n";
  PrepareLog(earlier);
  WriteFile(kOldPath, "rotated long ago\r\n");

  // 3001 entries still land in one file, after the earlier run's text, and the old log is
  // untouched.
  for (int i = 1; i <= 3001; ++i) WriteFailure(i);
  const std::string full = ReadFile(kLogPath);
  EXPECT_EQ(full.substr(0, earlier.size()), earlier);
  EXPECT_EQ(CountEntries(full), 3001u);
  EXPECT_EQ(ReadFile(kOldPath), "rotated long ago\r\n");

  WriteFailure(3002);
  // The moved file holds the earlier run's text as well, because the limit counts this run's
  // writes, not the entries in the file.
  EXPECT_EQ(ReadFile(kOldPath), full);
  EXPECT_EQ(ReadFile(kLogPath), EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "3002"));
  // With the default name the old log goes to the working directory, never into Msg.
  EXPECT_FALSE(PathExists("Msg/.old"));
  EXPECT_FALSE(PathExists("Msg/Pelvaro.old"));
  EXPECT_EQ(env_.sleep_count(), 0);
  EXPECT_EQ(env_.stderr_text(), "");
}

TEST_F(MsgLogTest, FailedMoveAppendsToTheFullLogAndTheNextEntryRotates) {
  // The rotation step deletes the old log and then moves the full log to its name. A folder cannot
  // be deleted this way and makes the move find the name taken.
  PrepareLog("full log\r\n");
  // An old log that cannot be deleted: a folder with a file in it. Deleting
  // it is refused like a file held by another process, the move finds the
  // name taken.
  ASSERT_EQ(::mkdir(kOldPath, 0755), 0);
  WriteFile(std::string(kOldPath) + "/keep", "x");
  MsgSetWriteCountForTest(3001);
  const std::string first = EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "1");
  const std::string second = EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "2");

  WriteFailure(1);
  // The rotation did not happen, so the entry is appended to the full log and the count climbs
  // past 3001.
  EXPECT_EQ(ReadFile(kLogPath), "full log\r\n" + first);
  EXPECT_EQ(MsgWriteCountForTest(), 3002);
  EXPECT_EQ(env_.calls(EnvOp::kMoveFile), 1);
  EXPECT_EQ(env_.sleep_count(), 30);  // the deletion's round of retries

  // A move refused for another reason than sharing is not retried either,
  // and the stuck rotation waits no more.
  env_.FailNext(EnvOp::kMoveFile, FileStatus::kNotFound);
  WriteFailure(2);
  EXPECT_EQ(ReadFile(kLogPath), "full log\r\n" + first + second);
  EXPECT_EQ(MsgWriteCountForTest(), 3003);
  // 31 deletes from the first write's waited round and one unwaited try in the second write.
  EXPECT_EQ(env_.calls(EnvOp::kDeleteFile), 32);
  EXPECT_EQ(env_.calls(EnvOp::kMoveFile), 2);
  EXPECT_EQ(env_.sleep_count(), 30);

  ASSERT_TRUE(std::filesystem::remove_all(kOldPath) > 0);
  WriteFailure(3);
  EXPECT_EQ(ReadFile(kOldPath), "full log\r\n" + first + second);
  EXPECT_EQ(ReadFile(kLogPath), EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "3"));
  EXPECT_EQ(MsgWriteCountForTest(), 1);
  EXPECT_EQ(env_.stderr_text(), "");
}

TEST_F(MsgLogTest, SharingErrorsAreWaitedOutInSteps) {
  struct Case {
    EnvOp op;
    FileStatus status;
    int times;
  };
  // Access denied and the sharing-buffer error are waited on like a sharing violation, on the
  // open, on the old log's delete or on the move. Each case fails its step the given number of
  // times and then lets it pass.
  const Case cases[] = {
      {EnvOp::kOpenExclusive, FileStatus::kSharingViolation, 3},
      {EnvOp::kOpenExclusive, FileStatus::kAccessDenied, 1},
      {EnvOp::kOpenExclusive, FileStatus::kSharingBufferExceeded, 30},
      {EnvOp::kDeleteFile, FileStatus::kAccessDenied, 2},
      {EnvOp::kMoveFile, FileStatus::kSharingViolation, 4},
  };
  MakeMsgFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "op " << static_cast<int>(c.op) << " status " << static_cast<int>(c.status));
    MsgResetForTest();
    MsgInit(7, kLogName);
    WriteFile(kLogPath, "full log\r\n");
    WriteFile(kOldPath, "older log\r\n");
    MsgSetWriteCountForTest(3001);
    // A fresh fake per case starts every counter at zero. The guard replaces the fixture's Env
    // until the end of the iteration, so the clock is set again.
    FakeEnv env;
    env.SetNow(LocalTime{2004, 3, 5, 14, 7, 9});
    support::ScopedEnv guard(&env);
    env.FailNext(c.op, c.status, c.times);

    WriteFailure(5);

    EXPECT_EQ(env.sleep_count(), c.times);
    // Each failed attempt costs one 333 ms sleep: 3 failures give 3 sleeps and 999 ms.
    EXPECT_EQ(env.slept_ms(), 333LL * c.times);
    EXPECT_EQ(env.calls(c.op), c.times + 1);
    EXPECT_EQ(ReadFile(kOldPath), "full log\r\n");
    EXPECT_EQ(ReadFile(kLogPath), EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "5"));
    EXPECT_EQ(MsgWriteCountForTest(), 1);
    EXPECT_EQ(env.stderr_text(), "");
  }
}

TEST_F(MsgLogTest, WaitsForAnotherWriterToReleaseTheLog) {
  PrepareLog("");
  // A second writer opened through the real Env, so the log's exclusive open sees the file as
  // held.
  std::unique_ptr<WritableFile> other;
  ASSERT_EQ(Env::Default()->OpenExclusive(kLogPath, &other), FileStatus::kOk);
  ASSERT_EQ(other->Append("other writer\r\n"), FileStatus::kOk);
  // The holder lets go during the second sleep, so the third open succeeds and exactly two waits
  // are counted.
  env_.OnSleep([&](int) {
    if (env_.sleep_count() == 2) {
      EXPECT_EQ(other->Close(), FileStatus::kOk);
    }
  });

  WriteFailure(-1);

  EXPECT_EQ(env_.sleep_count(), 2);
  EXPECT_EQ(ReadFile(kLogPath),
            "other writer\r\n" + EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "-1"));
  EXPECT_EQ(env_.stderr_text(), "");
}

// Another writer keeps the log past the bound: after one round of retries
// the entry and every later one go to the standard error stream, byte for
// byte as the file would have received them, without further waits, even
// once the log is free again.
TEST_F(MsgLogTest, LogHeldPastTheBoundSendsThisAndEveryLaterEntryToStandardError) {
  PrepareLog("");
  std::unique_ptr<WritableFile> other;
  ASSERT_EQ(Env::Default()->OpenExclusive(kLogPath, &other), FileStatus::kOk);
  ASSERT_EQ(other->Append("other writer\r\n"), FileStatus::kOk);

  static const char kDump[] = {'d', '\0', '\xFE', '\r'};
  struct Case {
    int msgArt;
    int code;
    std::string expected;
  };
  const Case cases[] = {
      {FMSG, -1, EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "-1")},
      {DMSG | FMSG, 2,
       EntryText("DMSG FMSG ", "Unzulaessiges Beginndatum", "Main()", "2") + std::string(kDump, 4) +
           "\r\n"},
      {SMSG | FMSG | WMSG, 3,
       EntryText("SMSG FMSG WMSG ", "Unzulaessiges Beginndatum", "Main()", "3") + "\r\n\r\n"},
      {WMSG, 4, ""},  // not in the mask: nowhere
      {FMSG, 1403, EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "1403")},
  };
  // The expected console output is built in write order: a round is five entries, and the WMSG
  // entry adds nothing.
  std::string console;
  for (int round = 0; round < 10; ++round) {
    for (const Case& c : cases) {
      LogEntry entry = Failure("Main()", "Unzulaessiges Beginndatum", c.code);
      entry.MsgArt = c.msgArt;
      entry.Dump = kDump;
      entry.DumpLen = 4;
      MsgWrite(&entry);
      console += c.expected;
    }
    if (round == 0) {
      // Only the first entry waited.
      EXPECT_EQ(env_.sleep_count(), 30);
      // The first entry spends the whole round, 30 sleeps and 31 opens; every later entry goes
      // straight to stderr.
      EXPECT_EQ(env_.calls(EnvOp::kOpenExclusive), 31);
      // The log is free from round 1 on, yet no further open is tried.
      EXPECT_EQ(other->Close(), FileStatus::kOk);
    }
  }
  EXPECT_EQ(env_.stderr_text(), console);
  EXPECT_EQ(env_.sleep_count(), 30);
  EXPECT_EQ(env_.calls(EnvOp::kOpenExclusive), 31);
  EXPECT_EQ(ReadFile(kLogPath), "other writer\r\n");
  // The count stays 0 once the entries go to stderr; nothing reached the file.
  EXPECT_EQ(MsgWriteCountForTest(), 0);
}

// A move that keeps failing with a sharing error: the entry goes to the full
// log after one round of retries, and later entries try the move once each,
// unwaited, until it succeeds; a rotation that then sticks again waits again.
TEST_F(MsgLogTest, StuckRotationWaitsOneRoundAndKeepsTheEntriesInTheFullLog) {
  PrepareLog("log\r\n");
  MsgSetWriteCountForTest(3001);
  // kAlways makes every move fail with access denied, which is waited on like sharing.
  env_.FailNext(EnvOp::kMoveFile, FileStatus::kAccessDenied, FakeEnv::kAlways);
  std::string log = "log\r\n";
  for (int code = 1; code <= 5; ++code) {
    WriteFailure(code);
    log += EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", std::to_string(code));
  }
  EXPECT_EQ(env_.sleep_count(), 30);
  // The first write spends a round, 31 moves; each of the next four tries once without waiting.
  EXPECT_EQ(env_.calls(EnvOp::kMoveFile), 31 + 4);
  EXPECT_EQ(ReadFile(kLogPath), log);
  // Stuck entries still count, 3001 plus 5 writes, so the first successful move rotates at once.
  EXPECT_EQ(MsgWriteCountForTest(), 3006);

  env_.ClearFaults();
  // Without the fault the move succeeds and needs no sleep, and the log restarts.
  WriteFailure(6);
  EXPECT_EQ(ReadFile(kOldPath), log);
  EXPECT_EQ(ReadFile(kLogPath), EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "6"));
  EXPECT_EQ(MsgWriteCountForTest(), 1);
  EXPECT_EQ(env_.sleep_count(), 30);

  MsgSetWriteCountForTest(3001);
  env_.FailNext(EnvOp::kMoveFile, FileStatus::kSharingViolation, 2);
  WriteFailure(7);
  // A successful rotation clears the stuck state, so a new sharing failure is waited on again: 2
  // more sleeps.
  EXPECT_EQ(env_.sleep_count(), 32);
  EXPECT_EQ(MsgWriteCountForTest(), 1);
  EXPECT_EQ(ReadFile(kLogPath), EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "7"));
  EXPECT_EQ(env_.stderr_text(), "");
}

struct FolderCase {
  const char* name;
  const char* logName;
  std::function<void(FakeEnv&)> prepare;
  std::string logPath;  // empty: no log file appears
  int createDirCalls;
  std::vector<std::string> leftInDir;  // what the working directory holds afterwards
};

// A missing folder of the log is created, that one folder only; where that
// does not help, the entries go to the standard error stream at once.
TEST_F(MsgLogTest, MissingLogFolderIsCreatedOrTheEntriesGoToStandardError) {
  // Only the log's own folder is created, with one create call. If that call fails (the parent is
  // missing, a file holds the name, or the call is refused), both entries go to stderr and the
  // second write does not try again.
  const FolderCase cases[] = {
      {"program's log", kLogName, [](FakeEnv&) {}, kLogPath, 1, {"Msg"}},
      {"only the last folder missing",
       "Msg\\sub\\log.txt",
       [](FakeEnv&) { ::mkdir("Msg", 0755); },
       "Msg/sub/log.txt",
       1,
       {"Msg"}},
      {"no chain of folders", "a\\b\\log.txt", [](FakeEnv&) {}, "", 1, {}},
      {"a file in place of the folder",
       kLogName,
       [](FakeEnv&) { WriteFile("Msg", "file"); },
       "",
       1,
       {"Msg"}},
      {"folder refused",
       kLogName,
       [](FakeEnv& env) { env.FailNext(EnvOp::kCreateDir, FileStatus::kAccessDenied); },
       "",
       1,
       {}},
  };
  // umask has no read-only form, so it is set and at once put back to learn the process mask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    support::ScopedChdir cwd(dir.path());
    FakeEnv env;
    env.SetNow(LocalTime{2004, 3, 5, 14, 7, 9});
    support::ScopedEnv guard(&env);
    MsgResetForTest();
    MsgInit(7, c.logName);
    c.prepare(env);

    WriteFailure(1);
    WriteFailure(2);

    const std::string both = EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "1") +
                             EntryText("FMSG ", "Unzulaessiges Beginndatum", "Main()", "2");
    EXPECT_EQ(env.sleep_count(), 0);
    EXPECT_EQ(env.calls(EnvOp::kCreateDir), c.createDirCalls);
    if (!c.logPath.empty()) {
      EXPECT_EQ(ReadFile(c.logPath), both);
      EXPECT_EQ(env.stderr_text(), "");
      EXPECT_EQ(MsgWriteCountForTest(), 2);
      const std::string folder = std::filesystem::path(c.logPath).parent_path().string();
      if (!folder.empty()) {
        struct stat st = {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
#ifndef _WIN32
        // The folder is created with mode 0755, limited by the process umask.
        EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask);
#endif
      }
    } else {
      EXPECT_EQ(env.stderr_text(), both);
      EXPECT_EQ(MsgWriteCountForTest(), 0);
    }
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
      left.push_back(item.path().filename().string());
    EXPECT_EQ(left, c.leftInDir);
  }
}

TEST_F(MsgLogTest, FailedFileStepsSendTheWholeEntryToStandardError) {
  struct Case {
    EnvOp op;
    FileStatus status;
    int after;             // calls of op that pass before the failure
    std::string expected;  // the file content afterwards
  };
  const std::string text = EntryText("DMSG FMSG ", "Unzulaessiges Beginndatum", "Main()", "9");
  // The failure hits one step of a write: the open, the seek, the first append (the entry's text),
  // the second append (the dump, after one append passes) or the close. Whatever already reached
  // the file stays there.
  const Case cases[] = {
      {EnvOp::kOpenExclusive, FileStatus::kOther, 0, "log\r\n"},
      {EnvOp::kSeekToEnd, FileStatus::kOther, 0, "log\r\n"},
      {EnvOp::kAppend, FileStatus::kOther, 0, "log\r\n"},
      {EnvOp::kAppend, FileStatus::kOther, 1, "log\r\n" + text},  // the dump is missing
      {EnvOp::kClose, FileStatus::kOther, 0, "log\r\n" + text + "dump\r\n"},
  };
  MakeMsgFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(c.op) << " after " << c.after);
    MsgResetForTest();
    MsgInit(7, kLogName);
    WriteFile(kLogPath, "log\r\n");
    FakeEnv env;
    env.SetNow(LocalTime{2004, 3, 5, 14, 7, 9});
    support::ScopedEnv guard(&env);
    env.FailNext(c.op, c.status, 1, c.after);

    LogEntry entry = Failure("Main()", "Unzulaessiges Beginndatum", 9);
    entry.MsgArt = DMSG | FMSG;
    entry.Dump = "dump";
    entry.DumpLen = 4;
    MsgWrite(&entry);

    EXPECT_EQ(ReadFile(kLogPath), c.expected);
    // The whole entry, dump included, goes to stderr even when part of it reached the file.
    EXPECT_EQ(env.stderr_text(), text + "dump\r\n");
    EXPECT_EQ(MsgWriteCountForTest(), 0);
    // kOther is not a sharing error, so nothing is retried.
    EXPECT_EQ(env.sleep_count(), 0);
    // The next entry goes to the same place without touching the file.
    const int opens = env.calls(EnvOp::kOpenExclusive);
    MsgWrite(&entry);
    EXPECT_EQ(env.stderr_text(), text + "dump\r\n" + text + "dump\r\n");
    EXPECT_EQ(ReadFile(kLogPath), c.expected);
    EXPECT_EQ(env.calls(EnvOp::kOpenExclusive), opens);
    EXPECT_EQ(env.calls(EnvOp::kCreateDir), 0);
    // The file was released.
    std::unique_ptr<WritableFile> file;
    // An exclusive open succeeds only if the failed write closed its handle.
    ASSERT_EQ(Env::Default()->OpenExclusive(kLogPath, &file), FileStatus::kOk);
    EXPECT_EQ(file->Close(), FileStatus::kOk);
  }
}

TEST_F(MsgLogTest, OverlongTextsAreCutToTheirPart) {
  struct Case {
    std::size_t messageLen;
    std::size_t funktionLen;
    int code;
    std::string codeText;
    std::size_t keptMessage;
    std::size_t keptFunktion;
  };
  // The message, the function and the code text share 113 characters. The message is cut first,
  // then the function. With INT_MIN the code takes 11 and the function 30, leaving 72 for the
  // message. With code 1403, 109 remain for the function and nothing for the message.
  const Case cases[] = {
      {33, 17, 1403, "1403", 33, 17},  // the largest texts of this program fit
      {100, 11, -1, "-1", 100, 11},    // exactly 113
      {101, 11, -1, "-1", 100, 11},    {200, 30, INT_MIN, "-2147483648", 72, 30},
      {10, 200, 1403, "1403", 0, 109},
  };
  MakeMsgFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.messageLen << "/" << c.funktionLen);
    MsgResetForTest();
    MsgInit(7, kLogName);
    ::unlink(kLogPath);
    const std::string message(c.messageLen, 'm');
    const std::string funktion(c.funktionLen, 'f');
    LogEntry entry = Failure(funktion.c_str(), message.c_str(), c.code);
    MsgWrite(&entry);
    EXPECT_EQ(ReadFile(kLogPath), EntryText("FMSG ", message.substr(0, c.keptMessage),
                                            funktion.substr(0, c.keptFunktion), c.codeText));
  }
}

#ifndef _WIN32
// Whether text is pattern, in which '#' stands for one digit and '+' for one
// or more digits (kept in numbers), every other character for itself.
bool MatchDigits(std::string_view text, std::string_view pattern,
                 std::vector<std::string>* numbers) {
  // '+' takes digits greedily, so a '#' right after '+' can never match.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  for (char p : pattern) {
    if (p == '+') {
      const std::size_t from = at;
      while (at < text.size() && digit(text[at])) ++at;
      if (at == from) return false;
      numbers->emplace_back(text.substr(from, at - from));
    } else if (at >= text.size() || (p == '#' ? !digit(text[at]) : text[at] != p)) {
      return false;
    } else {
      ++at;
    }
  }
  // Trailing text that the pattern does not cover fails the match.
  return at == text.size();
}

// Writers in separate processes share the log: every entry arrives whole.
TEST(MsgLogProcesses, ConcurrentWritersLoseAndTearNoEntry) {
  constexpr int kWriters = 4;
  constexpr int kEntries = 150;
  support::TempDir dir;
  const std::string logPath = dir.File("shared.log");
  MsgResetForTest();
  MsgInit(7, logPath.c_str());

  // A start barrier: each child blocks in read until every write end is closed, so all writers
  // start together.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SetEnv(nullptr);
      ::close(start[1]);
      char go;
      (void)!::read(start[0], &go, 1);  // returns once the parent closes the pipe
      const std::string message = "Schreiber " + std::to_string(w);
      for (int i = 0; i < kEntries; ++i) {
        const std::string dump = "dump-" + std::to_string(w) + "-" + std::to_string(i);
        LogEntry entry;
        entry.Funktion = "Writer()";
        entry.Message = message.c_str();
        entry.MsgArt = DMSG | FMSG;
        entry.ErrorCode = i;
        entry.Dump = dump.data();
        // Each dump names its writer and entry index, so the parser can check that message and
        // code belong to the same write.
        entry.DumpLen = static_cast<std::int32_t>(dump.size());
        MsgWrite(&entry);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  MsgResetForTest();

  const std::string bytes = ReadFile(logPath);
  ASSERT_FALSE(bytes.empty());
  // The file must start with an entry mark. Splitting on the mark then yields one chunk per entry,
  // since no text in this test contains that byte.
  ASSERT_EQ(bytes[0], '\xFE');
  const std::string_view pattern =
      "\r\nSystem-Date: ##.##.##\r\nSystem-Time: ##:##:##"
      "\r\nMsgArt_____: DMSG FMSG \r\nMessage____: Schreiber +"
      "\r\nFunktion___: Writer()\r\nErrorCode__: +\r\ndump-+-+\r\n";
  std::map<int, std::set<int>> seen;
  std::size_t entries = 0;
  std::size_t pos = 1;
  // The last chunk ends at the file's end; pos then passes the size and the loop ends.
  while (pos <= bytes.size()) {
    std::size_t next = bytes.find('\xFE', pos);
    if (next == std::string::npos) next = bytes.size();
    const std::string chunk = bytes.substr(pos, next - pos);
    std::vector<std::string> m;
    ASSERT_TRUE(MatchDigits(chunk, pattern, &m)) << "torn entry: " << chunk;
    ASSERT_EQ(m.size(), 4u);
    // The numbers are, in order, writer, code, dump writer and dump index. Writer and code must
    // match the dump, or parts of two entries were mixed.
    EXPECT_EQ(m[0], m[2]);
    EXPECT_EQ(m[1], m[3]);
    // Seeing a writer's code a second time means an entry was written twice.
    EXPECT_TRUE(seen[std::stoi(m[0])].insert(std::stoi(m[1])).second) << "duplicate " << chunk;
    ++entries;
    pos = next + 1;
  }
  // 4 writers times 150 entries: 600 whole entries, none lost.
  EXPECT_EQ(entries, static_cast<std::size_t>(kWriters * kEntries));
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kWriters));
  for (const auto& [writer, codes] : seen) {
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(kEntries)) << "writer " << writer;
  }
}
#endif

}  // namespace
}  // namespace pelvaro
