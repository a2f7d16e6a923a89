// A site as the programs find it: the configuration file ROOT/files/korvane.ini,
// the working directory four levels below ROOT (ROOT/site/bin/batch/run) with
// its log folder Msg, and the database named from the working directory
// (../../../../NAME for a file in ROOT). The configuration file's entries,
// the libpq service file that names a PostgreSQL database in few characters,
// and the batch program run in the working directory with a stopped clock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Process.h"

namespace pelvaro::support {

class SiteLayout {
 public:
  // From the working directory up to ROOT.
  static constexpr const char* kUp = "../../../../";

  SiteLayout() = default;
  explicit SiteLayout(std::string root) : root_(std::move(root)) {}

  // Makes ROOT/files and the working directory with its Msg folder.
  void Create() const;

  const std::string& root() const { return root_; }
  std::string ConfigPath() const { return root_ + "/files/korvane.ini"; }
  std::string WorkDir() const { return root_ + "/site/bin/batch/run"; }
  std::string LogPath() const { return WorkDir() + "/Msg/Pelvaro.Txt"; }
  // The message log; empty when none was written.
  std::string Log() const;
  // A file in ROOT, and the same as the working directory names it.
  std::string InRoot(std::string_view name) const { return root_ + "/" + std::string(name); }
  static std::string FromWorkDir(std::string_view name) { return kUp + std::string(name); }

 private:
  std::string root_;
};

// A configuration file as a site keeps it: entries of two lines, CR LF line
// ends, values enciphered.
std::string ConfigText(const std::string& login, const std::string& pass, const std::string& net);
void WriteConfig(const std::string& path, const std::string& net,
                 const std::string& login = "pelvaro", const std::string& pass = "geheim");

// A section of a libpq service file: the options of `conninfo`, the database
// name with `dbnameSuffix` appended.
std::string PgService(const std::string& name, const std::string& conninfo,
                      std::string_view dbnameSuffix = "");

// How the batch program is run in a working directory: its clock stopped,
// the time zone UTC, a fixed PATH, nothing more of this process's
// environment but `env`.
struct BatchOptions {
  std::string clock;  // yyyymmddHHMMSS, with or without separators
  std::vector<std::string> env;
  std::chrono::milliseconds timeLimit = kDefaultTimeLimit;
  // A command the program runs under (a change of user); the stopped clock
  // is then handed on by env(1).
  std::vector<std::string> prefix;
};

ProcessResult RunBatch(const std::string& workDir, const std::vector<std::string>& args,
                       const BatchOptions& options);

}  // namespace pelvaro::support
