// The platform layer for tests: a fake Env over real files with a fixed
// clock, recorded sleeps, a captured standard error stream and injected file
// errors, and the one guard that installs an Env for a scope.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/Env.h"

namespace pelvaro::support {

enum class EnvOp {
  kOpenExclusive,
  kDeleteFile,
  kMoveFile,
  kSeekToEnd,
  kAppend,
  kClose,
  kCreateDir,
  kWriteStandardError,
};

// The local time of a yyyymmddHHMMSS text.
LocalTime LocalTimeOf(std::string_view ts14);

// Real files through the wrapped Env (by default the POSIX one), but:
//  - Now() answers a fixed time once SetNow() was called;
//  - SleepMs() only counts (and calls the hook, if any), it never waits;
//  - WriteStandardError() keeps the bytes in stderr_text(), the process's
//    stream sees nothing;
//  - FailNext() makes calls of an operation answer a status without touching
//    the file system (a failed Close still releases the real file).
class FakeEnv : public EnvWrapper {
 public:
  static constexpr int kAlways = -1;

  explicit FakeEnv(Env* target = Env::Default()) : EnvWrapper(target) {}

  void SetNow(const LocalTime& now) {
    now_ = now;
    clock_fixed_ = true;
  }
  void UseRealClock() { clock_fixed_ = false; }

  int sleep_count() const { return sleep_count_; }
  long long slept_ms() const { return slept_ms_; }
  // Called on every SleepMs with the number of milliseconds.
  void OnSleep(std::function<void(int)> hook) { on_sleep_ = std::move(hook); }

  // Everything written to the standard error stream so far.
  const std::string& stderr_text() const { return stderr_text_; }

  // After `after` further calls of op that pass through, the next `times`
  // calls (kAlways: all) answer status.
  void FailNext(EnvOp op, FileStatus status, int times = 1, int after = 0);
  void ClearFaults();
  // Calls of op so far, failed ones included.
  int calls(EnvOp op) const { return calls_[Index(op)]; }

  FileStatus OpenExclusive(const std::string& path, std::unique_ptr<WritableFile>* file) override;
  FileStatus DeleteFile(const std::string& path) override;
  FileStatus MoveFile(const std::string& from, const std::string& to) override;
  void SleepMs(int ms) override;
  LocalTime Now() override;
  FileStatus CreateDir(const std::string& path) override;
  FileStatus WriteStandardError(std::string_view bytes) override;

  // Counts the call of op; true and the status when it is to fail.
  bool TakeFault(EnvOp op, FileStatus* status);

 private:
  struct Fault {
    FileStatus status = FileStatus::kOk;
    int after = 0;
    int times = 0;  // 0: none pending
  };
  static constexpr std::size_t kOps = 8;
  static std::size_t Index(EnvOp op) { return static_cast<std::size_t>(op); }

  bool clock_fixed_ = false;
  LocalTime now_;
  int sleep_count_ = 0;
  long long slept_ms_ = 0;
  std::function<void(int)> on_sleep_;
  std::string stderr_text_;
  std::array<Fault, kOps> faults_{};
  std::array<int, kOps> calls_{};
};

// Makes env the current Env; the previous one comes back at scope end.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env) : previous_(CurrentEnv()) { SetEnv(env); }
  ~ScopedEnv() { SetEnv(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace pelvaro::support
