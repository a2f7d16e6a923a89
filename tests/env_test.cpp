/*
 * Checks the process's default Env against a real temporary folder, along with the fallbacks a
 * derived Env inherits, EnvWrapper forwarding, the SetEnv/CurrentEnv switch and NativePath. The
 * PosixEnvTest cases open, move, delete and create files through Env::Default() and then inspect
 * the results with plain POSIX calls. The cross-process cases fork a child and use pipes to fix
 * the order of the parent's and child's steps. The two test Envs show what a subclass must
 * override and what it gets from the base.
 */
#include "util/Env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/FakeEnv.h"
#include "tests/support/Files.h"

namespace pelvaro {
namespace {

using support::PathExists;
using support::ReadFile;
using support::WriteFile;

// Each test gets the process-wide default Env and its own TempDir, whose File(name) builds a path
// inside that folder.
class PosixEnvTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  support::TempDir dir_;
};

TEST_F(PosixEnvTest, OpenKeepsContentAndAppendsAtTheEnd) {
  const std::string path = dir_.File("log");
  WriteFile(path, "abc");
  std::unique_ptr<WritableFile> file;
  ASSERT_EQ(env_->OpenExclusive(path, &file), FileStatus::kOk);
  ASSERT_TRUE(file);
  // OpenExclusive keeps existing content, so without SeekToEnd the appends would not follow "abc".
  EXPECT_EQ(file->SeekToEnd(), FileStatus::kOk);
  EXPECT_EQ(file->Append("def"), FileStatus::kOk);
  // Embedded NUL and 0xFE bytes must pass through unchanged: 3 + 3 + 2 gives the 8 expected bytes.
  EXPECT_EQ(file->Append(std::string("\0\xFE", 2)), FileStatus::kOk);
  EXPECT_EQ(file->Close(), FileStatus::kOk);
  EXPECT_EQ(ReadFile(path), std::string("abcdef\0\xFE", 8));

  const std::string fresh = dir_.File("fresh");
  // The same unique_ptr is reused; a path that does not exist yet is created by the open.
  ASSERT_EQ(env_->OpenExclusive(fresh, &file), FileStatus::kOk);
  EXPECT_EQ(file->Close(), FileStatus::kOk);
  EXPECT_TRUE(PathExists(fresh));
}

TEST_F(PosixEnvTest, SecondWriterInTheSameProcessIsRefusedUntilClose) {
  const std::string path = dir_.File("log");
  std::unique_ptr<WritableFile> first;
  std::unique_ptr<WritableFile> second;
  ASSERT_EQ(env_->OpenExclusive(path, &first), FileStatus::kOk);
  // A refused open leaves the out pointer empty, as the next line checks.
  EXPECT_EQ(env_->OpenExclusive(path, &second), FileStatus::kSharingViolation);
  EXPECT_FALSE(second);
  // Readers are never kept out.
  EXPECT_EQ(first->Append("x"), FileStatus::kOk);
  // The appended byte is expected to be readable through a separate read before Close.
  EXPECT_EQ(ReadFile(path), "x");
  EXPECT_EQ(first->Close(), FileStatus::kOk);
  // Closing the first writer is what frees the path for another exclusive open.
  ASSERT_EQ(env_->OpenExclusive(path, &second), FileStatus::kOk);
  EXPECT_EQ(second->Close(), FileStatus::kOk);
}

// The child holds the file while the parent tries to open it. The held pipe tells the parent
// whether the child's open worked ('y' or 'n'), and the release pipe keeps the child holding the
// file until the parent has checked the refusal.
TEST_F(PosixEnvTest, WriterInAnotherProcessIsRefusedUntilItCloses) {
  const std::string path = dir_.File("log");
  int held[2];
  int release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::unique_ptr<WritableFile> file;
    char c = env_->OpenExclusive(path, &file) == FileStatus::kOk ? 'y' : 'n';
    (void)!::write(held[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(file && file->Close() == FileStatus::kOk ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(env_->OpenExclusive(path, &file), FileStatus::kSharingViolation);
  ASSERT_EQ(::write(release[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The parent waits for the child to exit, so the child's Close has completed before the parent
  // reopens the file.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(env_->OpenExclusive(path, &file), FileStatus::kOk);
  EXPECT_EQ(file->Close(), FileStatus::kOk);
  for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
}

TEST_F(PosixEnvTest, OpenFailuresAreClassified) {
  std::unique_ptr<WritableFile> file;
  // A missing parent folder is reported as kNotFound.
  EXPECT_EQ(env_->OpenExclusive(dir_.File("missing/log"), &file), FileStatus::kNotFound);
  ASSERT_EQ(::mkdir(dir_.File("folder").c_str(), 0755), 0);
  // Opening a directory as a file is reported as kAccessDenied.
  EXPECT_EQ(env_->OpenExclusive(dir_.File("folder"), &file), FileStatus::kAccessDenied);
  EXPECT_FALSE(file);
}

TEST_F(PosixEnvTest, MoveNeverReplacesATarget) {
  const std::string from = dir_.File("log");
  const std::string to = dir_.File("log.old");
  WriteFile(from, "new");
  WriteFile(to, "old");
  // A move onto an existing target fails and leaves both files as they were.
  EXPECT_EQ(env_->MoveFile(from, to), FileStatus::kAlreadyExists);
  EXPECT_EQ(ReadFile(from), "new");
  EXPECT_EQ(ReadFile(to), "old");

  ASSERT_EQ(::unlink(to.c_str()), 0);
  EXPECT_EQ(env_->MoveFile(from, to), FileStatus::kOk);
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ(ReadFile(to), "new");

  // After the successful move the source is gone, so moving it again gives kNotFound.
  EXPECT_EQ(env_->MoveFile(from, dir_.File("other")), FileStatus::kNotFound);
}

TEST_F(PosixEnvTest, DeleteFailuresAreClassified) {
  const std::string path = dir_.File("old");
  WriteFile(path, "x");
  EXPECT_EQ(env_->DeleteFile(path), FileStatus::kOk);
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(env_->DeleteFile(path), FileStatus::kNotFound);
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  // Deleting a directory through DeleteFile is reported as kAccessDenied, not as success.
  EXPECT_EQ(env_->DeleteFile(path), FileStatus::kAccessDenied);
}

TEST_F(PosixEnvTest, CreateDirMakesOneFolderAndNoParents) {
  // umask can only be read by setting it, so the old mask is restored at once. With a mask of 022,
  // the expected mode is 0755 & ~022 = 0755.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const std::string folder = dir_.File("Msg");
  EXPECT_EQ(env_->CreateDir(folder), FileStatus::kOk);
  struct stat st = {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask);
  EXPECT_EQ(env_->CreateDir(folder), FileStatus::kAlreadyExists);

  WriteFile(dir_.File("file"), "x");
  // A regular file at the path also counts as kAlreadyExists, and its content is left alone.
  EXPECT_EQ(env_->CreateDir(dir_.File("file")), FileStatus::kAlreadyExists);
  EXPECT_EQ(ReadFile(dir_.File("file")), "x");

  // Only the last folder is created: a missing parent gives kNotFound and nothing under "a".
  EXPECT_EQ(env_->CreateDir(dir_.File("a/b")), FileStatus::kNotFound);
  EXPECT_FALSE(PathExists(dir_.File("a")));
}

// Only the operations every Env must have; the rest as the process's own.
class ClockOnlyEnv final : public Env {
 public:
  // Every file operation fails with kOther, so any success seen through this Env must come from
  // the base class.
  FileStatus OpenExclusive(const std::string&, std::unique_ptr<WritableFile>*) override {
    return FileStatus::kOther;
  }
  FileStatus DeleteFile(const std::string&) override { return FileStatus::kOther; }
  FileStatus MoveFile(const std::string&, const std::string&) override {
    return FileStatus::kOther;
  }
  // SleepMs does nothing and Now returns a value-initialized LocalTime.
  void SleepMs(int) override {}
  LocalTime Now() override { return LocalTime{}; }
};

// The child redirects its standard error to a file with dup2 and exits with code 2 if that fails.
// It then writes through the default Env, through ClockOnlyEnv (which relies on the base
// WriteStandardError) and finally writes an empty string. The parent expects exactly first +
// second in the file, because the empty write adds nothing.
TEST_F(PosixEnvTest, StandardErrorReceivesEveryByte) {
  const std::string path = dir_.File("stderr");
  std::string first(200000, 'x');
  // The long run of 'x' ends with NUL, 0xFE, CR and LF, so any dropped or translated byte changes
  // the comparison.
  first += std::string("\0\xFE\r\n", 4);
  const std::string second = "\xFE\r\nErrorCode__: -1\r\n";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(2);
    ClockOnlyEnv other;
    const bool ok = Env::Default()->WriteStandardError(first) == FileStatus::kOk &&
                    other.WriteStandardError(second) == FileStatus::kOk &&
                    Env::Default()->WriteStandardError("") == FileStatus::kOk;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), first + second);
}

TEST_F(PosixEnvTest, AnEnvWithoutItsOwnCreateDirUsesTheProcesssOne) {
  ClockOnlyEnv env;
  // ClockOnlyEnv has no CreateDir of its own, so the base one creates the folder and, like the
  // default Env, makes no parents.
  EXPECT_EQ(env.CreateDir(dir_.File("Msg")), FileStatus::kOk);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File("Msg")));
  EXPECT_EQ(env.CreateDir(dir_.File("x/y")), FileStatus::kNotFound);
}

// Answers every call with a status of its own and notes what it was given.
class RecordingEnv final : public Env {
 public:
  // Each override appends a tagged entry to calls and returns a status unique to it, so a call
  // forwarded to the wrong method shows up as a wrong status.
  FileStatus OpenExclusive(const std::string& path, std::unique_ptr<WritableFile>*) override {
    calls += "open " + path + ";";
    return FileStatus::kNotFound;
  }
  FileStatus DeleteFile(const std::string& path) override {
    calls += "delete " + path + ";";
    return FileStatus::kAccessDenied;
  }
  FileStatus MoveFile(const std::string& from, const std::string& to) override {
    calls += "move " + from + " " + to + ";";
    return FileStatus::kAlreadyExists;
  }
  void SleepMs(int ms) override { calls += "sleep " + std::to_string(ms) + ";"; }
  LocalTime Now() override {
    calls += "now;";
    return LocalTime{2004, 3, 5, 14, 7, 9};
  }
  FileStatus CreateDir(const std::string& path) override {
    calls += "mkdir " + path + ";";
    return FileStatus::kSharingViolation;
  }
  FileStatus WriteStandardError(std::string_view bytes) override {
    calls += "stderr " + std::string(bytes) + ";";
    return FileStatus::kSharingBufferExceeded;
  }
  std::string calls;
};

TEST(EnvWrapperTest, EveryCallReachesTheWrappedEnvWithItsAnswer) {
  RecordingEnv target;
  EnvWrapper wrapper(&target);
  EXPECT_EQ(wrapper.target(), &target);
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(wrapper.OpenExclusive("a", &file), FileStatus::kNotFound);
  EXPECT_EQ(wrapper.DeleteFile("b"), FileStatus::kAccessDenied);
  EXPECT_EQ(wrapper.MoveFile("c", "d"), FileStatus::kAlreadyExists);
  wrapper.SleepMs(17);
  const LocalTime now = wrapper.Now();
  // The date fields are packed into one number, e.g. 2004*10000 + 3*100 + 5 = 20040305.
  EXPECT_EQ(now.year * 10000 + now.month * 100 + now.day, 20040305);
  EXPECT_EQ(now.hour * 10000 + now.minute * 100 + now.second, 140709);
  EXPECT_EQ(wrapper.CreateDir("e"), FileStatus::kSharingViolation);
  EXPECT_EQ(wrapper.WriteStandardError("f"), FileStatus::kSharingBufferExceeded);
  // The order of entries in calls shows each wrapper call reached the target once, in the order
  // made.
  EXPECT_EQ(target.calls, "open a;delete b;move c d;sleep 17;now;mkdir e;stderr f;");
}

TEST(EnvSelection, SetEnvSwapsAndNullRestoresTheDefault) {
  support::FakeEnv env;
  {
    // The guard installs env only for this block; leaving the block brings back the default.
    support::ScopedEnv guard(&env);
    EXPECT_EQ(CurrentEnv(), &env);
  }
  EXPECT_EQ(CurrentEnv(), Env::Default());
  SetEnv(&env);
  // Passing nullptr to SetEnv brings back Env::Default() rather than leaving no Env.
  SetEnv(nullptr);
  EXPECT_EQ(CurrentEnv(), Env::Default());
}

TEST(NativePathTest, BackslashesBecomeSlashes) {
  const struct {
    const char* system;
    const char* native;
  } cases[] = {
      {".\\Msg\\Pelvaro.Txt", "./Msg/Pelvaro.Txt"},
      {"..\\..\\..\\..\\files\\korvane.ini", "../../../../files/korvane.ini"},
      {".old", ".old"},
      {"dir/already/native", "dir/already/native"},
      {"", ""},
  };
  // Each case's input is streamed into the failure message, so a failure names the path that
  // broke.
  for (const auto& c : cases) EXPECT_EQ(NativePath(c.system), c.native) << c.system;
}

}  // namespace
}  // namespace pelvaro
