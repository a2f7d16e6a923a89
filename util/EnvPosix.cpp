// The POSIX implementation of the platform layer.
//
// A writer holds its file with an open-file-description write lock (F_OFD_SETLK
// on the whole file), which excludes other writers in other processes and in
// other threads or descriptors of the same process alike; readers take no lock
// and are never kept out. Data reaches the disk before the lock is released:
// Close runs fdatasync first.
//
// A private file (WritePrivateFile) is never written in place: its
// replacement is made under a fresh name and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "util/Env.h"

namespace pelvaro {

namespace {

FileStatus StatusFromErrno(int err) {
  switch (err) {
    case 0:
      return FileStatus::kOk;
    case ENOENT:
    case ENOTDIR:
      return FileStatus::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // a folder in place of a file is refused, not missing
      return FileStatus::kAccessDenied;
    case EEXIST:
    case ENOTEMPTY:
      return FileStatus::kAlreadyExists;
    case EBUSY:
    case ETXTBSY:
      return FileStatus::kSharingViolation;
    default:
      return FileStatus::kOther;
  }
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  FileStatus SeekToEnd() override {
    if (fd_ < 0) return FileStatus::kOther;
    if (::lseek(fd_, 0, SEEK_END) < 0) return StatusFromErrno(errno);
    return FileStatus::kOk;
  }

  FileStatus Append(std::string_view data) override {
    if (fd_ < 0) return FileStatus::kOther;
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return FileStatus::kOk;
  }

  FileStatus Close() override { return Release(true); }
  FileStatus CloseWithoutSync() override { return Release(false); }

 private:
  FileStatus Release(bool sync) {
    if (fd_ < 0) return FileStatus::kOther;
    FileStatus status = FileStatus::kOk;
    // EINVAL/EROFS: the file cannot be synced (special file); nothing is lost.
    if (sync && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
      status = FileStatus::kOther;
    }
    // Closing the last descriptor of the description releases the lock.
    if (::close(fd_) != 0 && errno != EINTR) status = FileStatus::kOther;
    fd_ = -1;
    return status;
  }

  int fd_;
};

// A small file of /proc read whole ("" when it cannot be read).
std::string ProcText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text;
  char buf[1024];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > 8192) break;  // a stat line is far shorter
  }
  return text;
}

// The fields of /proc/PID/stat after the command name (which may hold
// spaces and parentheses): the state first, the start time (field 22 of
// the line) 20th. False when the line is not of that form.
bool StatFields(const std::string& line, char* state, std::string* startTicks) {
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  std::size_t pos = close + 2;
  for (int field = 3; field <= 22; ++field) {
    const std::size_t end = line.find(' ', pos);
    const std::string value = line.substr(pos, end == std::string::npos ? end : end - pos);
    if (value.empty()) return false;
    if (field == 3) *state = value[0];
    if (field == 22) {
      if (value.find_first_not_of("0123456789") != std::string::npos) return false;
      *startTicks = value;
      return true;
    }
    if (end == std::string::npos) return false;
    pos = end + 1;
  }
  return false;
}

std::string BootId() {
  std::string id = ProcText("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

class PosixEnv final : public Env {
 public:
  FileStatus OpenExclusive(const std::string& path, std::unique_ptr<WritableFile>* file) override {
    file->reset();
    // Another writer may move the file aside between our open and our lock;
    // then we hold the moved file and must open the new one at the path again.
    constexpr int kMaxReopens = 16;
    for (int attempt = 0; attempt < kMaxReopens; ++attempt) {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = 0;  // the whole file, however long it grows
      if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) return FileStatus::kSharingViolation;
        return StatusFromErrno(err);
      }
      struct stat held = {};
      struct stat named = {};
      if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        *file = std::make_unique<PosixWritableFile>(fd);
        return FileStatus::kOk;
      }
      ::close(fd);
    }
    return FileStatus::kSharingViolation;
  }

  FileStatus DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return StatusFromErrno(errno);
    return FileStatus::kOk;
  }

  FileStatus MoveFile(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return FileStatus::kOk;
    }
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
      return StatusFromErrno(err);
    }
    // The file system cannot rename without replacing: link() never replaces
    // either, and the old name goes afterwards.
    if (::link(from.c_str(), to.c_str()) != 0) return StatusFromErrno(errno);
    if (::unlink(from.c_str()) != 0) {
      err = errno;
      ::unlink(to.c_str());
      return StatusFromErrno(err);
    }
    return FileStatus::kOk;
  }

  FileStatus CreateDir(const std::string& path) override {
    // The mode the process's umask leaves of rwxr-xr-x.
    if (::mkdir(path.c_str(), 0755) != 0) return StatusFromErrno(errno);
    return FileStatus::kOk;
  }

  FileStatus WriteStandardError(std::string_view bytes) override {
    // Straight to the descriptor: nothing waits in a buffer of the process.
    while (!bytes.empty()) {
      ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return FileStatus::kOk;
  }

  void SleepMs(int ms) override {
    if (ms <= 0) return;
    struct timespec request = {};
    request.tv_sec = ms / 1000;
    request.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    struct timespec remaining = {};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR) {
      request = remaining;
    }
  }

  std::int64_t UtcNowMs() override {
    struct timespec now = {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  }

  std::string HostName() override {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name, strnlen(name, sizeof name - 1));
  }

  long ProcessId() override { return static_cast<long>(::getpid()); }

  // "linux:BOOT-ID:TICKS": the boot, and the start in clock ticks after it.
  std::string ProcessStartTime(long pid) override {
    const std::string stat = ProcText(pid == 0 ? std::string("/proc/self/stat")
                                               : "/proc/" + std::to_string(pid) + "/stat");
    char state = 0;
    std::string ticks;
    const std::string boot = BootId();
    if (boot.empty() || !StatFields(stat, &state, &ticks)) return std::string();
    return "linux:" + boot + ":" + ticks;
  }

  ProcessLife ProcessLives(long pid, const std::string& startTime) override {
    if (pid <= 0 || startTime.rfind("linux:", 0) != 0) return ProcessLife::kUnknown;
    const std::string boot = BootId();
    if (boot.empty()) return ProcessLife::kUnknown;
    const std::string stat = ProcText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) {
      // No such process, unless /proc cannot be read at all.
      return ProcText("/proc/self/stat").empty() ? ProcessLife::kUnknown : ProcessLife::kGone;
    }
    char state = 0;
    std::string ticks;
    if (!StatFields(stat, &state, &ticks)) return ProcessLife::kUnknown;
    // A zombie has ended; only its exit status waits to be collected.
    if (state == 'Z' || state == 'X') return ProcessLife::kGone;
    return startTime == "linux:" + boot + ":" + ticks ? ProcessLife::kLives : ProcessLife::kGone;
  }

  LocalTime Now() override {
    LocalTime now;
    // time() reads the kernel's coarse clock, which may lag the clock that
    // SQLite and the servers read by a tick across a second's boundary.
    struct timespec ts = {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::time_t t = ts.tv_sec;
    struct tm parts = {};
    if (::localtime_r(&t, &parts) == nullptr) return now;
    now.year = parts.tm_year + 1900;
    now.month = parts.tm_mon + 1;
    now.day = parts.tm_mday;
    now.hour = parts.tm_hour;
    now.minute = parts.tm_min;
    now.second = parts.tm_sec;
    return now;
  }
};

}  // namespace

namespace {

std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Syncs the folder that holds `path`, so that a rename in it is durable.
bool SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

FileStatus WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
  struct stat old = {};
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    *error = Reason(path, errno);
    return StatusFromErrno(errno);
  }
  if (exists && S_ISLNK(old.st_mode)) {
    *error = path + " is a symbolic link: name the file it points to instead";
    return FileStatus::kAccessDenied;
  }
  if (exists && !S_ISREG(old.st_mode)) {
    *error = path + " exists and is not a regular file";
    return FileStatus::kAccessDenied;
  }
  // mkostemp creates the name with O_CREAT | O_EXCL and mode 0600: a name
  // that exists, a symbolic link included, is never opened.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    *error = Reason("cannot create a file beside " + path, err);
    return StatusFromErrno(err);
  }
  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    *error = Reason(what, err);
    return StatusFromErrno(err);
  };
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) return fail(temp, errno);
  if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return fail("cannot keep the owner of " + path + " (user " + std::to_string(old.st_uid) +
                    ", group " + std::to_string(old.st_gid) + "); write it as that user or as root",
                errno);
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(temp, errno);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) return fail(temp, errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    *error = Reason(temp, err);
    return StatusFromErrno(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    *error = Reason(path, err);
    return StatusFromErrno(err);
  }
  if (!SyncFolderOf(path)) {
    *error = Reason(path + " was replaced, but its folder could not be synced", errno);
    return StatusFromErrno(errno);
  }
  return FileStatus::kOk;
}

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

}  // namespace pelvaro
