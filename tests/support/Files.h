// Files and folders of a test: the whole content of a file, a fresh scratch
// folder removed with everything in it, and a change of the working
// directory undone at scope end.
#pragma once

#include <string>
#include <string_view>

namespace pelvaro::support {

// Whole content of a file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's content with the bytes; fails the test when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);
// Whether anything (a dangling link too) has that name.
bool PathExists(const std::string& path);

// A fresh folder /tmp/<prefix>-XXXXXX, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "pelvaro-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of a name inside the folder.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Changes the working directory; the previous one comes back at scope end.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

}  // namespace pelvaro::support
