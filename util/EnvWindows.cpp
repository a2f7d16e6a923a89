// The Windows implementation of the platform layer.
//
// A writer opens its file with the Windows file functions for reading and
// writing, sharing it with readers only and writing through to the disk: a
// second writer, in this process or another, is answered
// ERROR_SHARING_VIOLATION until the first one closes it, and so is a move or
// deletion of the file meanwhile. The sharing errors keep their Windows
// numbers, which FileStatus carries.
//
// A private file (WritePrivateFile) is never written in place: its
// replacement is created exclusively under a fresh name, with an access list
// that lets its owner alone in, and moved over it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "util/Env.h"

namespace pelvaro {

namespace {

// Maps a Windows error code onto FileStatus; any code not listed here becomes kOther.
FileStatus StatusFromError(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS:
      return FileStatus::kOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return FileStatus::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return FileStatus::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileStatus::kSharingViolation;
    case ERROR_SHARING_BUFFER_EXCEEDED:
      return FileStatus::kSharingBufferExceeded;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return FileStatus::kAlreadyExists;
    default:
      return FileStatus::kOther;
  }
}

// Reads the thread's last error, so it must run straight after the failing Windows call, before
// another call can overwrite it.
FileStatus LastStatus() { return StatusFromError(::GetLastError()); }

// Writes all the bytes to a handle.
FileStatus WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so at most 1 GiB (0x40000000 bytes) goes per call; 3 GiB of
    // bytes, for example, are written in three calls.
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return LastStatus();
    // A call that succeeds yet writes nothing would loop forever, so it counts as a failure.
    if (written == 0) return FileStatus::kOther;
    bytes.remove_prefix(written);
  }
  return FileStatus::kOk;
}

// Owns one handle from OpenExclusive; Close or the destructor releases it, and with it the sharing
// that keeps other writers out.
class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE h) : h_(h) {}
  ~WindowsWritableFile() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  WindowsWritableFile(const WindowsWritableFile&) = delete;
  WindowsWritableFile& operator=(const WindowsWritableFile&) = delete;

  FileStatus SeekToEnd() override {
    if (h_ == INVALID_HANDLE_VALUE) return FileStatus::kOther;
    ::SetLastError(ERROR_SUCCESS);
    if (::SetFilePointer(h_, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
        ::GetLastError() != ERROR_SUCCESS)
      return LastStatus();
    return FileStatus::kOk;
  }

  FileStatus Append(std::string_view data) override {
    if (h_ == INVALID_HANDLE_VALUE) return FileStatus::kOther;
    return WriteAll(h_, data);
  }

  // The file is written through: its data are on the disk once written.
  FileStatus Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return FileStatus::kOther;
    const BOOL closed = ::CloseHandle(h_);
    // The handle is dropped even when CloseHandle fails, so the destructor never closes it a
    // second time and later calls answer kOther.
    h_ = INVALID_HANDLE_VALUE;
    return closed ? FileStatus::kOk : LastStatus();
  }

 private:
  HANDLE h_;
};

// 100-nanosecond ticks of a FILETIME.
std::uint64_t Ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The creation time of a process, or 0 when the system does not tell.
std::uint64_t CreationTicks(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return Ticks(created);
}

constexpr std::string_view kStartPrefix = "windows:";

class WindowsEnv final : public Env {
 public:
  FileStatus OpenExclusive(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    file->reset();
    // Only FILE_SHARE_READ is shared: any other open for writing or deletion fails with
    // ERROR_SHARING_VIOLATION while this handle is open. OPEN_ALWAYS creates a missing file; the
    // position starts at 0, so an appender calls SeekToEnd first.
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastStatus();
    // ERROR_ALREADY_EXISTS after OPEN_ALWAYS: an existing file was opened.
    *file = std::make_unique<WindowsWritableFile>(h);
    return FileStatus::kOk;
  }

  FileStatus DeleteFile(const std::string& path) override {
    return ::DeleteFileA(path.c_str()) ? FileStatus::kOk : LastStatus();
  }

  // MoveFileA never replaces an existing target.
  FileStatus MoveFile(const std::string& from, const std::string& to) override {
    // A failure, such as an existing target or a source held by a writer, comes back through
    // LastStatus, e.g. ERROR_ALREADY_EXISTS as kAlreadyExists.
    return ::MoveFileA(from.c_str(), to.c_str()) ? FileStatus::kOk : LastStatus();
  }

  FileStatus CreateDir(const std::string& path) override {
    return ::CreateDirectoryA(path.c_str(), nullptr) ? FileStatus::kOk : LastStatus();
  }

  FileStatus WriteStandardError(std::string_view bytes) override {
    HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    // A process with no standard error handle is answered kOther instead of being written to.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return FileStatus::kOther;
    return WriteAll(h, bytes);
  }

  void SleepMs(int ms) override {
    if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
  }

  LocalTime Now() override {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    LocalTime now;
    now.year = t.wYear;
    now.month = t.wMonth;
    now.day = t.wDay;
    now.hour = t.wHour;
    now.minute = t.wMinute;
    now.second = t.wSecond;
    return now;
  }

  std::int64_t UtcNowMs() override {
    FILETIME t{};
    ::GetSystemTimeAsFileTime(&t);
    // FILETIME counts from 1601-01-01; 11644473600 seconds lie before 1970.
    return static_cast<std::int64_t>(Ticks(t) / 10000) - 11644473600000LL;
  }

  std::string HostName() override {
    char name[256] = {};
    DWORD size = sizeof name - 1;
    // size goes in as the room in name and comes back as the length without the terminator; a
    // longer name makes the call fail and yields "".
    if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &size)) return std::string();
    return std::string(name, size);
  }

  long ProcessId() override { return static_cast<long>(::GetCurrentProcessId()); }

  // "windows:TICKS": the process's creation time in 100-nanosecond ticks
  // since 1601, which no other process of that id shares.
  std::string ProcessStartTime(long pid) override {
    // pid 0 means this process; its pseudo-handle needs no CloseHandle.
    if (pid == 0) {
      const std::uint64_t t = CreationTicks(::GetCurrentProcess());
      return t == 0 ? std::string() : std::string(kStartPrefix) + std::to_string(t);
    }
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // A process that cannot be opened, whether gone or refused, gives "" just like a failed time
    // query.
    if (process == nullptr) return std::string();
    const std::uint64_t t = CreationTicks(process);
    ::CloseHandle(process);
    return t == 0 ? std::string() : std::string(kStartPrefix) + std::to_string(t);
  }

  ProcessLife ProcessLives(long pid, const std::string& startTime) override {
    // Only strings of the form ProcessStartTime makes are compared; any other form, or a
    // non-positive id, gives kUnknown.
    if (pid <= 0 || startTime.rfind(kStartPrefix, 0) != 0) return ProcessLife::kUnknown;
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
      // No process of that id; refused access says nothing.
      return ::GetLastError() == ERROR_INVALID_PARAMETER ? ProcessLife::kGone
                                                         : ProcessLife::kUnknown;
    }
    DWORD code = 0;
    // A handle can still be opened to a process that has exited while others hold it, so the exit
    // code tells an ended process from a live one.
    const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    const std::uint64_t t = CreationTicks(process);
    ::CloseHandle(process);
    if (t == 0) return ProcessLife::kUnknown;
    if (ended) return ProcessLife::kGone;
    // Equal creation ticks mean the same process; different ones mean the id now belongs to a
    // later process, so the recorded one is gone.
    return startTime == std::string(kStartPrefix) + std::to_string(t) ? ProcessLife::kLives
                                                                      : ProcessLife::kGone;
  }
};

std::string ErrorText(DWORD err) {
  char buf[512] = {};
  // n is 0 when the system has no text for the code, which leaves text empty and brings in the
  // fallback below.
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, buf, sizeof buf - 1, nullptr);
  std::string text(buf, n);
  // Trailing line breaks, spaces and full stops are cut so the text can end a sentence built by
  // Reason; e.g. "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(err);
  return text;
}

std::string Reason(const std::string& what, DWORD err) { return what + ": " + ErrorText(err); }

// The SID of the user this process runs as, as text ("S-1-5-21-..."), or "".
std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::string();
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string result;
  if (size > 0) {
    auto buf = std::make_unique<unsigned char[]>(size);
    if (::GetTokenInformation(token, TokenUser, buf.get(), size, &size)) {
      char* text = nullptr;
      if (::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &text)) {
        result = text;
        ::LocalFree(text);
      }
    }
  }
  ::CloseHandle(token);
  return result;
}

// A fresh name beside `path` that no file has yet.
std::string FreshName(const std::string& path, unsigned attempt) {
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  char suffix[48];
  // The suffix is a dot, then the process id, the low 24 bits of the performance counter and the
  // attempt, all in hex: pid 0x1a2c, counter bits 0x3f00a1 and attempt 2 give ".1a2c3f00a12".
  std::snprintf(suffix, sizeof suffix, ".%lx%llx%x", ::GetCurrentProcessId(),
                static_cast<unsigned long long>(counter.QuadPart & 0xFFFFFF), attempt);
  return path + suffix;
}

}  // namespace

FileStatus WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
  // Reparse points and folders are refused; a missing file is fine, and any other failure to read
  // the attributes is reported.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *error = path + " is a symbolic link: name the file it points to instead";
      return FileStatus::kAccessDenied;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error = path + " exists and is not a regular file";
      return FileStatus::kAccessDenied;
    }
  } else if (const DWORD err = ::GetLastError(); err != ERROR_FILE_NOT_FOUND) {
    *error = Reason(path, err);
    return StatusFromError(err);
  }
  // Full access for the owner alone, nothing inherited from the folder.
  const std::string sid = CurrentUserSid();
  if (sid.empty()) {
    *error = Reason("cannot tell the user this program runs as", ::GetLastError());
    return FileStatus::kOther;
  }
  // "D:" starts the access list, "P" protects it from entries inherited from the folder, and the
  // single "A;;FA" entry allows full file access to this SID.
  const std::string sddl = "D:P(A;;FA;;;" + sid + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    *error = Reason("cannot make the access list of " + path, ::GetLastError());
    return FileStatus::kOther;
  }
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = descriptor;
  security.bInheritHandle = FALSE;
  // CREATE_NEW never opens a name that exists, a link included.
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = ERROR_SUCCESS;
  // Up to 16 fresh names are tried, and only while the name taken already exists; any other
  // failure leaves the loop at once with its code in err.
  for (unsigned attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = FreshName(path, attempt);
    // A share mode of 0 keeps every other open out while the replacement is being written.
    h = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    err = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  ::LocalFree(descriptor);
  // The descriptor is freed above on both outcomes; CreateFileA has already used it by the time it
  // returns.
  if (h == INVALID_HANDLE_VALUE) {
    *error = Reason("cannot create a file beside " + path, err);
    return StatusFromError(err);
  }
  // Closes and deletes the half-written temporary so that no stray file stays beside path.
  auto fail = [&](const std::string& what, DWORD code) {
    ::CloseHandle(h);
    ::DeleteFileA(temp.c_str());
    *error = Reason(what, code);
    return StatusFromError(code);
  };
  if (const FileStatus written = WriteAll(h, bytes); written != FileStatus::kOk)
    return fail(temp, ::GetLastError());
  // The data must reach the disk before the move, or a crash after it could leave path naming an
  // empty or partial file.
  if (!::FlushFileBuffers(h)) return fail(temp, ::GetLastError());
  if (!::CloseHandle(h)) {
    err = ::GetLastError();
    ::DeleteFileA(temp.c_str());
    *error = Reason(temp, err);
    return StatusFromError(err);
  }
  // MOVEFILE_REPLACE_EXISTING puts the new file under the old name in one step;
  // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
  if (!::MoveFileExA(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = ::GetLastError();
    ::DeleteFileA(temp.c_str());
    *error = Reason(path, err);
    return StatusFromError(err);
  }
  return FileStatus::kOk;
}

// Lists in who the broad groups (Everyone, Users, Authenticated Users) that an allowing entry of
// dacl names, and returns whether there is any. Deny entries, inherit-only entries, entries with
// an empty mask and entries whose SID cannot be read are skipped.
bool AccessListLetsOthersIn(const struct _ACL* dacl, std::string* who) {
  who->clear();
  if (dacl == nullptr) {
    // No access list at all lets everybody in.
    *who = "Everyone (the file has no access list)";
    return true;
  }
  static const struct {
    const char* sid;
    const char* name;
  } kOthers[] = {
      {"S-1-1-0", "Everyone"}, {"S-1-5-32-545", "Users"}, {"S-1-5-11", "Authenticated Users"}};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(const_cast<PACL>(dacl), i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
      continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Mask == 0) continue;
    char* text = nullptr;
    if (!::ConvertSidToStringSidA(reinterpret_cast<PSID>(&allowed->SidStart), &text)) continue;
    const std::string sid = text;
    ::LocalFree(text);
    for (const auto& other : kOthers) {
      if (sid == other.sid && who->find(other.name) == std::string::npos)
        *who += (who->empty() ? "" : ", ") + std::string(other.name);
    }
  }
  return !who->empty();
}

bool PrivateFileOpenToOthers(const std::string& path, std::string* who, std::string* error) {
  who->clear();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // dacl points into descriptor, so it is read before descriptor is freed below.
  const DWORD err = ::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &dacl, nullptr, &descriptor);
  // false comes back both here and for a closed file, so a caller tells "could not check" from
  // "not open" by whether error is empty.
  if (err != ERROR_SUCCESS) {
    *error = Reason("cannot read the access list of " + path, err);
    return false;
  }
  error->clear();
  const bool open = AccessListLetsOthersIn(dacl, who);
  ::LocalFree(descriptor);
  return open;
}

// One environment serves the whole program, built on first use; callers must not delete it.
Env* Env::Default() {
  static WindowsEnv env;
  return &env;
}

}  // namespace pelvaro
