// Selection of the Env the program uses, and the path form of this platform.
#include "util/Env.h"

#include <atomic>

namespace pelvaro {

namespace {
// Null means nothing was set, and CurrentEnv then falls back to Default().
std::atomic<Env*> gCurrentEnv{nullptr};
}  // namespace

// These base versions forward to the platform's Env, so a double deriving from Env directly keeps
// the real behaviour. The Env that Default() returns must override each of them, or the call would
// recurse.
FileStatus Env::CreateDir(const std::string& path) { return Default()->CreateDir(path); }

FileStatus Env::WriteStandardError(std::string_view bytes) {
  return Default()->WriteStandardError(bytes);
}

std::int64_t Env::UtcNowMs() { return Default()->UtcNowMs(); }
std::string Env::HostName() { return Default()->HostName(); }
long Env::ProcessId() { return Default()->ProcessId(); }
std::string Env::ProcessStartTime(long pid) { return Default()->ProcessStartTime(pid); }
ProcessLife Env::ProcessLives(long pid, const std::string& startTime) {
  return Default()->ProcessLives(pid, startTime);
}

Env* CurrentEnv() {
  // Acquire pairs with the release in SetEnv, so the Env is fully built before the reading thread
  // sees it.
  Env* env = gCurrentEnv.load(std::memory_order_acquire);
  return env != nullptr ? env : Env::Default();
}

void SetEnv(Env* env) { gCurrentEnv.store(env, std::memory_order_release); }

std::string NativePath(std::string_view systemPath) {
  std::string path(systemPath);
#ifndef _WIN32
  // "..\x\y" becomes "../x/y"; on Windows the path is left as written.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

std::size_t LastSeparator(std::string_view path) {
#ifdef _WIN32
  // Windows takes both separators, so the later of the two counts.
  return path.find_last_of("\\/");
#else
  return path.rfind('/');
#endif
}

}  // namespace pelvaro
