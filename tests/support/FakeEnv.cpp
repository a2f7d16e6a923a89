/*
 * Wraps a real Env so tests can fix the clock, count sleeps, capture standard error and inject
 * file errors. Every faultable operation first calls TakeFault, which counts the call and either
 * passes it through to the wrapped Env or returns the status armed by FailNext without touching
 * the file system. Files opened by OpenExclusive are wrapped, so their seek, append and close use
 * the same fault table.
 */
#include "tests/support/FakeEnv.h"

#include <gtest/gtest.h>

#include <utility>

namespace pelvaro::support {

namespace {

// Sends a file's calls through its FakeEnv's fault table; env_ must outlive the file.
class FakeWritableFile final : public WritableFile {
 public:
  FakeWritableFile(FakeEnv* env, std::unique_ptr<WritableFile> inner)
      : env_(env), inner_(std::move(inner)) {}

  FileStatus SeekToEnd() override {
    FileStatus status;
    if (env_->TakeFault(EnvOp::kSeekToEnd, &status)) return status;
    return inner_->SeekToEnd();
  }
  FileStatus Append(std::string_view data) override {
    FileStatus status;
    if (env_->TakeFault(EnvOp::kAppend, &status)) return status;
    return inner_->Append(data);
  }
  FileStatus Close() override {
    FileStatus status;
    // The inner Close still runs when faulted, so the real file is released; the injected status
    // wins.
    bool fail = env_->TakeFault(EnvOp::kClose, &status);
    FileStatus closed = inner_->Close();
    return fail ? status : closed;
  }

 private:
  FakeEnv* env_;
  std::unique_ptr<WritableFile> inner_;
};

}  // namespace

LocalTime LocalTimeOf(std::string_view ts14) {
  // Digits past the text's end are skipped; a non-digit adds a test failure and makes that field
  // 0.
  auto num = [&](std::size_t at, std::size_t n) {
    int x = 0;
    for (std::size_t k = at; k < at + n && k < ts14.size(); ++k) {
      if (ts14[k] < '0' || ts14[k] > '9') {
        ADD_FAILURE() << "not a yyyymmddHHMMSS time: " << ts14;
        return 0;
      }
      x = x * 10 + (ts14[k] - '0');
    }
    return x;
  };
  // For example, "20040320100000" gives 2004, 3, 20, 10, 0, 0.
  if (ts14.size() != 14) ADD_FAILURE() << "not a yyyymmddHHMMSS time: " << ts14;
  return LocalTime{num(0, 4), num(4, 2), num(6, 2), num(8, 2), num(10, 2), num(12, 2)};
}

void FakeEnv::FailNext(EnvOp op, FileStatus status, int times, int after) {
  faults_[Index(op)] = Fault{status, after, times};
}

void FakeEnv::ClearFaults() { faults_.fill(Fault{}); }

bool FakeEnv::TakeFault(EnvOp op, FileStatus* status) {
  ++calls_[Index(op)];
  Fault& fault = faults_[Index(op)];
  // With FailNext(op, s, 2, 1), the first call passes (after 1→0), the next two answer s (times
  // 2→1→0), and later calls pass. With kAlways (-1), times never counts down.
  if (fault.times == 0) return false;
  if (fault.after > 0) {
    --fault.after;
    return false;
  }
  if (fault.times > 0) --fault.times;
  *status = fault.status;
  return true;
}

FileStatus FakeEnv::OpenExclusive(const std::string& path, std::unique_ptr<WritableFile>* file) {
  // Cleared first, so a faulted open leaves the caller with no file.
  file->reset();
  FileStatus status;
  if (TakeFault(EnvOp::kOpenExclusive, &status)) return status;
  std::unique_ptr<WritableFile> inner;
  status = EnvWrapper::OpenExclusive(path, &inner);
  if (inner) *file = std::make_unique<FakeWritableFile>(this, std::move(inner));
  return status;
}

FileStatus FakeEnv::DeleteFile(const std::string& path) {
  FileStatus status;
  if (TakeFault(EnvOp::kDeleteFile, &status)) return status;
  return EnvWrapper::DeleteFile(path);
}

FileStatus FakeEnv::MoveFile(const std::string& from, const std::string& to) {
  FileStatus status;
  if (TakeFault(EnvOp::kMoveFile, &status)) return status;
  return EnvWrapper::MoveFile(from, to);
}

// Never waits; the hook may react to the requested milliseconds.
void FakeEnv::SleepMs(int ms) {
  ++sleep_count_;
  slept_ms_ += ms;
  if (on_sleep_) on_sleep_(ms);
}

LocalTime FakeEnv::Now() { return clock_fixed_ ? now_ : EnvWrapper::Now(); }

FileStatus FakeEnv::CreateDir(const std::string& path) {
  FileStatus status;
  if (TakeFault(EnvOp::kCreateDir, &status)) return status;
  return EnvWrapper::CreateDir(path);
}

FileStatus FakeEnv::WriteStandardError(std::string_view bytes) {
  FileStatus status;
  if (TakeFault(EnvOp::kWriteStandardError, &status)) return status;
  stderr_text_.append(bytes);
  return FileStatus::kOk;
}

}  // namespace pelvaro::support
