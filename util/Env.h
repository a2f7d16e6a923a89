// The platform layer: files, folders, the standard error stream, sleep, the
// local clock and the UTC clock, and what the run journal notes of the
// process (host, pid, its start), behind one small interface. The log writer and the
// evaluation reach the operating system only through it, so tests can fix the
// clock, make file operations fail and capture what goes to the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pelvaro {

// Results of file operations. The numbers of the three sharing errors are the
// ones the log writer's retry rule is written against.
enum class FileStatus : int {
  kOk = 0,
  kNotFound = 2,
  kAccessDenied = 5,
  kSharingViolation = 32,
  kSharingBufferExceeded = 36,
  kAlreadyExists = 183,
  kOther = 31,
};

// An open file held for writing by this process alone.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual FileStatus SeekToEnd() = 0;
  virtual FileStatus Append(std::string_view data) = 0;
  // Releases the file; the object may only be destroyed afterwards. The data
  // reach the disk first.
  virtual FileStatus Close() = 0;
  // The same without waiting for the disk (the data reach it later, with the
  // system's own writeback).
  virtual FileStatus CloseWithoutSync() { return Close(); }
};

// Whether a process lives: kUnknown where the system does not tell.
enum class ProcessLife : int { kLives, kGone, kUnknown };

struct LocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens the file for reading and writing, creating it when missing. Another
  // writer holding it answers kSharingViolation.
  virtual FileStatus OpenExclusive(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) = 0;
  virtual FileStatus DeleteFile(const std::string& path) = 0;
  // Renames; never replaces an existing target (kAlreadyExists then).
  virtual FileStatus MoveFile(const std::string& from, const std::string& to) = 0;
  virtual void SleepMs(int ms) = 0;
  virtual LocalTime Now() = 0;

  // The next two work as the process's own Env does unless overridden, so
  // that a double need only replace what it changes.
  // Creates one folder, not its parents (kNotFound when the parent is
  // missing); a name already taken answers kAlreadyExists.
  virtual FileStatus CreateDir(const std::string& path);
  // Writes all the bytes to the process's standard error stream.
  virtual FileStatus WriteStandardError(std::string_view bytes);

  // What the run journal notes, again as the process's own Env does unless
  // overridden. The real clock in UTC: milliseconds since 1970-01-01
  // 00:00:00 UTC.
  virtual std::int64_t UtcNowMs();
  // This machine's name; "" when the system tells none.
  virtual std::string HostName();
  virtual long ProcessId();
  // The start of a process as this system counts it: a text that names the
  // start of that one process on this machine and of no other before or
  // after it (on Linux its start in clock ticks after boot, with the boot's
  // id); "" when the system does not tell. 0: this process.
  virtual std::string ProcessStartTime(long pid = 0);
  // Whether the process `pid` that started at `startTime` (as
  // ProcessStartTime gives it) still lives on this machine: a process that
  // took the pid over later, or one that ended and waits to be reaped, does
  // not count.
  virtual ProcessLife ProcessLives(long pid, const std::string& startTime);

  // The platform's implementation (POSIX or Windows), one instance for the
  // process.
  static Env* Default();
};

// An Env that hands every call to another one, so that a class deriving from
// it overrides only what it changes.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}

  Env* target() const { return target_; }

  FileStatus OpenExclusive(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    return target_->OpenExclusive(path, file);
  }
  FileStatus DeleteFile(const std::string& path) override { return target_->DeleteFile(path); }
  FileStatus MoveFile(const std::string& from, const std::string& to) override {
    return target_->MoveFile(from, to);
  }
  void SleepMs(int ms) override { target_->SleepMs(ms); }
  LocalTime Now() override { return target_->Now(); }
  FileStatus CreateDir(const std::string& path) override { return target_->CreateDir(path); }
  FileStatus WriteStandardError(std::string_view bytes) override {
    return target_->WriteStandardError(bytes);
  }
  std::int64_t UtcNowMs() override { return target_->UtcNowMs(); }
  std::string HostName() override { return target_->HostName(); }
  long ProcessId() override { return target_->ProcessId(); }
  std::string ProcessStartTime(long pid = 0) override { return target_->ProcessStartTime(pid); }
  ProcessLife ProcessLives(long pid, const std::string& startTime) override {
    return target_->ProcessLives(pid, startTime);
  }

 private:
  Env* target_;
};

// The Env the program uses; tests swap in their own. nullptr restores Default().
Env* CurrentEnv();
void SetEnv(Env* env);

// Replaces the file at `path` with `bytes`, readable and writable by its
// owner alone (mode 0600): for files that hold a secret, such as the
// configuration file with the database password. The replacement is created
// exclusively under a fresh name in the same folder (never through a name that
// exists, so never through a planted file or symbolic link), gets the owner
// and group of the file it replaces, is written and synced, and is renamed
// over the old file; the folder is synced last. A `path` that is a symbolic
// link or no regular file is refused, as is an owner that cannot be kept (only
// root can give a file away). On failure nothing is replaced, no temporary
// file is left, and *error holds the reason.
FileStatus WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error);

// A path as the system writes it (".\Msg\Pelvaro.Txt") in the form of this
// platform: backslashes become slashes, except on Windows, where it stays.
std::string NativePath(std::string_view systemPath);

// The position of the last folder separator of a path of this platform
// ('/', and on Windows also '\'), or npos.
std::size_t LastSeparator(std::string_view path);

#ifdef _WIN32
// Whether the access list of a file lets in others than its owner: Everyone,
// Users or Authenticated Users (named in *who), or no access list at all.
// False with *error set when the list cannot be read.
bool PrivateFileOpenToOthers(const std::string& path, std::string* who, std::string* error);
// The same for an access list (null: none at all).
bool AccessListLetsOthersIn(const struct _ACL* dacl, std::string* who);
#endif

}  // namespace pelvaro
