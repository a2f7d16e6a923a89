// Windows: the two steps of replacing a file whole, as the POSIX code does
// them with mkostemp and rename.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace pelvaro::admin {

// Creates a file under a fresh name made of `name` (which ends in
// "XXXXXX"), never through a name that exists; its descriptor, or -1 with
// errno set.
inline int CreateFreshFile(std::string& name) {
  const std::string pattern = name;
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = pattern;
    if (_mktemp_s(name.data(), name.size() + 1) != 0) return -1;
    const int fd = ::_open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Moves `from` over `to`, replacing it; false with errno set.
inline bool ReplaceWith(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

}  // namespace pelvaro::admin
#endif
