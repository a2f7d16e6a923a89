// A file read in pieces, so that no file is ever held whole in memory: only
// a regular file is read (a device, a FIFO, a socket or a folder is refused,
// also behind a symbolic link), and a read error is an error, never taken for
// the end of the file.
#pragma once

#include <cstddef>
#include <string>

namespace pelvaro::admin {

class FileStream {
 public:
  enum class Opened { kOk, kMissing, kFailed };

  FileStream() = default;
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // kMissing when there is no such file; kFailed, with the cause in
  // *error, when it is no regular file or cannot be opened.
  Opened Open(const std::string& path, std::string* error);
  // Open for a reader that streams the file to its end: *exists set when it
  // opened; a missing file reads as empty and a failed one as the end
  // (*done set), the failure answered false.
  bool OpenForReader(const std::string& path, bool* exists, bool* done, std::string* error);
  // Appends up to `n` further bytes to *out: the number appended, 0 at the
  // end, -1 on a read error (its cause in *error).
  long Read(std::string* out, std::size_t n, std::string* error);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace pelvaro::admin
