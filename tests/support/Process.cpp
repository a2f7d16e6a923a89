/*
 * Runs a program as a child process. It builds the child's environment, resolves the program's
 * path and spawns it with posix_spawn in its own process group, with stdin from a file and stdout
 * and stderr sent to files in a scratch folder of its own. It then waits until a deadline, kills
 * the whole group on timeout, and collects the exit status, signal, peak memory and captured
 * output into a ProcessResult. CleanExit turns that result into a gtest assertion.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "tests/support/Files.h"

extern char** environ;

namespace pelvaro::support {

namespace {

// An entry without '=' is its own name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> Environment(const Command& c) {
  std::vector<std::string> out;
  if (c.inheritEnv) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = NameOf(entry);
      bool drop = false;
      // An inherited entry is dropped when its name is unset or when c.env gives it again. Because
      // c.env is appended last, it wins without duplicates.
      for (const std::string& u : c.unsetEnv) drop = drop || u == name;
      for (const std::string& v : c.env) drop = drop || NameOf(v) == name;
      if (!drop) out.push_back(entry);
    }
  }
  out.insert(out.end(), c.env.begin(), c.env.end());
  return out;
}

std::string PathOf(const std::vector<std::string>& env) {
  for (const std::string& e : env)
    if (e.rfind("PATH=", 0) == 0) return e.substr(5);
  return "/usr/bin:/bin";
}

// Waits for the child until the deadline; false when it is still running.
// A descriptor of the process is waited on where the kernel has one, else
// the child is polled every millisecond.
bool WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int* status,
               struct rusage* usage, std::string* error) {
  // When pidfd_open fails, pidfd is negative and the loop polls every millisecond instead.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    // WNOHANG returns 0 while the child runs. On exit wait4 reaps it and fills in its resource
    // usage.
    pid_t done = ::wait4(pid, status, WNOHANG, usage);
    if (done == pid) break;
    // EINTR retries. Any other error is recorded and returns true, so the caller does not kill the
    // child and skips the status fields.
    if (done < 0 && errno != EINTR) {
      *error = std::string("waitpid failed: ") + std::strerror(errno);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      // The pidfd turns readable when the child exits. Each poll lasts at most 1 s or the time
      // left, after which wait4 checks again.
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return true;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& path) {
  // A name containing a slash is used as the path unchanged, without any lookup.
  if (name.find('/') != std::string::npos) return name;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = path.find(':', begin);
    std::string dir = path.substr(begin, end == std::string::npos ? end : end - begin);
    // An empty PATH element means the current folder, so ":/bin" searches "." first.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st = {};
    // Only an executable regular file counts, so a folder with that name is passed over.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) return "";
    begin = end + 1;
  }
}

ProcessResult RunProcess(const Command& c) {
  ProcessResult r;
  if (c.argv.empty()) {
    r.error = "no command";
    return r;
  }
  std::vector<std::string> envText = Environment(c);
  const std::string program = FindProgram(c.argv[0], PathOf(envText));
  if (program.empty()) {
    r.error = c.argv[0] + ": no such program";
    return r;
  }
  // argv and envp point into these copies, which must outlive the posix_spawn call.
  std::vector<std::string> argvText = c.argv;
  std::vector<char*> argv, envp;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The folder is removed when this function returns, after the output has been read. Each run has
  // its own folder, so runs in parallel threads keep their output apart.
  TempDir capture("pelvaro-run");
  if (capture.path().empty()) {
    r.error = "no folder for the console output";
    return r;
  }
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, c.stdinPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The child changes folder before exec, so this process's working directory, shared by its
  // threads, stays unchanged.
  if (!c.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, c.workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the child's pid its group id, so kill(-pid) reaches the child and everything it
  // started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) {
    r.error = "cannot start " + program + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;

  int status = 0;
  struct rusage usage = {};
  // On timeout the group is killed and the child is reaped so that no zombie remains. The status
  // fields keep their defaults.
  if (!WaitUntil(pid, std::chrono::steady_clock::now() + c.timeLimit, &status, &usage, &r.error)) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    r.hung = true;
  } else if (r.error.empty()) {
    r.exited = WIFEXITED(status);
    r.exitStatus = r.exited ? WEXITSTATUS(status) : -1;
    r.signalled = WIFSIGNALED(status);
    r.signal = r.signalled ? WTERMSIG(status) : 0;
    r.maxRssKb = usage.ru_maxrss;
  }
  // The output is read in every case, so a hung run keeps what it wrote before it was killed.
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

ProcessResult RunTool(std::vector<std::string> argv, const std::string& workDir,
                      std::vector<std::string> env, std::vector<std::string> unsetEnv) {
  Command c;
  c.argv = std::move(argv);
  c.env = std::move(env);
  // Unlike a default Command, RunTool always inherits this process's environment.
  c.inheritEnv = true;
  c.unsetEnv = std::move(unsetEnv);
  c.workDir = workDir;
  return RunProcess(c);
}

::testing::AssertionResult CleanExit(const ProcessResult& r) {
  // The checks go from the most basic problem to the least, so the first one reported is the root
  // cause.
  if (!r.started) return ::testing::AssertionFailure() << "not started: " << r.error;
  if (r.hung) return ::testing::AssertionFailure() << "the run did not end and was killed";
  if (r.signalled) return ::testing::AssertionFailure() << "ended by signal " << r.signal;
  if (!r.exited) return ::testing::AssertionFailure() << "did not exit normally " << r.error;
  if (r.exitStatus != 0) return ::testing::AssertionFailure() << "exit status " << r.exitStatus;
  if (!r.out.empty()) return ::testing::AssertionFailure() << "stdout: " << r.out;
  if (!r.err.empty()) return ::testing::AssertionFailure() << "stderr: " << r.err;
  return ::testing::AssertionSuccess();
}

}  // namespace pelvaro::support
