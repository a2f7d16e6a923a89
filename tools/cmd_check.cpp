// pelvaro-admin check [--workdir DIR]: a preflight from the working directory
// a scheduler will use. One line per check, "ok" or "FAIL" with what to do;
// exit status 0 only when every check passes. Reads only.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "db/Dbstd.h"
#include "db/Runtime.h"
#include "db/Schema.h"
#include "tools/Admin.h"
#include "tools/LogReader.h"
#include "tools/Records.h"
#include "tools/Site.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {

// Filled from --workdir by the command-line parser; stays empty when the option is not given.
struct CheckArgs {
  std::string workdir;
};

// The loops run n from 0 through this value inclusive, so eight days are checked and listed in
// days, index 0 being today.
constexpr int kCalendarDays = 7;  // today and the next seven days

// Prints one aligned line per check and counts failures and skips; Run's exit status needs both
// counts to be zero, so a skipped check also makes it 1.
class Report {
 public:
  void Ok(const std::string& what, const std::string& detail) {
    std::printf("ok    %-22s %s\n", what.c_str(), detail.c_str());
  }
  void Fail(const std::string& what, const std::string& detail, const std::string& fix) {
    ++failed_;
    std::printf("FAIL  %-22s %s\n      fix: %s\n", what.c_str(), detail.c_str(), fix.c_str());
  }
  void Skip(const std::string& what, const std::string& because) {
    ++skipped_;
    std::printf("--    %-22s not checked: %s\n", what.c_str(), because.c_str());
  }
  int failed() const { return failed_; }
  int skipped() const { return skipped_; }

 private:
  int failed_ = 0;
  int skipped_ = 0;
};

// Rejects control bytes below 0x20 and DEL, so a value that deciphers to garbage usually fails;
// bytes from 0x80 up and the empty string pass.
bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Falls back to "?" when getcwd fails, for example on a path longer than the 4096-byte buffer, so
// report lines still print.
std::string Cwd() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "?";
}

// Whether a table answers a read; its status otherwise.
int TableStatus(const std::string& table) {
  // count(*) without GROUP BY yields one row even though 1=0 matches nothing, so the query reads
  // no data yet still reports a missing or unreadable table through its status.
  const std::string text = "select count(*)  into :b0  from " + table + " where 1=0";
  const rt::Statement st{"Check_Table", text.c_str()};
  std::int32_t n = 0;
  const rt::HostVar out[] = {rt::Int32(&n)};
  return rt::SelectOne(st, {}, out);
}

// Whether the message index by which the message cursors read their windows
// in order exists (SQLite or PostgreSQL; a database reached through ODBC is
// the site's own and not asked). Without it a run is correct, only slower.
int HasMessageIndex(bool pg, bool* has) {
  // Only one of the two catalogs is asked, chosen by pg; SQLite keeps index names in
  // sqlite_schema, PostgreSQL in pg_indexes.
  const char* text =
      pg ? "select count(*)  into :b0  from pg_indexes where tablename='kvn560mel' and "
           "indexname='kvn560mel_stamp'"
         : "select count(*)  into :b0  from sqlite_schema where type='index' and "
           "name='Kvn560Mel_Stamp'";
  const rt::Statement st{"Check_Index", text};
  std::int32_t n = 0;
  const rt::HostVar out[] = {rt::Int32(&n)};
  // n stays 0 when the select fails, so *has is false then; the caller looks at has only when the
  // status is 0.
  const int status = rt::SelectOne(st, {}, out);
  *has = n > 0;
  return status;
}

// True when the workplace has a shift on one of the days: the same shift
// model lookup as the evaluation (its own assignment, else its group's).
int HasShift(const std::string& apl, const std::string& group,
             const std::vector<std::string>& days, bool* has) {
  std::int32_t own = 0;
  // A nonzero own count selects the workplace's own assignment (kind 2, keyed by apl); otherwise
  // the group's (kind 1, keyed by group).
  int status = db::Aem_Count(apl.c_str(), &own);
  if (status != 0) return status;
  db::AemDayRow row{};
  row.AemKng = own > 0 ? 2 : 1;
  pelvaro::CopyText(row.AemApg, own > 0 ? apl : group);
  *has = false;
  // Stops at the first day with a row; rt::kNoData moves on to the next day, and any other status
  // is returned at once with *has still false.
  for (const std::string& day : days) {
    pelvaro::CopyText(row.KalDtm, day);
    status = db::Aem_Apg_Open(&row);
    if (status == 0) {
      db::AemDayRow read = row;
      status = db::Aem_Apg_Read(&read);
    }
    // Close runs after every open, whether the open or the read succeeded or not.
    db::Aem_Apg_Close();
    if (status == 0) {
      *has = true;
      return 0;
    }
    if (status != rt::kNoData) return status;
  }
  // Reached when every day gave rt::kNoData: status 0 with *has false, which the caller counts as
  // a workplace without shifts.
  return 0;
}

// Reports each check in a fixed order; each later check runs only when the ones it needs passed
// (entries need the file, the connect needs entries, table reads need the connection) and is
// reported as skipped otherwise.
int Run(const CheckArgs& a) {
  Report rep;
  std::string error;
  // The only check that ends the run early: the later checks use relative paths such as Msg, so
  // they need the working directory entered.
  if (!admin::EnterWorkdir(a.workdir, &error)) {
    rep.Fail("working directory", error,
             "give the folder the scheduler starts pelvaro in (WorkingDirectory= of the unit)");
    return 1;
  }
  rep.Ok("working directory", Cwd());

  // The configuration file.
  const std::string config = admin::ConfigPath();
  const std::string fixConfig = "pelvaro-admin config write --workdir " + Cwd() +
                                " --login USER --net DATABASE (password from $PELVARO_PASSWORD "
                                "or a prompt), or set KORVANE_INI";
  struct stat st;
  bool configOk = false;
  // stat tells a missing file from one that exists but cannot be read, so each gets its own fix.
  if (::stat(config.c_str(), &st) != 0) {
    rep.Fail("configuration file", "not found at " + config, fixConfig);
  } else if (::access(config.c_str(), R_OK) != 0) {
    rep.Fail("configuration file", config + " cannot be read by this user",
             "chmod or chown it for the user that runs pelvaro");
  } else {
    rep.Ok("configuration file", config);
    configOk = true;
  }

  admin::Credentials cred;
  bool entriesOk = false;
  if (configOk) {
    cred = admin::ReadCredentials();
    std::ifstream in(config, std::ios::binary);
    // The file is read again as raw text because the format checks below look at its lines, not at
    // the deciphered credentials.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string missing;
    if (cred.user.empty()) missing += " LOGIN";
    if (cred.net.empty()) missing += " NET8";
    // A file with no ';' at all is also treated as NAME=value, since every enciphered entry line
    // holds two semicolons.
    const bool keyValue = text.find("LOGIN=") != std::string::npos ||
                          text.find("NET8=") != std::string::npos ||
                          text.find(';') == std::string::npos;
    // Stored values are five-digit groups, twenty digits per four characters.
    std::string clearValues;
    {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        // Drops a trailing carriage return so a file with CRLF line endings does not fail the
        // digit and length test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto a = line.find(';');
        const auto b = a == std::string::npos ? a : line.find(';', a + 1);
        // Lines with fewer than two semicolons are skipped; ";DB;comment" has two, gives the name
        // DB and is ignored because only LOGIN, PASS and NET8 are tested.
        if (b == std::string::npos) continue;
        const std::string name = line.substr(a + 1, b - a - 1);
        const std::string value = line.substr(b + 1);
        // A value passes when it is all digits and its length is a multiple of 20; "secret" fails,
        // and an empty value passes because it has no non-digit and length 0.
        if ((name == "LOGIN" || name == "PASS" || name == "NET8") &&
            (value.find_first_not_of("0123456789") != std::string::npos || value.size() % 20 != 0))
          clearValues += " " + name;
      }
    }
    // Only the first matching problem is reported, in this order: format, clear values, missing
    // values, undecipherable values.
    if (keyValue) {
      rep.Fail("configuration entries",
               "the file holds NAME=value lines; entries are two lines, ';DB;comment' and "
               "'number;NAME;enciphered value'",
               fixConfig);
    } else if (!clearValues.empty()) {
      rep.Fail("configuration entries",
               "not enciphered (values are groups of five digits):" + clearValues, fixConfig);
    } else if (!missing.empty()) {
      rep.Fail("configuration entries", "no value for" + missing, fixConfig);
    } else if (!Printable(cred.user) || !Printable(cred.net) || !Printable(cred.password)) {
      rep.Fail("configuration entries",
               "a value does not decipher to text (written in clear, or with another key?)",
               fixConfig);
    } else {
      rep.Ok("configuration entries",
             "LOGIN " + cred.user + ", NET8 " + cred.net +
                 (cred.password.empty() ? ", PASS empty" : ", PASS set"));
      entriesOk = true;
    }
  } else {
    rep.Skip("configuration entries", "no configuration file");
  }

  // The log folder: entries go to Msg/Pelvaro.Txt in the working directory.
  if (::stat("Msg", &st) == 0 && !S_ISDIR(st.st_mode)) {
    rep.Fail("log folder", Cwd() + "/Msg is not a folder", "move it away; the log goes to Msg/Pelvaro.Txt");
  } else if (::stat("Msg", &st) == 0) {
    if (::access("Msg", W_OK | X_OK) != 0)
      rep.Fail("log folder", Cwd() + "/Msg is not writable by this user",
               "chown or chmod it for the user that runs pelvaro");
    else if (::access("Msg/Pelvaro.Txt", F_OK) == 0 && ::access("Msg/Pelvaro.Txt", W_OK) != 0)
      rep.Fail("log folder", Cwd() + "/Msg/Pelvaro.Txt is not writable by this user",
               "chown or chmod it for the user that runs pelvaro");
    else
      rep.Ok("log folder", Cwd() + "/Msg");
  } else if (::access(".", W_OK | X_OK) == 0) {
    rep.Ok("log folder", Cwd() + "/Msg missing; the program creates it at its first entry");
  } else {
    rep.Fail("log folder", Cwd() + "/Msg missing and the working directory is not writable",
             "mkdir " + Cwd() + "/Msg, owned by the user that runs pelvaro");
  }

  // The database.
  bool connected = false;
  if (entriesOk) {
    std::string why;
    const int status = admin::ConnectAs(cred, &why);
    if (status != 0) {
      // The fix text is what admin::Meaning gives for the connect status, so the maintainer sees
      // the status explained next to the driver's reason.
      std::string meaning = admin::Meaning("Fehlerhafter Connect", std::to_string(status));
      rep.Fail("database connects", why, meaning);
    } else {
      rep.Ok("database connects", cred.net);
      connected = true;
    }
  } else {
    rep.Skip("database connects", "no usable configuration entries");
  }
  // The password is overwritten as soon as the connect attempt is done; nothing after this point
  // needs it, while cred.net is still used below.
  std::fill(cred.password.begin(), cred.password.end(), '\0');

  bool tablesOk = false;
  if (connected) {
    std::string missing, failed;
    for (const char* t : rt::kTableNames) {
      const int status = TableStatus(t);
      // A table is listed under missing only for rt::kNoSuchTable; any other nonzero status goes
      // to failed, and missing tables are reported first.
      if (status == rt::kNoSuchTable)
        missing += std::string(missing.empty() ? "" : ", ") + t;
      else if (status != 0)
        failed += std::string(failed.empty() ? "" : ", ") + t + " (status " + std::to_string(status) + ")";
    }
    if (!missing.empty())
      rep.Fail("tables", "missing: " + missing,
               "create the tables with 'pelvaro-admin init-db " + cred.net + "'");
    else if (!failed.empty())
      rep.Fail("tables", "cannot be read: " + failed, "grant the login SELECT on them");
    else {
      rep.Ok("tables", "all 12 present");
      tablesOk = true;
    }
  } else {
    rep.Skip("tables", "no database connection");
  }

  // rfind with position 0 is a prefix test: pg is true for a net starting "pg:", indexed is false
  // only for one starting "odbc:".
  const bool pg = cred.net.rfind("pg:", 0) == 0;
  const bool indexed = cred.net.rfind("odbc:", 0) != 0;
  const std::string today = admin::LocalDay(0);
  std::vector<std::string> days;
  for (int n = 0; n <= kCalendarDays; ++n) days.push_back(admin::LocalDay(n));
  if (tablesOk) {
    // The works calendar: every day from today to a week ahead.
    std::string gaps;
    int status = 0;
    // The loop ends early on a negative status; rt::kNoData only notes the gap and goes on, so
    // every missing day in the eight is listed.
    for (int n = 0; n <= kCalendarDays && status >= 0; ++n) {
      db::Kvn133Bak bak{};
      pelvaro::CopyText(bak.BakDtm, today);
      bak.BakDays = n;
      status = db::Bak_DayAdd(&bak);
      // The gap is named by the local day n days ahead (days[n]), not by a date read from the
      // calendar.
      if (status == rt::kNoData) gaps += (gaps.empty() ? "" : ", ") + admin::IsoDay(days[n]);
    }
    if (status < 0)
      rep.Fail("works calendar", "reading KvSystem.Kvn133Bak failed with status " + std::to_string(status),
               "see the meaning of the status in the README's code table");
    else if (!gaps.empty())
      rep.Fail("works calendar", "no day in KvSystem.Kvn133Bak for " + gaps,
               "add every day to Kvn133Bak, and its day type per calendar to Kvn133Kal, well "
               "ahead (a run whose span leaves the calendar logs 'Kein Folgetag im "
               "Betriebskalender')");
    else
      rep.Ok("works calendar", "holds " + admin::IsoDay(days.front()) + " to " + admin::IsoDay(days.back()));

    // The parameter row the run stamps.
    db::Kvn591Nzp nzp{};
    // Asks for the row of kind 4 through its key read; Nzp_PKeyRead decides which row is valid
    // today, and rt::kTooManyRows signals overlapping periods.
    nzp.NzpAkz = 4;
    status = db::Nzp_PKeyRead(&nzp);
    if (status == 0)
      rep.Ok("parameter row", std::string("kind 4 valid ") + admin::IsoDay(pelvaro::TextOf(nzp.NzpGvn).data()) +
                                  " to " + admin::IsoDay(pelvaro::TextOf(nzp.NzpGbi).data()));
    else if (status == rt::kNoData)
      rep.Fail("parameter row", "no row of kind 4 valid today in Kvn591Nzp (the run logs 'Fehler "
                                "bei ReadKey Kvn591Nzp' 1403 and is not stamped)",
               "insert one whose NzpGvn lies before today and NzpGbi after it, at midnight: "
               "INSERT INTO Kvn591Nzp (NzpAkz,NzpGvn,NzpGbi) VALUES (4,'2020-01-01','2099-12-31')");
    else if (status == rt::kTooManyRows)
      rep.Fail("parameter row", "more than one row of kind 4 is valid today",
               "let the validity periods of kind 4 not overlap");
    else
      rep.Fail("parameter row", "reading Kvn591Nzp failed with status " + std::to_string(status),
               "see the meaning of the status in the README's code table");

    // Every workplace with a shift model in the days ahead.
    std::vector<std::string> workplaces, groups;
    // workplaces and groups come back as parallel vectors: groups[i] is the group of
    // workplaces[i], which HasShift needs.
    status = admin::ReadWorkplaces("", &workplaces, &groups);
    if (status != 0) {
      rep.Fail("shift models", "reading Kvn531Apl failed with status " + std::to_string(status),
               "see the meaning of the status in the README's code table");
    } else if (workplaces.empty()) {
      rep.Fail("shift models", "Kvn531Apl holds no workplace",
               "add the workplaces (AplApl number, AplApg group)");
    } else {
      std::string without;
      int count = 0;
      // The loop stops at the first read error, which then replaces the list of workplaces without
      // shifts in the report.
      for (std::size_t i = 0; i < workplaces.size() && status == 0; ++i) {
        bool has = false;
        status = HasShift(workplaces[i], groups[i], days, &has);
        if (status == 0 && !has) {
          // All workplaces without shifts are counted but only the first ten are named; with 13,
          // ten names are followed by ", ..." and the text reads "13 of N".
          if (++count <= 10)
            without += (without.empty() ? "" : ", ") + workplaces[i] + " (group " + groups[i] + ")";
        }
      }
      if (status != 0)
        rep.Fail("shift models", "reading the shift models failed with status " + std::to_string(status),
                 "see the meaning of the status in the README's code table");
      else if (count > 0)
        rep.Fail("shift models",
                 std::to_string(count) + " of " + std::to_string(workplaces.size()) +
                     " workplaces have no shift from " + admin::IsoDay(days.front()) + " to " +
                     admin::IsoDay(days.back()) + ": " + without + (count > 10 ? ", ..." : ""),
                 "assign a shift model in Kvn532Aem (AemApg = the group, AemKng 1; or the "
                 "workplace, AemKng 2) valid today, with its calendar's day types in Kvn133Kal "
                 "and shifts for them in Kvn533Emo");
      else
        rep.Ok("shift models", "every one of " + std::to_string(workplaces.size()) +
                                   " workplaces has shifts in the next days");
    }

    // Skipped for an "odbc:" database, whose indexes are not inspected.
    if (indexed) {
      bool has = false;
      status = HasMessageIndex(pg, &has);
      if (status != 0)
        rep.Fail("message index", "looking for Kvn560Mel_Stamp failed with status " +
                                      std::to_string(status),
                 "see the meaning of the status in the README's code table");
      else if (!has)
        rep.Fail("message index",
                 "Kvn560Mel_Stamp missing (a database of an earlier version): runs are "
                 "correct but read whole days of messages and sort them",
                 "with no run going, CREATE INDEX Kvn560Mel_Stamp as the README says "
                 "(Setting up a site, 3. Database)");
      else
        rep.Ok("message index", "Kvn560Mel_Stamp present");
    }
  } else {
    // The reason names the earlier step that blocked these checks: a failed connect, or tables
    // missing or unreadable.
    for (const char* what : {"works calendar", "parameter row", "shift models"})
      rep.Skip(what, connected ? "tables missing" : "no database connection");
    if (indexed) rep.Skip("message index", connected ? "tables missing" : "no database connection");
  }
  rt::Disconnect();
  // Skips count against success: with 0 failed and 1 skipped the summary reads "0 checks failed, 1
  // not checked" and the exit status is 1.
  if (rep.failed() == 0 && rep.skipped() == 0) {
    std::printf("all checks passed\n");
    return 0;
  }
  std::printf("%d check%s failed", rep.failed(), rep.failed() == 1 ? "" : "s");
  if (rep.skipped() > 0) std::printf(", %d not checked", rep.skipped());
  std::printf("\n");
  return 1;
}

admin::Runner Setup(CLI::App& cmd) {
  // The arguments live in a shared_ptr captured by the returned runner, so the parser's target
  // outlives Setup and holds the parsed value when the runner is called.
  auto a = std::make_shared<CheckArgs>();
  cmd.add_option("--workdir", a->workdir,
                 "the batch program's working directory, as the scheduler starts it (default: "
                 "the current one)");
  cmd.footer("Checks, in order: configuration file found, its entries decipher, log folder "
             "writable, database connects, tables present, works calendar holds today and the "
             "next 7 days, a parameter row of kind 4 valid today, every workplace with a shift "
             "model, the message index present (SQLite and PostgreSQL). Run it as the user the scheduler uses. Exit status 0 only when all pass.");
  // Run only executes when the runner is invoked, after parsing has written --workdir into a.
  return [a]() { return Run(*a); };
}

}  // namespace

// Setup supplies the option and footer for the check subcommand and the runner that performs Run.
ADMIN_COMMAND(check, "check", "preflight of a site from the working directory the scheduler uses",
              Setup);

}  // namespace pelvaro::admin
