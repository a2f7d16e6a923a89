/*
 * Opens a path only as a regular file and reads it by appending pieces to a caller's string. Open
 * judges the type with fstat on the opened descriptor, so a link counts as its target, then
 * restores blocking reads. Read appends up to n bytes per call until 0 marks the end.
 */
#include "tools/readers/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelvaro::admin {

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

FileStream::Opened FileStream::Open(const std::string& path, std::string* error) {
  path_ = path;
#ifdef _WIN32
  fd_ = ::open(path.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
#else
  // Without waiting: opening a FIFO for reading would wait for a writer.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
  if (fd_ < 0) {
    // Only a missing file is told apart; any other open failure is kFailed.
    if (errno == ENOENT) return Opened::kMissing;
    *error = path + ": " + std::strerror(errno);
    return Opened::kFailed;
  }
  struct stat st = {};
  if (::fstat(fd_, &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    return Opened::kFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file" +
             (S_ISDIR(st.st_mode)   ? " (a folder)"
              : S_ISCHR(st.st_mode) ? " (a device)"
                                    : "") +
             ", not read";
    ::close(fd_);
    fd_ = -1;
    return Opened::kFailed;
  }
#ifndef _WIN32
  const int flags = ::fcntl(fd_, F_GETFL);
  // Later reads wait for data as usual; not waiting mattered only for the open.
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
#endif
  return Opened::kOk;
}

bool FileStream::OpenForReader(const std::string& path, bool* exists, bool* done,
                               std::string* error) {
  switch (Open(path, error)) {
    case Opened::kOk:
      *exists = true;
      return true;
    case Opened::kMissing:
      *done = true;
      return true;
    case Opened::kFailed:
      break;
  }
  *done = true;
  return false;
}

long FileStream::Read(std::string* out, std::size_t n, std::string* error) {
  if (fd_ < 0) return 0;
  const std::size_t at = out->size();
  // The string grows first so read writes straight into it, then shrinks to what arrived, or back
  // to its old size on an error.
  out->resize(at + n);
  for (;;) {
#ifdef _WIN32
    const long got =
        ::read(fd_, out->data() + at, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
#else
    const ssize_t got = ::read(fd_, out->data() + at, n);
#endif
    // A read interrupted by a signal is retried, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out->resize(at);
      *error = path_ + ": " + std::strerror(errno);
      return -1;
    }
    out->resize(at + static_cast<std::size_t>(got));
    return static_cast<long>(got);
  }
}

}  // namespace pelvaro::admin
