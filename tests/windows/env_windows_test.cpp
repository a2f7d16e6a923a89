// The platform layer on the Windows file functions (run under Wine by the
// Linux suite): a writer holds the log with sharing for readers only, so a
// second writer, a move and a deletion meet ERROR_SHARING_VIOLATION until it
// lets go; the log writer waits that out and falls back to the standard error
// stream where the file stays refused.
#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/FakeEnv.h"
#include "tests/support/Files.h"
#include "util/Env.h"
#include "util/Journal.h"
#include "util/MsgLog.h"

namespace pelvaro {
namespace {

using support::FakeEnv;
using support::ReadFile;

LogEntry Failure(int code) {
  LogEntry entry;
  entry.Funktion = "Main()";
  entry.Message = "Unzulaessiges Beginndatum";
  entry.MsgArt = FMSG;
  entry.ErrorCode = code;
  return entry;
}

const std::string kEntry1 =
    "\xFE\r\nSystem-Date: 05.03.04\r\nSystem-Time: 14:07:09\r\nMsgArt_____: FMSG \r\n"
    "Message____: Unzulaessiges Beginndatum\r\nFunktion___: Main()\r\nErrorCode__: 1\r\n";

// A handle of another writer on a file, as another process would hold it:
// reading and writing, sharing for readers only.
class OtherWriter {
 public:
  explicit OtherWriter(const std::string& path)
      : h_(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherWriter() { Release(); }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (held()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

class WindowsLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgResetForTest();
    env_.SetNow(LocalTime{2004, 3, 5, 14, 7, 9});
    ASSERT_TRUE(std::filesystem::create_directory("Msg"));
    MsgInit(7, ".\\Msg\\Pelvaro.Txt");
  }
  void TearDown() override { MsgResetForTest(); }
  void Write(int code) {
    const LogEntry entry = Failure(code);
    MsgWrite(&entry);
  }

  support::TempDir dir_;
  support::ScopedChdir cwd_{dir_.path()};
  FakeEnv env_{Env::Default()};
  support::ScopedEnv guard_{&env_};
};

TEST_F(WindowsLogTest, TheProgramsLogIsWrittenUnderItsBackslashNameWithCrLfAndTheLeadByte) {
  Write(1);
  EXPECT_EQ(ReadFile(dir_.File("Msg\\Pelvaro.Txt")), kEntry1);
  EXPECT_STREQ(MsgOldLogNameForTest(), ".old");
  EXPECT_EQ(env_.sleep_count(), 0);
}

TEST_F(WindowsLogTest, ASecondWriterIsWaitedForInStepsOf333Ms) {
  auto other = std::make_unique<OtherWriter>("Msg\\Pelvaro.Txt");
  ASSERT_TRUE(other->held());
  // The other writer lets go during the second wait.
  env_.OnSleep([&](int ms) {
    EXPECT_EQ(ms, 333);
    if (env_.sleep_count() == 2) other->Release();
  });
  Write(1);
  EXPECT_EQ(env_.sleep_count(), 2);
  EXPECT_EQ(ReadFile("Msg\\Pelvaro.Txt"), kEntry1);
  EXPECT_EQ(env_.stderr_text(), "");
  EXPECT_EQ(MsgWriteCountForTest(), 1);
}

TEST_F(WindowsLogTest, AReaderDoesNotKeepTheWriterOut) {
  Write(1);
  std::FILE* reader = std::fopen("Msg\\Pelvaro.Txt", "rb");
  ASSERT_NE(reader, nullptr);
  Write(1);
  std::fclose(reader);
  EXPECT_EQ(env_.sleep_count(), 0);
  EXPECT_EQ(ReadFile("Msg\\Pelvaro.Txt"), kEntry1 + kEntry1);
}

// A log that another writer holds past the rotation waits, then moves aside
// into ".old" in the working directory.
TEST_F(WindowsLogTest, RotationWaitsForTheHolderThenMovesTheLogToOld) {
  Write(1);
  MsgSetWriteCountForTest(3001);
  auto other = std::make_unique<OtherWriter>("Msg\\Pelvaro.Txt");
  ASSERT_TRUE(other->held());
  env_.OnSleep([&](int) { other->Release(); });
  Write(2);
  EXPECT_EQ(env_.sleep_count(), 1);
  EXPECT_EQ(ReadFile(".old"), kEntry1);
  std::string second = kEntry1;
  second[second.size() - 3] = '2';
  EXPECT_EQ(ReadFile("Msg\\Pelvaro.Txt"), second);
  EXPECT_EQ(MsgWriteCountForTest(), 1);
}

// A log that another writer never lets go of answers
// ERROR_SHARING_VIOLATION on every attempt: after the round of retries the
// entry, and every later one without waiting, goes to stderr.
TEST_F(WindowsLogTest, ALogHeldForGoodSendsTheEntriesToStandardErrorAfterItsRetries) {
  Write(1);
  OtherWriter other("Msg\\Pelvaro.Txt");
  ASSERT_TRUE(other.held());
  Write(1);
  Write(1);
  other.Release();
  EXPECT_EQ(env_.sleep_count(), 30);
  EXPECT_EQ(ReadFile("Msg\\Pelvaro.Txt"), kEntry1);
  EXPECT_EQ(env_.stderr_text(), kEntry1 + kEntry1);
}

// The run journal beside the log: its folder made at the first record, a
// second writer waited for in short steps first.
TEST(WindowsJournal, RecordsAreLinesAndASecondWriterIsWaitedFor) {
  support::TempDir dir;
  support::ScopedChdir cwd(dir.path());
  FakeEnv env{Env::Default()};
  support::ScopedEnv guard(&env);
  JournalResetForTest();
  JournalFileInit(".\\Msg\\Pelvaro.jsonl");
  JournalAppend("{\"a\":1}", true);
  auto other = std::make_unique<OtherWriter>("Msg\\Pelvaro.jsonl");
  ASSERT_TRUE(other->held());
  env.OnSleep([&](int ms) {
    EXPECT_EQ(ms, 10);
    if (env.sleep_count() == 3) other->Release();
  });
  JournalAppend("{\"b\":2}", false);
  EXPECT_EQ(env.sleep_count(), 3);
  EXPECT_EQ(ReadFile("Msg\\Pelvaro.jsonl"), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_EQ(env.stderr_text(), "");
  JournalResetForTest();
}

TEST(WindowsEnv, FileOperationsAnswerTheWindowsCodes) {
  support::TempDir dir;
  support::ScopedChdir cwd(dir.path());
  Env* env = Env::Default();
  EXPECT_EQ(env->CreateDir("a\\b"), FileStatus::kNotFound);
  EXPECT_EQ(env->CreateDir("a"), FileStatus::kOk);
  EXPECT_EQ(env->CreateDir("a"), FileStatus::kAlreadyExists);
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(env->OpenExclusive("a\\x.txt", &file), FileStatus::kOk);
  std::unique_ptr<WritableFile> second;
  EXPECT_EQ(env->OpenExclusive("a\\x.txt", &second), FileStatus::kSharingViolation);
  EXPECT_EQ(env->MoveFile("a\\x.txt", "a\\y.txt"), FileStatus::kSharingViolation);
  EXPECT_EQ(env->DeleteFile("a\\x.txt"), FileStatus::kSharingViolation);
  ASSERT_EQ(file->Append("one"), FileStatus::kOk);
  ASSERT_EQ(file->Close(), FileStatus::kOk);
  ASSERT_EQ(env->OpenExclusive("a\\x.txt", &file), FileStatus::kOk);
  ASSERT_EQ(file->SeekToEnd(), FileStatus::kOk);
  ASSERT_EQ(file->Append("two"), FileStatus::kOk);
  ASSERT_EQ(file->Close(), FileStatus::kOk);
  EXPECT_EQ(ReadFile("a\\x.txt"), "onetwo");
  support::WriteFile("a\\y.txt", "other");
  EXPECT_EQ(env->MoveFile("a\\x.txt", "a\\y.txt"), FileStatus::kAlreadyExists);
  EXPECT_EQ(env->DeleteFile("a\\y.txt"), FileStatus::kOk);
  EXPECT_EQ(env->DeleteFile("a\\y.txt"), FileStatus::kNotFound);
  EXPECT_EQ(env->MoveFile("a\\x.txt", "a\\y.txt"), FileStatus::kOk);
  EXPECT_EQ(ReadFile("a\\y.txt"), "onetwo");
}

// The local clock is the system's, and the UTC clock agrees with time().
TEST(WindowsEnv, ClocksAreTheSystems) {
  Env* env = Env::Default();
  const std::time_t before = std::time(nullptr);
  const LocalTime now = env->Now();
  const std::int64_t utc = env->UtcNowMs();
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(utc / 1000, static_cast<std::int64_t>(before) - 1);
  EXPECT_LE(utc / 1000, static_cast<std::int64_t>(after) + 1);
  std::tm local{};
  localtime_s(&local, &before);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.month, local.tm_mon + 1);
  EXPECT_EQ(now.day, local.tm_mday);
}

// A process is known by its id and start: this one lives; another start of
// the same id, or a process that ended, does not.
TEST(WindowsEnv, ProcessesAreKnownByIdAndStart) {
  Env* env = Env::Default();
  const long self = env->ProcessId();
  EXPECT_EQ(self, static_cast<long>(::GetCurrentProcessId()));
  const std::string start = env->ProcessStartTime();
  ASSERT_EQ(start.rfind("windows:", 0), 0u) << start;
  EXPECT_EQ(env->ProcessStartTime(self), start);
  EXPECT_EQ(env->ProcessLives(self, start), ProcessLife::kLives);
  EXPECT_EQ(env->ProcessLives(self, "windows:1"), ProcessLife::kGone);
  EXPECT_EQ(env->ProcessLives(self, "linux:x:1"), ProcessLife::kUnknown);

  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  char command[] = "cmd.exe /c exit 0";
  // Started suspended, so that it lives while its start is read.
  ASSERT_TRUE(::CreateProcessA(nullptr, command, nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
  const std::string childStart = env->ProcessStartTime(static_cast<long>(pi.dwProcessId));
  EXPECT_EQ(childStart.rfind("windows:", 0), 0u) << childStart;
  EXPECT_EQ(env->ProcessLives(static_cast<long>(pi.dwProcessId), childStart), ProcessLife::kLives);
  ::ResumeThread(pi.hThread);
  ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(env->ProcessLives(static_cast<long>(pi.dwProcessId), childStart), ProcessLife::kGone);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  EXPECT_FALSE(env->HostName().empty());
}

}  // namespace
}  // namespace pelvaro
