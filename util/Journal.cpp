// The run journal's file writer. All file access and the standard error
// stream go through CurrentEnv().
#include "util/Journal.h"

#include <memory>
#include <mutex>
#include <string>

#include "util/Env.h"

namespace pelvaro {

namespace {

// Another run appends to the journal for a moment only (runs of several
// groups at once write theirs side by side): short waits first, then the
// log's round of about ten seconds for a file that stays held or refused.
constexpr int kShortWaitMs = 10;
constexpr int kShortRetries = 20;
constexpr int kRetryWaitMs = 333;
constexpr int kMaxRetries = kShortRetries + 30;

struct JournalState {
  std::string path;  // empty: not initialised
  bool onStandardError = false;
};

JournalState gJournal;
std::mutex gJournalMutex;  // the watchdog of a stalled server writes too

bool IsSharingError(FileStatus status) {
  return status == FileStatus::kAccessDenied || status == FileStatus::kSharingViolation ||
         status == FileStatus::kSharingBufferExceeded;
}

FileStatus OpenWithRetries(Env* env, const std::string& path, std::unique_ptr<WritableFile>* file) {
  FileStatus status = env->OpenExclusive(path, file);
  for (int retry = 0; retry < kMaxRetries && IsSharingError(status); ++retry) {
    env->SleepMs(retry < kShortRetries ? kShortWaitMs : kRetryWaitMs);
    status = env->OpenExclusive(path, file);
  }
  return status;
}

bool WriteToFile(Env* env, const std::string& line, bool sync) {
  const std::string& path = gJournal.path;
  std::unique_ptr<WritableFile> file;
  FileStatus opened = OpenWithRetries(env, path, &file);
  if (opened == FileStatus::kNotFound) {
    const std::size_t slash = LastSeparator(path);
    if (slash != std::string::npos && slash > 0) {
      const FileStatus made = env->CreateDir(path.substr(0, slash));
      if (made == FileStatus::kOk || made == FileStatus::kAlreadyExists)
        opened = OpenWithRetries(env, path, &file);
    }
  }
  if (!file || (opened != FileStatus::kOk && opened != FileStatus::kAlreadyExists)) {
    if (file) file->Close();
    return false;
  }
  if (file->SeekToEnd() != FileStatus::kOk || file->Append(line) != FileStatus::kOk) {
    file->Close();
    return false;
  }
  return (sync ? file->Close() : file->CloseWithoutSync()) == FileStatus::kOk;
}

}  // namespace

void JournalFileInit(const char* name) {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  gJournal.path = name != nullptr ? NativePath(name) : std::string();
}

bool JournalFileOpen() {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  return !gJournal.path.empty();
}

void JournalAppend(std::string_view record, bool sync) {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  if (gJournal.path.empty()) return;
  std::string line(record);
  line += '\n';
  Env* env = CurrentEnv();
  if (!gJournal.onStandardError && WriteToFile(env, line, sync)) return;
  gJournal.onStandardError = true;
  env->WriteStandardError(line);
}

void JournalResetForTest() {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  gJournal = JournalState{};
}

}  // namespace pelvaro
