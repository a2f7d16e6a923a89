/*
 * Implements the test Env and its helpers. Each faultable operation first asks TakeFault, which
 * counts the call and may return a configured status instead of reaching the wrapped Env. Files
 * from OpenExclusive are wrapped, so their seek, append and close go through the same fault table.
 * Faults are kept per operation and used up call by call: first the after count lets calls
 * through, then the next times calls fail. TempDir, ScopedChdir and the file helpers report their
 * problems as gtest failures instead of throwing.
 */
#include "tests/TestEnv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace pelvaro::test {

namespace {

// Wraps a real file so that each of its calls first consults the owning TestEnv's faults; env_
// must outlive the file.
class TestWritableFile final : public WritableFile {
 public:
  TestWritableFile(TestEnv* env, std::unique_ptr<WritableFile> inner)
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
    // The real file is closed even when a fault is injected, so a failed Close still releases it;
    // the injected status replaces the real one.
    bool fail = env_->TakeFault(EnvOp::kClose, &status);
    FileStatus closed = inner_->Close();
    return fail ? status : closed;
  }

 private:
  TestEnv* env_;
  std::unique_ptr<WritableFile> inner_;
};

}  // namespace

void TestEnv::FailNext(EnvOp op, FileStatus status, int times, int after) {
  // Replaces any fault pending for op, including its remaining counts.
  faults_[Index(op)] = Fault{status, after, times};
}

void TestEnv::ClearFaults() { faults_.fill(Fault{}); }

bool TestEnv::TakeFault(EnvOp op, FileStatus* status) {
  ++calls_[Index(op)];
  Fault& fault = faults_[Index(op)];
  // times == 0 means no fault is pending; the call is still counted.
  if (fault.times == 0) return false;
  if (fault.after > 0) {
    --fault.after;
    return false;
  }
  // kAlways (-1) is never decremented, so every call after the after count fails. With times 2 and
  // after 1, call 1 passes, calls 2 and 3 fail, and call 4 passes.
  if (fault.times > 0) --fault.times;
  *status = fault.status;
  return true;
}

FileStatus TestEnv::OpenExclusive(const std::string& path,
                                  std::unique_ptr<WritableFile>* file) {
  // file is reset first, so a failure, injected or real, leaves the caller with no file.
  file->reset();
  FileStatus status;
  if (TakeFault(EnvOp::kOpenExclusive, &status)) return status;
  std::unique_ptr<WritableFile> inner;
  status = base_->OpenExclusive(path, &inner);
  // A file is wrapped only when the base Env gave one; the base status is returned as it came.
  if (inner) *file = std::make_unique<TestWritableFile>(this, std::move(inner));
  return status;
}

FileStatus TestEnv::DeleteFile(const std::string& path) {
  FileStatus status;
  if (TakeFault(EnvOp::kDeleteFile, &status)) return status;
  return base_->DeleteFile(path);
}

FileStatus TestEnv::MoveFile(const std::string& from, const std::string& to) {
  FileStatus status;
  if (TakeFault(EnvOp::kMoveFile, &status)) return status;
  return base_->MoveFile(from, to);
}

// Nothing waits: the call is counted and added to the total, and then the hook, if set, is called.
void TestEnv::SleepMs(int ms) {
  ++sleep_count_;
  slept_ms_ += ms;
  if (on_sleep_) on_sleep_(ms);
}

LocalTime TestEnv::Now() { return clock_fixed_ ? now_ : base_->Now(); }

FileStatus TestEnv::CreateDir(const std::string& path) {
  FileStatus status;
  if (TakeFault(EnvOp::kCreateDir, &status)) return status;
  return base_->CreateDir(path);
}

FileStatus TestEnv::WriteStandardError(std::string_view bytes) {
  FileStatus status;
  if (TakeFault(EnvOp::kWriteStandardError, &status)) return status;
  // Bytes are kept only when no fault is injected; a failed write adds nothing to stderr_text.
  stderr_text_.append(bytes);
  return FileStatus::kOk;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/pelvaro-test-XXXXXX";
  // On failure path_ stays empty, which the destructor reads as nothing to remove.
  if (::mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder";
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  std::error_code ec;
  // If the current folder cannot be read, previous_ stays empty and the destructor does not change
  // back.
  previous_ = std::filesystem::current_path(ec).string();
  std::filesystem::current_path(dir, ec);
  if (ec) ADD_FAILURE() << "cannot change to " << dir << ": " << ec.message();
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  // symlink_status makes a dangling symlink count as existing; if the status cannot be read, the
  // result is false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace pelvaro::test
