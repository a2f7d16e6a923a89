// The message log writer. All file access, the standard error stream and the
// clock go through CurrentEnv().
#include "util/MsgLog.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "util/Env.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

constexpr std::size_t kNameSize = 65;       // names of at most 64 characters
constexpr std::size_t kMaxLogNameLen = 60;  // leaves room for ".old"
// Message, function and code; wide enough for every entry this program writes
// ("Kein Folgetag im Betriebskalender" with "EvaluateWorkplace" among them).
constexpr std::size_t kTextPartMax = 160;
constexpr std::int32_t kRotationLimit = 3000;
constexpr int kRetryWaitMs = 333;
// Sharing errors that do not go away are given up after about ten seconds.
constexpr int kMaxRetries = 30;

constexpr std::string_view kOldSuffix = ".old";
constexpr std::string_view kMessageLabel = "\r\nMessage____: ";
constexpr std::string_view kFunktionLabel = "\r\nFunktion___: ";
constexpr std::string_view kErrorCodeLabel = "\r\nErrorCode__: ";
constexpr std::string_view kLineEnd = "\r\n";

struct WriterState {
  char logName[kNameSize] = "msg.dat";
  char oldLogName[kNameSize] = "msg.old";
  std::int32_t kindMask = 0;
  std::int32_t writeCount = 0;
  std::int32_t limit = kRotationLimit;
  // The log file failed an entry after its retries: that entry and every
  // later one of the process go to the standard error stream instead.
  bool onStandardError = false;
  // A rotation step used up its retries: later rotations try each step once,
  // without waiting, until one succeeds.
  bool rotationWaitsSpent = false;
};

WriterState gState;

// The first '.' and all after it become ".old"; without a '.' it is appended.
void DeriveOldLogName(const char* logName, char (&oldLogName)[kNameSize]) {
  std::string_view name(logName, strnlen(logName, kNameSize));
  std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string derived(name.substr(0, kNameSize - 1 - kOldSuffix.size()));
  derived += kOldSuffix;
  CopyText(oldLogName, derived);
}

bool IsSharingError(FileStatus status) {
  return status == FileStatus::kAccessDenied || status == FileStatus::kSharingViolation ||
         status == FileStatus::kSharingBufferExceeded;
}

// Runs op, and again after a wait for as long as it answers a sharing error,
// at most maxRetries times.
template <typename Op>
FileStatus WithRetries(Env* env, int maxRetries, Op op) {
  FileStatus status = op();
  for (int retry = 0; retry < maxRetries && IsSharingError(status); ++retry) {
    env->SleepMs(kRetryWaitMs);
    status = op();
  }
  return status;
}

void AppendTwoDigits(std::string& out, int value) {
  value %= 100;
  if (value < 0) value += 100;
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

std::string_view TextOrEmpty(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// The entry text up to and including the line of the code. Message and
// function texts are cut to fit their part; the message gives way first, the
// code is always whole.
std::string FormatEntry(const LogEntry& entry, const LocalTime& now) {
  std::string text;
  text += '\xFE';
  text += "\r\nSystem-Date: ";
  AppendTwoDigits(text, now.day);
  text += '.';
  AppendTwoDigits(text, now.month);
  text += '.';
  AppendTwoDigits(text, now.year);
  text += "\r\nSystem-Time: ";
  AppendTwoDigits(text, now.hour);
  text += ':';
  AppendTwoDigits(text, now.minute);
  text += ':';
  AppendTwoDigits(text, now.second);
  text += "\r\nMsgArt_____: ";
  static constexpr struct {
    std::int32_t bit;
    const char* name;
  } kKinds[] = {
      {DMSG, "DMSG "}, {SMSG, "SMSG "}, {FMSG, "FMSG "}, {WMSG, "WMSG "}, {CMSG, "CMSG "}};
  for (const auto& kind : kKinds) {
    if ((entry.MsgArt & kind.bit) != 0) text += kind.name;
  }

  std::string code = std::to_string(entry.ErrorCode);
  constexpr std::size_t kFixed =
      kMessageLabel.size() + kFunktionLabel.size() + kErrorCodeLabel.size() + kLineEnd.size();
  std::size_t room = kTextPartMax - kFixed - code.size();
  std::string_view funktion = TextOrEmpty(entry.Funktion);
  funktion = funktion.substr(0, std::min(funktion.size(), room));
  std::string_view message = TextOrEmpty(entry.Message);
  message = message.substr(0, std::min(message.size(), room - funktion.size()));

  text += kMessageLabel;
  text += message;
  text += kFunktionLabel;
  text += funktion;
  text += kErrorCodeLabel;
  text += code;
  text += kLineEnd;
  return text;
}

void CloseQuietly(std::unique_ptr<WritableFile>& file) {
  if (file) {
    file->Close();
    file.reset();
  }
}

// The bytes of one entry as the file receives them, in the order and pieces
// of its writes: the text up to the code line, then the dump and its line end
// for DMSG, then the two line ends of SMSG (empty pieces are not written).
struct EntryBytes {
  std::string text;
  std::string dump;
  std::string system;

  std::string Whole() const { return text + dump + system; }
};

EntryBytes FormatWholeEntry(const LogEntry& entry, std::int32_t effective, const LocalTime& now) {
  EntryBytes bytes;
  bytes.text = FormatEntry(entry, now);
  if ((effective & DMSG) != 0) {
    if (entry.Dump != nullptr && entry.DumpLen > 0) {
      bytes.dump.assign(static_cast<const char*>(entry.Dump),
                        static_cast<std::size_t>(entry.DumpLen));
    }
    bytes.dump += kLineEnd;
  }
  if ((effective & SMSG) != 0) bytes.system = "\r\n\r\n";
  return bytes;
}

// The folder part of a path ("./Msg" of "./Msg/Pelvaro.Txt"); empty when the
// file lies in the working directory.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  if (slash == std::string::npos || slash == 0) return std::string();
  return path.substr(0, slash);
}

// Moves a full log aside. A missing old log is fine; one that stays is
// caught by the move. When the move fails the entry goes to the current log
// all the same, and the next entry tries again. A rotation that stays stuck
// waits one round of retries in all: once a step has used up its retries,
// the later steps and rotations try once each.
void Rotate(Env* env, const std::string& logPath) {
  const std::string oldPath = NativePath(TextOf(gState.oldLogName));
  auto retries = [] { return gState.rotationWaitsSpent ? 0 : kMaxRetries; };
  auto noteSpent = [](FileStatus status) {
    if (IsSharingError(status)) gState.rotationWaitsSpent = true;
  };
  noteSpent(WithRetries(env, retries(), [&] { return env->DeleteFile(oldPath); }));
  const FileStatus moved =
      WithRetries(env, retries(), [&] { return env->MoveFile(logPath, oldPath); });
  noteSpent(moved);
  if (moved != FileStatus::kOk) return;
  gState.writeCount = 0;
  gState.rotationWaitsSpent = false;
}

// Opens the log for this entry, creating its folder (that one folder only)
// when it is missing.
FileStatus OpenLog(Env* env, const std::string& logPath, std::unique_ptr<WritableFile>& file) {
  auto open = [&] {
    CloseQuietly(file);
    return env->OpenExclusive(logPath, &file);
  };
  FileStatus opened = WithRetries(env, kMaxRetries, open);
  if (opened == FileStatus::kNotFound) {
    const std::string folder = FolderOf(logPath);
    if (folder.empty()) return opened;
    const FileStatus made = env->CreateDir(folder);
    if (made != FileStatus::kOk && made != FileStatus::kAlreadyExists) return opened;
    opened = WithRetries(env, kMaxRetries, open);
  }
  return opened;
}

// Appends the entry to the log file, moving a full log aside first. False
// when the entry did not reach the file whole (a part may have).
bool WriteToLogFile(Env* env, const EntryBytes& bytes) {
  const std::string logPath = NativePath(TextOf(gState.logName));
  if (gState.writeCount > gState.limit) Rotate(env, logPath);

  std::unique_ptr<WritableFile> file;
  const FileStatus opened = OpenLog(env, logPath, file);
  if (!file || (opened != FileStatus::kOk && opened != FileStatus::kAlreadyExists)) {
    CloseQuietly(file);
    return false;
  }
  if (file->SeekToEnd() != FileStatus::kOk) {
    CloseQuietly(file);
    return false;
  }
  for (const std::string* piece : {&bytes.text, &bytes.dump, &bytes.system}) {
    if (!piece->empty() && file->Append(*piece) != FileStatus::kOk) {
      CloseQuietly(file);
      return false;
    }
  }
  const FileStatus closed = file->Close();
  file.reset();
  if (closed != FileStatus::kOk) return false;
  ++gState.writeCount;
  return true;
}

}  // namespace

void MsgInit(std::int32_t kindMask, const char* name) {
  gState.limit = kRotationLimit;
  if (name != nullptr) CopyText(gState.logName, kMaxLogNameLen + 1, name);
  gState.kindMask = kindMask;
  DeriveOldLogName(gState.logName, gState.oldLogName);
}

void MsgWrite(const LogEntry* entry) {
  if (entry == nullptr) return;
  const std::int32_t effective = entry->MsgArt & gState.kindMask;
  if (effective <= 0) return;

  Env* env = CurrentEnv();
  const EntryBytes bytes = FormatWholeEntry(*entry, effective, env->Now());
  if (!gState.onStandardError && WriteToLogFile(env, bytes)) return;
  // No further waiting for a log that failed once: the entry is not lost.
  // A failing standard error stream leaves nowhere else to go.
  gState.onStandardError = true;
  env->WriteStandardError(bytes.Whole());
}

void MsgResetForTest() { gState = WriterState{}; }

std::int32_t MsgWriteCountForTest() { return gState.writeCount; }

void MsgSetWriteCountForTest(std::int32_t count) { gState.writeCount = count; }

const char* MsgOldLogNameForTest() { return gState.oldLogName; }

}  // namespace pelvaro
