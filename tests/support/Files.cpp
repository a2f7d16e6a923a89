/*
 * Reads and writes whole files in binary mode and checks whether a name exists without following
 * links. It also owns two resources tied to a scope: a fresh scratch folder that is deleted with
 * all its content on destruction, and a change of the working directory that is undone on
 * destruction. Failures become non-fatal gtest failures, so the test keeps running.
 */
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#ifdef _WIN32
#include <random>
#endif
#include <system_error>

namespace pelvaro::support {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty iterator
  // range and so an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so both a failed open and a short write fail the
  // test.
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing. The error_code
  // overload reports an error as an unknown status, for which exists is false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

TempDir::TempDir(std::string_view prefix) {
#ifdef _WIN32
  // The system's folder for temporary files, under a fresh name.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // Up to 100 random names are tried. create_directory returns false for a name that already
  // exists, so a collision just leads to the next attempt.
  for (unsigned attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const std::filesystem::path candidate =
        base / (std::string(prefix) + "-" + std::to_string(std::random_device{}()));
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate.string();
  }
  if (path_.empty()) ADD_FAILURE() << "cannot create a temporary folder in " << base.string();
#else
  std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then holds
  // the final name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder " << pattern;
    return;
  }
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // A failed constructor leaves path_ empty, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

ScopedChdir::ScopedChdir(const std::string& dir) {
  std::error_code ec;
  // The old folder is saved before the change. If reading it fails, previous_ stays empty and the
  // destructor leaves the directory alone.
  previous_ = std::filesystem::current_path(ec).string();
  std::filesystem::current_path(dir, ec);
  if (ec) ADD_FAILURE() << "cannot change to " << dir << ": " << ec.message();
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
}

}  // namespace pelvaro::support
