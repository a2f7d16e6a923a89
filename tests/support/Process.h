// Programs run as processes of their own: the command line, the environment,
// the working directory and a time limit in; the console output, the exit
// status or the signal, and whether the run hung and was killed out. Runs
// may go at once from several threads: each captures its output in files of
// its own.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelvaro::support {

// The batch program and its companion of the test build, with the test hooks (tests/hooks).
inline constexpr const char* kBatchProgram = PELVARO_BIN_DIR "/pelvaro-hooked";
inline constexpr const char* kAdminProgram = PELVARO_BIN_DIR "/pelvaro-admin-hooked";

// A run still going after this long is killed and reported as hung.
inline constexpr std::chrono::milliseconds kDefaultTimeLimit = std::chrono::seconds(120);

struct Command {
  // argv[0] is a path, or a name looked up in the PATH the process gets.
  std::vector<std::string> argv;
  // "NAME=value" entries; with inheritEnv they replace or add to this
  // process's environment, without it they are the whole environment.
  std::vector<std::string> env;
  bool inheritEnv = false;
  // Names taken out of the inherited environment.
  std::vector<std::string> unsetEnv;
  std::string workDir;  // empty: this process's
  std::string stdinPath = "/dev/null";
  std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
};

struct ProcessResult {
  bool started = false;
  std::string error;    // why it did not start, or how waiting for it failed
  bool exited = false;  // ended through exit
  int exitStatus = -1;  // when it exited
  bool signalled = false;
  int signal = 0;        // when signalled
  bool hung = false;     // still running at the time limit and killed
  long maxRssKb = 0;     // the most memory the process held resident, KB (when it ended)
  std::string out, err;  // the console
};

// Starts the command (in a process group of its own, so that a run killed at
// the time limit takes what it started along) and waits for it.
ProcessResult RunProcess(const Command& command);

// A program of the build or of the system, run with this process's
// environment (plus `env`) in `workDir`.
ProcessResult RunTool(std::vector<std::string> argv, const std::string& workDir = "",
                      std::vector<std::string> env = {}, std::vector<std::string> unsetEnv = {});

// The path of a program found in the folders of `path` (a PATH value); empty
// when there is none.
std::string FindProgram(const std::string& name, const std::string& path);

// The run ended normally with exit status 0 and left the console silent.
::testing::AssertionResult CleanExit(const ProcessResult& r);

}  // namespace pelvaro::support
