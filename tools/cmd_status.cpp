// pelvaro-admin status and log: the message log read back as the batch
// program writes it, from the working directory a scheduler uses.
//
// status shows the entries since the latest run stamp (or --since) and
// answers with its exit status: 0 none, 1 failures logged (or the stamp could
// not be read), 2 the stamp is older than --max-age hours (or missing).
// log shows every entry.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "db/Dbstd.h"
#include "db/Runtime.h"
#include "tools/Admin.h"
#include "tools/LogReader.h"
#include "tools/Records.h"
#include "tools/Site.h"
#include "tools/TextEdges.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/Env.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {

// The log as the program names it, its ".old" (moved aside after 3001
// entries of one run) and logrotate's first rotated file.
const char* const kLogFiles[] = {".old", "Msg/Pelvaro.Txt.1", "Msg/Pelvaro.Txt"};

struct LogArgs {
  std::string workdir;
  std::vector<std::string> stderrFiles;
  std::string since;
  double maxAge = -1;
};

// Every entry of the log files and the captured stderr files, oldest first
// (entries of one second keep their file order).
bool ReadAll(const LogArgs& a, std::vector<admin::LogRecord>* out, std::string* summary,
             std::string* error) {
  for (const char* f : kLogFiles) {
    const std::size_t before = out->size();
    if (!admin::ReadLogFile(f, out, error)) return false;
    if (out->size() > before || std::string(f) == "Msg/Pelvaro.Txt")
      *summary += std::string(summary->empty() ? "" : ", ") + f + " (" +
                  std::to_string(out->size() - before) + " entries)";
  }
  for (const std::string& f : a.stderrFiles) {
    const std::size_t before = out->size();
    std::string err;
    if (!admin::ReadLogFile(f, out, &err)) {
      *error = err;
      return false;
    }
    *summary += ", " + f + " (" + std::to_string(out->size() - before) + " entries)";
  }
  // Unreadable bytes keep their place after the entry before them.
  std::string last;
  for (auto& r : *out) {
    if (r.readable)
      last = r.when;
    else
      r.when = last;
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const admin::LogRecord& x, const admin::LogRecord& y) { return x.when < y.when; });
  return true;
}

std::string Cwd() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "?";
}

int RunLog(const LogArgs& a) {
  std::string error, summary;
  if (!admin::EnterWorkdir(a.workdir, &error)) return admin::Fail("log", error);
  std::vector<admin::LogRecord> records;
  if (!ReadAll(a, &records, &summary, &error)) return admin::Fail("log", error);
  std::printf("working directory %s; %s\n", Cwd().c_str(), summary.c_str());
  for (const auto& r : records) std::printf("%s\n", admin::FormatRecord(r).c_str());
  if (records.empty()) std::printf("no entries\n");
  return 0;
}

// The stamp of the parameter row of kind 4 valid today, read as the program
// connects. 0 and the stamp (empty when never stamped), else the status.
int ReadStamp(std::string* when, std::string* user, std::string* error) {
  const admin::Credentials c = admin::ReadCredentials();
  if (admin::ConnectAs(c, error) != 0) return -1;
  db::Kvn591Nzp nzp{};
  nzp.NzpAkz = 4;
  const int status = db::Nzp_PKeyAdt(&nzp);
  rt::Disconnect();
  if (status != 0) {
    *error = status == rt::kNoData ? "no parameter row of kind 4 valid today"
                            : "reading the parameter row failed with status " + std::to_string(status);
    return status;
  }
  *when = std::string(pelvaro::TextOf(nzp.NzpAdt));
  *user = std::string(pelvaro::TextOf(nzp.NzpAus));
  return 0;
}

int RunStatus(const LogArgs& a) {
  std::string error, summary;
  if (!admin::EnterWorkdir(a.workdir, &error)) return admin::Fail("status", error);
  std::vector<admin::LogRecord> records;
  if (!ReadAll(a, &records, &summary, &error)) return admin::Fail("status", error);
  std::printf("working directory %s; %s\n", Cwd().c_str(), summary.c_str());

  char nowText[15];
  pelvaro::TimestampText(pelvaro::CurrentEnv()->Now(), nowText);
  const std::string now = nowText;

  // The stamp: needed for the window without --since and for --max-age.
  std::string stamp, user;
  bool stampRead = false;
  bool stampFailure = false;
  if (a.since.empty() || a.maxAge >= 0) {
    std::string why;
    if (ReadStamp(&stamp, &user, &why) == 0) {
      stampRead = true;
      if (stamp.empty())
        std::printf("latest stamp: none (the parameter row was never stamped)\n");
      else
        std::printf("latest stamp: %s by %s\n", admin::IsoTime(stamp).c_str(),
                    admin::Escaped(user).c_str());
    } else {
      stampFailure = true;
      std::printf("latest stamp: cannot be read (%s)\n", why.c_str());
    }
  }

  // Entries of the window: strictly after the stamp, or from --since on.
  std::string from = a.since.empty() ? stamp : admin::ParseTime(a.since);
  const bool inclusive = !a.since.empty();
  std::vector<const admin::LogRecord*> shown;
  for (const auto& r : records) {
    if (!r.readable || from.empty() || (inclusive ? r.when >= from : r.when > from))
      shown.push_back(&r);
  }
  const std::string window = from.empty() ? "in the whole log" : "since " + admin::IsoTime(from);
  int failures = 0;
  for (const auto* r : shown) failures += admin::IsFailure(*r) ? 1 : 0;
  std::printf("entries %s: %zu, failures: %d\n", window.c_str(), shown.size(), failures);
  for (const auto* r : shown) std::printf("%s\n", admin::FormatRecord(*r).c_str());

  if (a.maxAge >= 0) {
    bool old = !stampRead || stamp.empty();
    if (!old) {
      const double hours = pelvaro::TimeDiffSec(now.c_str(), stamp.c_str()) / 3600.0;
      old = hours > a.maxAge;
      if (old) std::printf("the stamp is %.1f hours old, more than %g\n", hours, a.maxAge);
    }
    if (old) {
      std::printf("status: STALE - no run has stamped within %g hours\n", a.maxAge);
      return 2;
    }
  }
  if (failures > 0 || stampFailure) {
    std::printf("status: FAILED - %d failure%s logged%s\n", failures, failures == 1 ? "" : "s",
                stampFailure ? ", the stamp could not be read" : "");
    return 1;
  }
  std::printf("status: ok\n");
  return 0;
}

void CommonOptions(CLI::App& cmd, LogArgs& a) {
  cmd.add_option("--workdir", a.workdir,
                 "the batch program's working directory (default: the current one)");
  cmd.add_option("--stderr", a.stderrFiles,
                 "also read entries from FILE: the batch program's captured stderr, where it "
                 "writes its entries when the log cannot be written (repeatable)")
      ->type_name("FILE");
}

admin::Runner SetupStatus(CLI::App& cmd) {
  auto a = std::make_shared<LogArgs>();
  CommonOptions(cmd, *a);
  cmd.add_option("--since", a->since,
                 "show the entries from TIME on instead of those after the latest stamp "
                 "(yyyy-mm-dd[ HH:MM[:SS]], yyyymmdd[HHMMSS])")
      ->type_name("TIME")
      ->check([](const std::string& v) {
        return admin::ParseTime(v).empty() ? "not a time: " + v : std::string();
      });
  cmd.add_option("--max-age", a->maxAge,
                 "exit 2 when the latest stamp is older than HOURS (or missing)")
      ->type_name("HOURS")
      ->check(CLI::NonNegativeNumber);
  cmd.footer("Reads Msg/Pelvaro.Txt, .old and Msg/Pelvaro.Txt.1 in the working directory, and "
             "the parameter row of kind 4 through the configuration file seen from there.\n"
             "Exit status: 0 no failure logged, 1 failures logged (or the stamp unreadable), "
             "2 stamp older than --max-age; 2 also for wrong usage.\n"
             "An insert refused because the record exists already (code -1 of Nza_PKeyIns) is "
             "shown but counts as no failure.");
  return [a]() { return RunStatus(*a); };
}

admin::Runner SetupLog(CLI::App& cmd) {
  auto a = std::make_shared<LogArgs>();
  CommonOptions(cmd, *a);
  return [a]() { return RunLog(*a); };
}

}  // namespace

ADMIN_COMMAND(status, "status",
              "for monitoring: the log entries since the latest run stamp, exit 0 none, 1 "
              "failures, 2 stamp too old",
              SetupStatus);
ADMIN_COMMAND(log, "log", "prints the whole message log readably, one line per entry", SetupLog);

}  // namespace pelvaro::admin
