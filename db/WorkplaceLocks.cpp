#include "db/WorkplaceLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "db/Runtime.h"

namespace pelvaro::rt {
namespace {

constexpr int kPollMs = 10;
constexpr int kCantOpen = kOtherError - 14;  // as a database file that cannot be opened

// The byte of a workplace: its number hashed (FNV-1a) into a range far below
// the limits of a file offset. Two workplaces that share a byte only take turns.
off_t ByteOf(std::string_view apl) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : apl) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return static_cast<off_t>(h % (std::uint64_t{1} << 40));
}

int SetLock(int fd, off_t at, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

WorkplaceLocks::~WorkplaceLocks() {
  if (fd_ >= 0) ::close(fd_);  // releases every lock of this description
}

int WorkplaceLocks::Open() {
  if (fd_ >= 0) return kOk;
  do {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0 ? kOk : kCantOpen;
}

int WorkplaceLocks::Lock(std::string_view apl) {
  if (int status = Open(); status != kOk) return status;
  const off_t at = ByteOf(apl);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  while (SetLock(fd_, at, F_WRLCK) != 0) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return kCantOpen;
    if (std::chrono::steady_clock::now() >= deadline) return kResourceBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return kOk;
}

int WorkplaceLocks::Unlock(std::string_view apl) {
  if (fd_ < 0) return kOk;
  return SetLock(fd_, ByteOf(apl), F_UNLCK) == 0 ? kOk : kCantOpen;
}

}  // namespace pelvaro::rt
