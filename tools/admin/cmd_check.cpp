// pelvaro-admin check [--workdir DIR] [--user NAME] [--json]: a preflight of
// what a run needs, from the working directory a scheduler will use and for
// the user the runs run as. One line per finding: "ok", "WARN" (legal data
// that are likely wrong; exit status stays 0) or "FAIL" (a run will fail,
// write nothing, or read the data other than they were meant), each naming
// the file or the row and the fix. Exit status 0 only when nothing failed and
// everything could be checked. Changes nothing: the one write it tries is
// rolled back.
#include <CLI/CLI.hpp>
#ifndef _WIN32
#include <pwd.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/rt/Charset.h"
#include "db/Dbstd.h"
#include "db/rt/Runtime.h"
#include "db/rt/Door.h"
#include "tools/admin/Admin.h"
#include "tools/readers/LogReader.h"
#include "tools/report/Records.h"
#include "tools/admin/RunUser.h"
#include "tools/admin/Site.h"
#include "util/Env.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {

// Option values bound by Setup. An empty workdir means the current directory, and an empty user is
// handed to FindRunUser as it is.
struct CheckArgs {
  std::string workdir;
  std::string user;
  bool json = false;
};

constexpr int kDaysAhead = 7;     // today and the next seven days
constexpr int kMaxRowLines = 20;  // lines of one check about single rows, then a count

// ---- The findings, printed as they come or as one JSON document ----

class Report {
 public:
  // Collects findings. In text mode each finding is printed and flushed at once; in JSON mode they
  // are kept until Finish builds one document. The counters decide the exit status: any failure or
  // skip makes it 1, and warnings never do.
  explicit Report(bool json) : json_(json) {}

  void Ok(const std::string& what, const std::string& detail) { Add({"ok", what, detail, ""}); }
  void Warn(const std::string& what, const std::string& detail, const std::string& fix) {
    ++warned_;
    Add({"warn", what, detail, fix});
  }
  void Fail(const std::string& what, const std::string& detail, const std::string& fix) {
    ++failed_;
    Add({"fail", what, detail, fix});
  }
  // A skip counts against passing just as a failure does, since something could not be checked.
  void Skip(const std::string& what, const std::string& because) {
    ++skipped_;
    Add({"skipped", what, because, ""});
  }
  int failed() const { return failed_; }

  // The closing line (or the JSON document); the exit status.
  int Finish(const std::string& workdir, const std::string& user) {
    // Passing needs no failure and no skip. For example, 0 failed and 2 skipped gives exit status
    // 1 and the line "0 checks failed, 2 not checked".
    const bool passed = failed_ == 0 && skipped_ == 0;
    if (json_) {
      std::string out =
          "{\"workdir\":" + Json(workdir) + ",\"user\":" + Json(user) + ",\"checks\":[";
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        // Each item begins on its own line, with a comma before all but the first. The fix key is
        // left out when it is empty, so ok and skipped items never carry one.
        out += std::string(i ? "," : "") + "\n{\"check\":" + Json(it.check) +
               ",\"result\":" + Json(it.result) + ",\"detail\":" + Json(it.detail);
        if (!it.fix.empty()) out += ",\"fix\":" + Json(it.fix);
        out += "}";
      }
      out += "\n],\"failed\":" + std::to_string(failed_) +
             ",\"warnings\":" + std::to_string(warned_) +
             ",\"not_checked\":" + std::to_string(skipped_) +
             ",\"passed\":" + (passed ? "true" : "false") + "}\n";
      std::fputs(out.c_str(), stdout);
      return passed ? 0 : 1;
    }
    // For example, warned_ 1 gives ", 1 warning", 3 gives ", 3 warnings", and 0 gives nothing.
    const std::string warnings =
        warned_ ? ", " + std::to_string(warned_) + " warning" + (warned_ == 1 ? "" : "s") : "";
    if (passed) {
      std::printf("all checks passed%s\n", warnings.c_str());
      return 0;
    }
    std::printf("%d check%s failed%s", failed_, failed_ == 1 ? "" : "s", warnings.c_str());
    if (skipped_ > 0) std::printf(", %d not checked", skipped_);
    std::printf("\n");
    return 1;
  }

 private:
  // result is one of ok, warn, fail or skipped; it serves as the JSON result value and picks the
  // text mark.
  struct Item {
    std::string result, check, detail, fix;
  };

  void Add(Item item) {
    if (json_) {
      items_.push_back(std::move(item));
      return;
    }
    // Marks are four characters wide so the check names line up in one column; skipped items get
    // "--".
    const char* mark = item.result == "ok"     ? "ok  "
                       : item.result == "warn" ? "WARN"
                       : item.result == "fail" ? "FAIL"
                                               : "--  ";
    if (item.result == "skipped")
      std::printf("%s  %-22s not checked: %s\n", mark, item.check.c_str(), item.detail.c_str());
    else
      std::printf("%s  %-22s %s\n", mark, item.check.c_str(), item.detail.c_str());
    if (!item.fix.empty()) std::printf("      fix: %s\n", item.fix.c_str());
    // Flushed after each line, so findings appear while slower checks run, also when stdout is a
    // pipe or a file.
    std::fflush(stdout);
  }

  // A JSON string of UTF-8 text; a byte that is no part of valid UTF-8
  // becomes U+FFFD, so the document always parses.
  static std::string Json(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
        ++i;
      } else if (c < 0x80) {
        out += static_cast<char>(c);
        ++i;
      } else {
        // s.substr(i) starts at the lead byte, so Utf8Length always sees at least one byte.
        const std::size_t n = Utf8Length(s.substr(i));
        if (n == 0) {
          // Only one byte is replaced and the scan resumes at the next one; a broken sequence
          // therefore gives one replacement per byte, because each stray continuation byte also
          // yields length 0.
          out += "\xEF\xBF\xBD";
          ++i;
        } else {
          out.append(s.substr(i, n));
          i += n;
        }
      }
    }
    return out + "\"";
  }

  // The length of the valid UTF-8 character at the start, 0 when none.
  static std::size_t Utf8Length(std::string_view s) {
    // Called only with a non-empty s whose first byte is 0x80 or above.
    const unsigned char c = static_cast<unsigned char>(s[0]);
    // F0 to F4 lead four bytes, E0 and up three, C2 to DF two. Continuation bytes 80 to BF and the
    // overlong leads C0 and C1 give 0.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // F5 to FF would otherwise count as three-byte leads through the test above.
    if (c >= 0xF5) n = 0;
    if (n == 0 || s.size() < n) return 0;
    // Every following byte must have the form 10xxxxxx.
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return 0;
    // The second byte's range rejects overlong forms after E0 and F0, UTF-16 surrogates after ED,
    // and code points above U+10FFFF after F4; for example, ED A0 80 gives 0.
    const unsigned char d = static_cast<unsigned char>(s[1]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
        (c == 0xF4 && d > 0x8F))
      return 0;
    return n;
  }

  bool json_;
  std::vector<Item> items_;
  int failed_ = 0, warned_ = 0, skipped_ = 0;
};

// Lines about single rows of one check: the first kMaxRowLines, then how many
// more there were.
class RowLines {
 public:
  // Wraps a Report for one check name. Every finding counts, but only the first kMaxRowLines are
  // printed. With 25 findings, 20 are printed and Close adds one failure, "5 more findings like
  // these".
  RowLines(Report& rep, std::string check) : rep_(rep), check_(std::move(check)) {}
  void Fail(const std::string& detail, const std::string& fix) {
    ++failed_;
    if (++lines_ <= kMaxRowLines) rep_.Fail(check_, detail, fix);
  }
  void Warn(const std::string& detail, const std::string& fix) {
    // Warnings count towards the line limit but not towards failed_.
    if (++lines_ <= kMaxRowLines) rep_.Warn(check_, detail, fix);
  }
  // The count of lines left out; true when any line was a failure.
  bool Close() {
    if (lines_ > kMaxRowLines)
      rep_.Fail(check_, std::to_string(lines_ - kMaxRowLines) + " more findings like these",
                "correct the rows above, then run check again");
    // To be called once, after the last finding; callers use the result, together with any(), to
    // decide whether an ok line follows.
    return failed_ > 0;
  }
  // True after any finding, warning or failure, whether printed or not.
  bool any() const { return lines_ > 0; }

 private:
  Report& rep_;
  std::string check_;
  int lines_ = 0, failed_ = 0;
};

// ---- Texts ----

std::string Cwd() {
  // A path longer than the buffer, or any other getcwd failure, shows as "?".
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "?";
}

// Used on deciphered configuration values: a control byte or DEL there marks a value that did not
// decipher to text. Bytes 0x80 and above pass.
bool Printable(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A text of the database (Windows-1252) as the console shows it: UTF-8, with
// control characters escaped.
std::string Shown(std::string_view text) {
  // AppendUtf8 converts from the database's single-byte charset first. Escaping afterwards works
  // byte by byte because no UTF-8 multibyte sequence holds a byte below 0x80; for example, byte
  // 0x01 shows as \x01.
  std::string utf8;
  rt::AppendUtf8(text, &utf8);
  std::string out;
  for (unsigned char c : utf8) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A value in an SQL statement of a fix.
std::string Quoted(std::string_view text) {
  // Doubles each single quote, as SQL requires inside a literal, so it's becomes 'it''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Days as yyyy-mm-dd, runs of consecutive ones as "from to to".
std::string DayList(const std::vector<std::string>& all, const std::vector<bool>& chosen) {
  // chosen runs parallel to all. With days d0 to d7 and d1, d2, d3 and d6 chosen, the text is "d1
  // to d3, d6", each day in ISO form.
  std::string out;
  for (std::size_t i = 0; i < all.size();) {
    if (!chosen[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < all.size() && chosen[j + 1]) ++j;
    out += (out.empty() ? "" : ", ") + IsoDay(all[i]) + (j > i ? " to " + IsoDay(all[j]) : "");
    i = j + 1;
  }
  return out;
}

// Minutes of the day in the stored form: an integer from 0 to 1440.
bool StoredMinutes(const std::string& text, int* minutes) {
  // At most four digits, so stoi cannot overflow, and 1440 is allowed as the end of the day.
  // "0420" reads as 420; "7:00", "-5" and an empty text fail.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *minutes = std::stoi(text);
  return *minutes <= 1440;
}

// "7:00" or "07:00" as minutes, for a fix; -1 when the text is no time.
int MinutesOfTimeText(const std::string& text) {
  const auto colon = text.find(':');
  // The colon must be at index 1 or 2, with exactly two characters after it. "7:00" gives 420,
  // "07:30" 450 and "24:00" 1440, while "24:01" and "7:5" give -1.
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return -1;
  const std::string h = text.substr(0, colon), m = text.substr(colon + 1);
  if (h.find_first_not_of("0123456789") != std::string::npos ||
      m.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const int hh = std::stoi(h), mm = std::stoi(m);
  return hh <= 24 && mm < 60 && hh * 60 + mm <= 1440 ? hh * 60 + mm : -1;
}

// "1 shift", "2 shifts".
std::string Counted(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string ClockText(int minutes) {
  char buf[8];
  // Wraps at 24 hours, so 1440 shows as 00:00 and 450 as 07:30.
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60 % 24, minutes % 60);
  return buf;
}

// ---- Reads of the check's own ----

using Row = std::vector<std::string>;

// Every row of a select, each of its `columns` columns as text (at most 63
// characters; NULL reads as empty). A failed read is its status, never the
// end of the rows.
int ReadRows(const rt::Statement& st, std::span<const rt::HostVar> in, std::size_t columns,
             std::vector<Row>* rows) {
  // One 64-byte buffer per column, bound once as output host variables. Each fetch overwrites the
  // buffers, and each row is copied out as strings up to the first NUL.
  std::vector<std::array<char, 64>> buffers(columns);
  std::vector<rt::HostVar> out;
  out.reserve(columns);
  for (auto& b : buffers) out.push_back(rt::Text(b.data(), static_cast<int>(b.size())));
  rt::Cursor cursor;
  int status = rt::Open(cursor, st, in);
  if (status != rt::kOk) return status;
  // Fetch gives kOk for each row. kNoData ends the loop normally and is returned as kOk; any other
  // status is returned after the cursor is closed.
  while ((status = rt::Fetch(cursor, out)) == rt::kOk) {
    Row row;
    for (auto& b : buffers) row.emplace_back(b.data());
    rows->push_back(std::move(row));
  }
  rt::Close(cursor);
  return status == rt::kNoData ? rt::kOk : status;
}

// A one-row select of a count into *n; the statement's own text carries the into clause for :b0.
int Count(const rt::Statement& st, std::span<const rt::HostVar> in, std::int32_t* n) {
  const rt::HostVar out[] = {rt::Int32(n)};
  return rt::SelectOne(st, in, out);
}

// Whether a table answers a read; its status otherwise. The text is built
// per table: the statement cache knows statements by what they say.
int TableStatus(const std::string& table) {
  // where 1=0 reads no row, yet the statement still needs the table to exist; a missing table
  // gives kNoSuchTable, which the caller tells apart from other failures.
  const std::string text = "select count(*)  into :b0  from " + table + " where 1=0";
  std::int32_t n = 0;
  return Count({"Check_Table", text.c_str()}, {}, &n);
}

// Whether the message index by which the message cursors read their windows
// in order exists (SQLite or PostgreSQL; a database reached through ODBC is
// the site's own and not asked). Without it a run is correct, only slower.
int HasMessageIndex(bool pg, bool* has) {
  // PostgreSQL's catalog holds unquoted names folded to lower case, so the names are written in
  // lower case there and as created for SQLite's catalog.
  const char* text =
      pg ? "select count(*)  into :b0  from pg_indexes where tablename='kvn560mel' and "
           "indexname='kvn560mel_stamp'"
         : "select count(*)  into :b0  from sqlite_schema where type='index' and "
           "name='Kvn560Mel_Stamp'";
  std::int32_t n = 0;
  const int status = Count({"Check_Index", text}, {}, &n);
  *has = n > 0;
  return status;
}

std::string ReadFailed(const std::string& what, int status) {
  return "reading " + what + " failed with status " + std::to_string(status);
}
const char* const kSeeCodes = "see the meaning of the status in the README's code table";

// ---- Files ----

#ifdef _WIN32
constexpr bool kSqliteFiles = false;
#else
// Whether the SQLite file checks apply at all; the Windows build leaves them out.
constexpr bool kSqliteFiles = true;
#endif

#ifdef _WIN32
// On Windows the file's access list keeps the password from other users: no
// entry may let in Everyone, Users or Authenticated Users.
void CheckConfigFile(Report& rep, const RunUser& user, const std::string& config, bool* readable) {
  // fixWrite is the fix for a missing file. fixAccess, built below, removes inherited entries and
  // the grants of those three groups, and gives the runs' user full control.
  const std::string fixWrite = "pelvaro-admin config write --workdir " + Cwd() +
                               " --login USER --net DATABASE (password from %PELVARO_PASSWORD% "
                               "or a prompt), or set KORVANE_INI";
  struct stat st {};
  *readable = false;
  // A missing file ends the check here with *readable false, so the entries check is skipped.
  if (::stat(config.c_str(), &st) != 0) {
    rep.Fail("configuration file", "not found at " + config, fixWrite);
    return;
  }
  const std::string abs = AbsolutePath(config);
  const std::string fixAccess = "icacls \"" + abs +
                                "\" /inheritance:r /remove:g *S-1-1-0 *S-1-5-32-545 "
                                "*S-1-5-11 /grant:r \"" +
                                user.name + ":F\"";
  std::string who, error;
  // On Windows readability is judged for this process through access, not for the named user.
  if (::access(config.c_str(), R_OK) != 0) {
    rep.Fail("configuration file", config + " cannot be read by " + user.name, fixAccess);
  } else if (PrivateFileOpenToOthers(config, &who, &error)) {
    rep.Fail("configuration file",
             config + " can be read by " + who + " (" + Ownership(config) +
                 "): the cipher keeps the password out of sight, only the file's access list keeps "
                 "it from other users",
             fixAccess);
  } else if (!error.empty()) {
    // An access list that cannot be examined gives a skip, which still sets the exit status to 1.
    rep.Skip("configuration file", "who may read " + config + " was not checked: " + error);
  } else {
    rep.Ok("configuration file", config + " (" + Ownership(config) + ", no access for others)");
  }
  *readable = ::access(config.c_str(), R_OK) == 0;
}
#else
void CheckConfigFile(Report& rep, const RunUser& user, const std::string& config, bool* readable) {
  const std::string fixWrite = "pelvaro-admin config write --workdir " + Cwd() +
                               " --login USER --net DATABASE (password from $PELVARO_PASSWORD "
                               "or a prompt), or set KORVANE_INI";
  struct stat st {};
  *readable = false;
  if (::stat(config.c_str(), &st) != 0) {
    rep.Fail("configuration file", "not found at " + config, fixWrite);
    return;
  }
  const std::string abs = AbsolutePath(config);
  std::string why;
  bool ok = true;
  // MayAccess judges the runs' user, who can differ from this process, for example when root
  // checks with --user; why says what blocks that user.
  if (!MayAccess(user, config, R_OK, &why)) {
    rep.Fail("configuration file", config + " cannot be read by " + user.name + ": " + why,
             "chown " + user.name + " " + abs + " && chmod 600 " + abs);
    ok = false;
  } else {
    // 066 is the group and other read and write bits: modes 640 and 604 fail, while 600 and 400
    // pass.
    if ((st.st_mode & 066) != 0) {
      rep.Fail("configuration file",
               config + " can be read or written by others than its owner (" + Ownership(config) +
                   "): the cipher keeps the password out of sight, only the file's mode keeps "
                   "it from other users",
               "chmod 600 " + abs);
      ok = false;
    }
    // Mode and owner are judged separately, so both are reported when both are wrong, and ok stays
    // false after either.
    if (st.st_uid != user.uid) {
      rep.Fail("configuration file",
               config + " belongs to " + UserName(st.st_uid) + ", not to " + user.name +
                   ", the user the runs run as",
               "chown " + user.name + " " + abs +
                   (user.current ? "; or, when the runs run as " + UserName(st.st_uid) +
                                       ", check for that user: --user " + UserName(st.st_uid)
                                 : std::string()));
      ok = false;
    }
  }
  if (ok) rep.Ok("configuration file", config + " (" + Ownership(config) + ")");
  // The entries are read when this process can, whoever may.
  *readable = ::access(config.c_str(), R_OK) == 0;
}
#endif

void CheckLogFolder(Report& rep, const RunUser& user) {
#ifdef _WIN32
  const std::string msg = Cwd() + "\\Msg";
#else
  const std::string msg = Cwd() + "/Msg";
#endif
  struct stat st {};
  std::string why;
  const std::string fix = "chown " + user.name + " " + msg + " (and the log files in it)";
  // A non-folder named Msg fails. An existing folder needs write and search permission for the
  // runs' user, and each log file in it must be writable; a missing folder passes only when the
  // user may create it in the working directory.
  if (::stat("Msg", &st) == 0 && !S_ISDIR(st.st_mode)) {
    rep.Fail("log folder", msg + " is not a folder",
             "move it away; the log goes to Msg/Pelvaro.Txt");
  } else if (::stat("Msg", &st) == 0) {
    if (!MayAccess(user, "Msg", W_OK | X_OK, &why)) {
      rep.Fail("log folder", msg + " is not writable by " + user.name + ": " + why, fix);
      return;
    }
    // Log files that do not exist yet are not judged, and the first one the user cannot write ends
    // the check.
    for (const char* log : {"Msg/Pelvaro.Txt", "Msg/Pelvaro.Txt.old"}) {
      if (::access(log, F_OK) == 0 && !MayAccess(user, log, W_OK, &why)) {
        rep.Fail("log folder", Cwd() + "/" + log + " is not writable by " + user.name + ": " + why,
                 fix);
        return;
      }
    }
    rep.Ok("log folder", msg);
  } else if (MayAccess(user, ".", W_OK | X_OK, &why)) {
    rep.Ok("log folder", msg + " missing; the program creates it at its first entry");
  } else {
    rep.Fail("log folder",
             msg + " missing and the working directory is not writable by " + user.name,
             "mkdir " + msg + " && chown " + user.name + " " + msg);
  }
}

// A SQLite database: the file, its folder (where SQLite keeps its journal,
// the -wal and -shm files) and those files when they exist, each readable
// and writable by the runs' user.
bool CheckDatabaseFiles(Report& rep, const RunUser& user, const std::string& path) {
  struct stat st {};
  // A missing file is a skip that returns true, so the connect below still runs and says why the
  // file cannot be opened.
  if (::stat(path.c_str(), &st) != 0) {
    rep.Skip("database files", "no file " + path + " (see the connect below)");
    return true;
  }
  const std::string abs = AbsolutePath(path);
  // The part before the last slash; the max with 1 keeps "/" for a file at the root. "/db.sqlite"
  // gives "/" and "/srv/a/db" gives "/srv/a".
  const std::string folder = abs.substr(0, std::max<std::size_t>(abs.find_last_of('/'), 1));
  bool ok = true;
  std::string why;
  // fail reports whatever why holds, so each call follows the MayAccess call that filled it. All
  // the problems are reported, not only the first.
  auto fail = [&](const std::string& fix) {
    rep.Fail("database files", why, fix);
    ok = false;
  };
  if (!MayAccess(user, path, R_OK | W_OK, &why))
    fail("chown " + user.name + " " + abs + " && chmod u+rw " + abs +
         " (a run that cannot write it fails with -20008)");
  if (!MayAccess(user, folder, W_OK | X_OK, &why))
    fail("chown " + user.name + " " + folder + " && chmod u+rwx " + folder +
         " (SQLite creates its -wal and -shm files there)");
  // Only side files that exist are judged; absent ones are no finding.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string side = abs + suffix;
    if (::access(side.c_str(), F_OK) != 0) continue;
    if (!MayAccess(user, side, R_OK | W_OK, &why)) {
      std::string fix = "chown " + user.name + " " + side;
      fix += " && chmod u+rw " + side;
      fix += " (left behind by a run of another user or while the database was read-only)";
      fail(fix);
    }
  }
  if (ok)
    rep.Ok("database files",
           path + ", its folder and the files beside it writable by " + user.name);
  return ok;
}

// Whether this process may write a SQLite file and create files beside it.
bool ThisProcessMayWrite(const std::string& path) {
  const std::string abs = AbsolutePath(path);
  const std::string folder = abs.substr(0, std::max<std::size_t>(abs.find_last_of('/'), 1));
  if (::access(abs.c_str(), F_OK) != 0) return true;  // the connect says why it is missing
  // Uses the same folder rule as CheckDatabaseFiles, but asks for this process through access
  // rather than for the runs' user.
  return ::access(abs.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// ---- The database ----

// A write of each kind a run makes, in a transaction that is rolled back:
// the database, its files and the login's privileges allow writing.
void CheckWrites(Report& rep, const std::string& net, const RunUser& user) {
  // Each statement touches no row because of where 1=0, yet it still needs the table, the
  // privilege to write and a writable database, so a refusal shows up without any data changing.
  static const rt::Statement kWrites[] = {
      {"Check_WriteNza",
       "insert into Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm) select NzaSa ,NzaApl "
       ",NzaApk ,NzaApp ,NzaPnr ,NzaDtm  from Kvn590Nza where 1=0"},
      {"Check_DeleteNza", "delete  from Kvn590Nza  where 1=0"},
      {"Check_DeleteMrk", "delete  from Kvn563Mrk  where 1=0"},
      {"Check_UpdateNzp", "update KVN591Nzp  set NzpAus=NzpAus where 1=0"},
  };
  // kWhat[i] names kWrites[i] in the finding, so both arrays keep the same length and order.
  static const char* const kWhat[] = {"insert into Kvn590Nza", "delete from Kvn590Nza",
                                      "delete from Kvn563Mrk", "update of Kvn591Nzp"};
  // The savepoint opens the write transaction; if it fails, no statement runs and failed keeps its
  // first text.
  int status = rt::Savepoint("Check_Sp");
  std::string failed = "beginning a write transaction";
  // The loop stops at the first refusal, so failed names the statement that was refused.
  for (std::size_t i = 0; i < std::size(kWrites) && status == rt::kOk; ++i) {
    status = rt::Execute(kWrites[i]);
    if (status != rt::kOk) failed = kWhat[i];
  }
  // Called after success and failure alike, so the tried writes never stay in the database.
  rt::Rollback();
  if (status == rt::kOk) {
    rep.Ok("database writes", "inserts, deletes and updates of a run allowed (tried, rolled back)");
    return;
  }
  // pg is true for ODBC too, as for anything that is not a SQLite file; it only picks which
  // read-only status is expected.
  const bool pg = rt::KindOf(net) != rt::NetKind::kSqliteFile;
  std::string detail = failed + " refused, status " + std::to_string(status);
  std::string fix;
  // Statuses are matched in order, and any status the branches do not know points to the README's
  // code table.
  if (status == rt::kPrivilege) {
    detail += ": the login lacks a privilege";
    fix =
        "GRANT SELECT ON every table, INSERT and DELETE ON Kvn590Nza, DELETE ON Kvn563Mrk, "
        "UPDATE ON Kvn591Nzp TO the login of the configuration file";
  } else if (pg && status == rt::kOtherError - 25) {
    detail += ": the transaction is read-only";
    fix =
        "ALTER DATABASE <name> SET default_transaction_read_only = off (or the role's setting), "
        "or connect to the primary server, not a standby";
  } else if (!pg && status == rt::kOtherError - 8) {
    detail += ": the database is read-only for this connection";
    fix = "make the database file, its folder and its -wal and -shm files writable for " +
          user.name + " (see 'database files')";
  } else if (status == rt::kResourceBusy) {
    detail += ": another session held the database longer than 10 seconds";
    fix = "run check again when the run or session that holds it has ended";
  } else {
    fix = kSeeCodes;
  }
  rep.Fail("database writes", detail, fix);
}

void CheckCalendar(Report& rep, const std::vector<std::string>& days) {
  std::vector<bool> gaps(days.size(), false);
  int status = 0;
  // Each step asks Bak_DayAdd for the day n days after the same start, so a missing later day
  // shows as kNoData at its own index. The loop goes on while the status is not negative, and a
  // negative status fails the check.
  for (std::size_t n = 0; n < days.size() && status >= 0; ++n) {
    db::Kvn133Bak bak{};
    // Always copies days.front(): the start stays fixed while BakDays grows.
    pelvaro::CopyText(bak.BakDtm, days.front());
    bak.BakDays = static_cast<int>(n);
    status = db::Bak_DayAdd(&bak);
    if (status == rt::kNoData) gaps[n] = true;
  }
  if (status < 0)
    rep.Fail("works calendar", ReadFailed("KvSystem.Kvn133Bak", status), kSeeCodes);
  else if (std::find(gaps.begin(), gaps.end(), true) != gaps.end())
    rep.Fail("works calendar", "no day in KvSystem.Kvn133Bak for " + DayList(days, gaps),
             "add every day to Kvn133Bak, and its day type per calendar to Kvn133Kal, well "
             "ahead (a run whose span leaves the calendar logs 'Kein Folgetag im "
             "Betriebskalender')");
  else
    rep.Ok("works calendar", "holds " + IsoDay(days.front()) + " to " + IsoDay(days.back()));
}

// The parameter row of kind 4 that a run reads (valid when NzpGvn lies before
// the day and NzpGbi after it, both compared with midnight) and stamps (found
// again by both bounds as days, so only at midnight), for each of the days.
void CheckParameterRow(Report& rep, const std::vector<std::string>& days) {
  // Bounds come as 14-digit texts, yyyymmddHH24MISS, so plain string comparison orders them like
  // times. Rows are sorted by NzpGvn.
  static const rt::Statement kRows{
      "Check_Nzp",
      "select TO_CHAR(NzpGvn,'yyyymmddHH24MISS') ,TO_CHAR(NzpGbi,'yyyymmddHH24MISS')  from "
      "Kvn591Nzp where NzpAkz=4 order by NzpGvn"};
  std::vector<Row> rows;
  const int status = ReadRows(kRows, {}, 2, &rows);
  if (status != rt::kOk) {
    rep.Fail("parameter row", ReadFailed("Kvn591Nzp", status), kSeeCodes);
    return;
  }
  std::vector<bool> none(days.size(), false), several(days.size(), false);
  std::set<std::size_t> used;
  for (std::size_t d = 0; d < days.size(); ++d) {
    // The comparisons are strict: a row whose NzpGvn is the day's own midnight is not valid that
    // day, and neither is one whose NzpGbi is that midnight.
    const std::string midnight = days[d] + "000000";
    int valid = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Row& row = rows[r];
      // Bounds that are not 14 characters long, NULL among them since it reads as empty, never
      // make a row valid.
      if (row[0].size() == 14 && row[1].size() == 14 && row[0] < midnight && row[1] > midnight) {
        ++valid;
        used.insert(r);
      }
    }
    // none and several run parallel to days; used collects every row that is valid on at least one
    // of the days.
    none[d] = valid == 0;
    several[d] = valid > 1;
  }
  auto stamp = [](const std::string& t) { return t.empty() ? std::string("empty") : IsoTime(t); };
  bool ok = true;
  // A missing row today gets its own wording and fix, apart from gaps on later days.
  if (none.front()) {
    ok = false;
    rep.Fail("parameter row",
             "no row of kind 4 valid today in Kvn591Nzp (the run logs 'Fehler bei ReadKey "
             "Kvn591Nzp' 1403 and is not stamped)",
             "insert one whose NzpGvn lies before today and NzpGbi after it, at midnight: "
             "INSERT INTO Kvn591Nzp (NzpAkz,NzpGvn,NzpGbi) VALUES (4,'2020-01-01','2099-12-31')");
  } else if (std::find(none.begin(), none.end(), true) != none.end()) {
    ok = false;
    rep.Fail("parameter row",
             "no row of kind 4 valid on " + DayList(days, none) +
                 " in Kvn591Nzp: runs then log 'Fehler bei ReadKey Kvn591Nzp' 1403 and are not "
                 "stamped",
             "move NzpGbi of the row valid today further ahead, or insert the next row (NzpGvn "
             "the day before its first day, at midnight)");
  }
  if (std::find(several.begin(), several.end(), true) != several.end()) {
    ok = false;
    rep.Fail("parameter row", "more than one row of kind 4 is valid on " + DayList(days, several),
             "let the validity periods of kind 4 not overlap");
  }
  for (std::size_t r : used) {
    const Row& row = rows[r];
    // Only rows valid on some day are judged. substr(8) is the HHMISS part, and both bounds must
    // be 000000, midnight.
    if (row[0].substr(8) == "000000" && row[1].substr(8) == "000000") continue;
    ok = false;
    rep.Fail("parameter row",
             "Kvn591Nzp row NzpAkz=4 NzpGvn=" + stamp(row[0]) + " NzpGbi=" + stamp(row[1]) +
                 ": a bound holds a time of day, so a run reads the row but its stamp matches "
                 "no row and is never written",
             "set NzpGvn and NzpGbi to midnight (a day without a time)");
  }
  if (ok) {
    // ok implies a valid row today, so used is not empty here. Its first index is the row with the
    // earliest NzpGvn among them, and its days are shown only when that single row covers every
    // day.
    const Row& first = rows[*used.begin()];
    rep.Ok("parameter row", "kind 4 valid " + IsoDay(days.front()) + " to " + IsoDay(days.back()) +
                                (used.size() == 1 ? " (" + IsoDay(first[0].substr(0, 8)) + " to " +
                                                        IsoDay(first[1].substr(0, 8)) + ")"
                                                  : ""));
  }
}

// Which assignments a workplace's shifts come from, as the evaluation chooses
// them: its own (kind 2) when it has any at all, else its group's (kind 1).
struct ModelKey {
  // Orders by kind, then by the group or workplace text, so a map holds each key once and lists
  // group keys (kind 1) before workplace keys (kind 2).
  std::int32_t kind = 1;
  std::string apg;
  bool operator<(const ModelKey& o) const { return kind != o.kind ? kind < o.kind : apg < o.apg; }
};

// True when a valid assignment of the key gives a shift on one of the days.
int HasShift(const ModelKey& key, const std::vector<std::string>& days, bool* has) {
  db::AemDayRow row{};
  row.AemKng = key.kind;
  pelvaro::CopyText(row.AemApg, key.apg);
  *has = false;
  for (const std::string& day : days) {
    pelvaro::CopyText(row.KalDtm, day);
    // For each day the cursor is opened for the key and the day, and one row is read into a copy,
    // so row keeps its key fields for the next day. The cursor is closed whether or not opening
    // succeeded.
    int status = db::Aem_Apg_Open(&row);
    if (status == 0) {
      db::AemDayRow read = row;
      status = db::Aem_Apg_Read(&read);
    }
    db::Aem_Apg_Close();
    // The first day with a row ends the search. kNoData moves on to the next day, and any other
    // status is returned as the error.
    if (status == 0) {
      *has = true;
      return 0;
    }
    if (status != rt::kNoData) return status;
  }
  // No day gave a shift: *has stays false and the status is 0.
  return 0;
}

// For each of the days, every workplace has a shift-model assignment valid
// that day, whose calendar holds the day; and its model has shifts on some of
// them.
void CheckShiftModels(Report& rep, const std::vector<std::string>& days) {
  // Counts the key's assignments valid on :b3, from AemGvo up to AemGbi or with no end. :b3
  // appears several times but is bound once, as the third host variable.
  static const rt::Statement kValid{
      "Check_AemValid",
      "select count(*)  into :b0  from Kvn532Aem where (((AemApg=:b1 and AemKng=:b2) and "
      "TO_CHAR(AemGvo,'yyyymmdd')<=:b3) and (TO_CHAR(AemGbi,'yyyymmdd')>=:b3 or AemGbi is null ))"};
  // The same count, limited to assignments whose calendar AemKal has a KvSystem.Kvn133Kal row for
  // the day; a lower count than the first means that calendar lacks the day.
  static const rt::Statement kInCalendar{
      "Check_AemCalendar",
      "select count(*)  into :b0  from Kvn532Aem ,KvSystem.Kvn133Kal where (((((AemApg=:b1 and "
      "AemKng=:b2) and TO_CHAR(AemGvo,'yyyymmdd')<=:b3) and (TO_CHAR(AemGbi,'yyyymmdd')>=:b3 or "
      "AemGbi is null )) and AemKal=KalNum) and TO_CHAR(KalDtm,'yyyymmdd')=:b3)"};
  std::vector<std::string> workplaces, groups;
  // workplaces and groups run parallel: groups[i] is the group of workplaces[i].
  int status = ReadWorkplaces("", &workplaces, &groups);
  if (status != 0) {
    rep.Fail("shift models", ReadFailed("Kvn531Apl", status), kSeeCodes);
    return;
  }
  if (workplaces.empty()) {
    rep.Fail("shift models", "Kvn531Apl holds no workplace",
             "add the workplaces (AplApl number, AplApg group)");
    return;
  }
  std::map<ModelKey, std::vector<std::string>> keys;
  for (std::size_t i = 0; i < workplaces.size(); ++i) {
    std::int32_t own = 0;
    status = db::Aem_Count(workplaces[i].c_str(), &own);
    if (status != 0) {
      rep.Fail("shift models", ReadFailed("Kvn532Aem", status), kSeeCodes);
      return;
    }
    // As the evaluation chooses, a workplace with any own assignment, whatever its dates, is
    // checked alone under kind 2. The others are pooled by group, so ten such workplaces of one
    // group are checked once.
    keys[own > 0 ? ModelKey{2, workplaces[i]} : ModelKey{1, groups[i]}].push_back(workplaces[i]);
  }
  RowLines lines(rep, "shift models");
  for (const auto& [key, members] : keys) {
    std::string whose;
    if (key.kind == 2) {
      whose = "workplace " + Shown(key.apg) +
              " (its own assignments, AemKng 2; its group's are "
              "not used while it has any)";
    } else {
      whose = "group " + Shown(key.apg) + " (AemKng 1; " + std::to_string(members.size()) +
              " workplace" + (members.size() == 1 ? "" : "s") + ": ";
      // At most three member names are shown, then "...": five members show the first three
      // followed by ", ...".
      for (std::size_t m = 0; m < members.size() && m < 3; ++m)
        whose += (m ? ", " : "") + Shown(members[m]);
      whose += std::string(members.size() > 3 ? ", ..." : "") + ")";
    }
    // apg and day are zeroed fixed buffers for the text host variables. kind is a copy because the
    // host variable takes a pointer and key is const.
    char apg[11] = {};
    pelvaro::CopyText(apg, key.apg);
    std::int32_t kind = key.kind;
    std::vector<bool> unassigned(days.size(), false), uncalendared(days.size(), false),
        several(days.size(), false);
    for (std::size_t d = 0; d < days.size(); ++d) {
      char day[9] = {};
      pelvaro::CopyText(day, days[d]);
      const rt::HostVar in[] = {rt::Text(apg), rt::Int32(&kind), rt::Text(day)};
      std::int32_t valid = 0, inCalendar = 0;
      status = Count(kValid, in, &valid);
      // The second count runs only when the first one succeeded.
      if (status == rt::kOk) status = Count(kInCalendar, in, &inCalendar);
      if (status != rt::kOk) {
        // The row lines so far are closed before the read failure is reported, so their overflow
        // count still appears.
        lines.Close();
        rep.Fail("shift models", ReadFailed("Kvn532Aem", status), kSeeCodes);
        return;
      }
      unassigned[d] = valid == 0;
      // A day counts as uncalendared only when some assignment is valid, so no day is both
      // unassigned and uncalendared.
      uncalendared[d] = valid > 0 && inCalendar == 0;
      several[d] = valid > 1;
    }
    const std::string fix =
        "assign a shift model in Kvn532Aem valid on those days (AemGvo on or before, AemGbi "
        "empty or after; AemApg the group with AemKng 1, or the workplace with AemKng 2)";
    bool assignedSomeDay = false;
    // The shift search below needs at least one day with a valid assignment whose calendar holds
    // the day; otherwise the failures above already cover the key.
    for (std::size_t d = 0; d < days.size(); ++d)
      assignedSomeDay |= !unassigned[d] && !uncalendared[d];
    if (std::find(unassigned.begin(), unassigned.end(), true) != unassigned.end())
      lines.Fail(whose + ": no shift-model assignment valid on " + DayList(days, unassigned) +
                     ": a run evaluates no shift of it then",
                 fix);
    if (std::find(uncalendared.begin(), uncalendared.end(), true) != uncalendared.end())
      lines.Fail(whose + ": the calendar (AemKal) of the assignment valid on " +
                     DayList(days, uncalendared) + " lacks these days in KvSystem.Kvn133Kal",
                 "add the days, with their day types, to Kvn133Kal under the assignment's AemKal");
    // Several valid assignments are legal, so they give a warning, not a failure.
    if (std::find(several.begin(), several.end(), true) != several.end())
      lines.Warn(whose + ": more than one shift-model assignment valid on " +
                     DayList(days, several) + ": the shifts of all of them are evaluated",
                 "end the older assignment (AemGbi) the day before the newer one begins");
    if (!assignedSomeDay) continue;
    bool has = false;
    status = HasShift(key, days, &has);
    if (status != 0) {
      lines.Close();
      rep.Fail("shift models", ReadFailed("the shift models", status), kSeeCodes);
      return;
    }
    if (!has)
      lines.Fail(whose + ": its shift model has no shift on any day from " + IsoDay(days.front()) +
                     " to " + IsoDay(days.back()),
                 "add shifts to Kvn533Emo for the model (EmoEmo) and the day types (EmoTtp) that "
                 "its calendar gives these days in Kvn133Kal");
  }
  lines.Close();
  // The ok line appears only when no key gave any line, warnings included.
  if (!lines.any())
    rep.Ok("shift models",
           (workplaces.size() == 1 ? std::string("the workplace")
                                   : "each of " + Counted(workplaces.size(), "workplace")) +
               " has an assignment on every day from " + IsoDay(days.front()) + " to " +
               IsoDay(days.back()) + ", with shifts");
}

struct Window {
  int begin = 0, end = 0;  // minutes of the day; an end not after the begin passes midnight
};

// Whether every minute of the break lies in one of the shifts (minutes of a
// day, midnight wrapping).
bool WithinShifts(const Window& brk, const std::vector<Window>& shifts) {
  // Marks every minute covered by some shift on a 1440-slot day, then requires each minute of the
  // break to be marked. A shift from 1320 to 360 covers 22:00 to 06:00 across midnight, and a
  // shift whose begin equals its end covers the whole day.
  std::array<bool, 1440> covered{};
  for (const Window& s : shifts) {
    const int length = s.end > s.begin ? s.end - s.begin : s.end + 1440 - s.begin;
    for (int m = 0; m < length; ++m) covered[(s.begin + m) % 1440] = true;
  }
  // For a break, an end equal to the begin has length 0 and passes, while an earlier end wraps:
  // 1430 to 10 is 20 minutes.
  const int length = brk.end >= brk.begin ? brk.end - brk.begin : brk.end + 1440 - brk.begin;
  for (int m = 0; m < length; ++m)
    if (!covered[(brk.begin + m) % 1440]) return false;
  return true;
}

// Shifts and breaks: times in the stored form (minutes of the day), every
// break plan row with its validity and an existing break, every break of a
// plan inside the shifts that use it.
void CheckShiftsAndBreaks(Report& rep, const std::vector<std::string>& days) {
  // Columns are model, day type, text, begin, end and break plan. EmoPmo links a shift to the
  // Kvn536Pmz rows whose PmzPmo matches it.
  static const rt::Statement kShifts{
      "Check_Emo",
      "select EmoEmo ,EmoTtp ,EmoTxt ,EmoBeg ,EmoEnd ,EmoPmo  from Kvn533Emo order by EmoEmo "
      ",EmoTtp ,EmoBeg"};
  static const rt::Statement kBreaks{
      "Check_Pms", "select PmsNum ,PmsBeg ,PmsEnd  from Kvn535Pms order by PmsNum"};
  // Both the raw validity columns and their yyyymmdd forms are read; an empty formatted value
  // beside a raw value marks a text that is not a date.
  static const rt::Statement kPlans{"Check_Pmz",
                                    "select PmzPmo ,PmzPms ,PmzGvo ,PmzGbi "
                                    ",TO_CHAR(PmzGvo,'yyyymmdd') ,TO_CHAR(PmzGbi,'yyyymmdd')  "
                                    "from Kvn536Pmz order by PmzPmo ,PmzPms ,PmzGvo"};
  std::vector<Row> shifts, breaks, plans;
  int status = ReadRows(kShifts, {}, 6, &shifts);
  if (status != rt::kOk) {
    rep.Fail("shifts", ReadFailed("Kvn533Emo", status), kSeeCodes);
    return;
  }
  // Shifts: begin and end as minutes of the day.
  RowLines shiftLines(rep, "shifts");
  // Only shifts whose begin and end are both stored minutes get a window; the others are left out
  // of the break test below.
  std::map<std::pair<std::string, std::string>, std::vector<Window>> windows;  // by model, day type
  for (const Row& s : shifts) {
    const std::string name = "Kvn533Emo row EmoEmo=" + Shown(s[0]) + " EmoTtp=" + Shown(s[1]) +
                             " EmoBeg=" + Shown(s[3]) +
                             (s[2].empty() ? "" : " ('" + Shown(s[2]) + "')");
    Window w;
    bool stored = true;
    // Begin and end are judged separately, so one shift can give two findings.
    for (int c : {3, 4}) {
      if (StoredMinutes(s[c], c == 3 ? &w.begin : &w.end)) continue;
      stored = false;
      const char* column = c == 3 ? "EmoBeg" : "EmoEnd";
      const int asTime = MinutesOfTimeText(s[c]);
      std::string what = name + ": " + column;
      what += s[c].empty() ? std::string(" empty") : " '" + Shown(s[c]) + "'";
      what +=
          " is not in the stored form, minutes of the day (an integer from 0 to 1440): a run "
          "reads another time";
      std::string fix = "store the minutes of the day (07:00 is 420)";
      // A text such as "7:00" gets an UPDATE to 420, keyed by model, day type and the begin as it
      // is stored.
      if (asTime >= 0) {
        fix = "UPDATE Kvn533Emo SET " + std::string(column) + "=" + std::to_string(asTime);
        fix += " WHERE EmoEmo=" + Quoted(s[0]) + " AND EmoTtp=" + Quoted(s[1]);
        fix += " AND EmoBeg=" + Quoted(s[3]);
      }
      shiftLines.Fail(what, fix);
    }
    if (stored) windows[{s[0], s[1]}].push_back(w);
  }
  const bool shiftsOk = !shiftLines.Close();
  if (shiftsOk && !shiftLines.any())
    rep.Ok("shifts", Counted(shifts.size(), "shift") + ", begin and end in minutes of the day");

  // Breaks are checked even after shift failures; shifts with bad times simply have no window.
  status = ReadRows(kBreaks, {}, 3, &breaks);
  if (status == rt::kOk) status = ReadRows(kPlans, {}, 6, &plans);
  if (status != rt::kOk) {
    rep.Fail("breaks", ReadFailed("Kvn535Pms and Kvn536Pmz", status), kSeeCodes);
    return;
  }
  RowLines breakLines(rep, "breaks");
  std::map<std::string, Window> breakWindows;
  std::set<std::string> breakNames;
  for (const Row& b : breaks) {
    // Every break name counts as existing, also one whose times are not stored minutes; such a
    // break only loses its window.
    breakNames.insert(b[0]);
    Window w;
    bool stored = true;
    for (int c : {1, 2}) {
      if (StoredMinutes(b[c], c == 1 ? &w.begin : &w.end)) continue;
      stored = false;
      const char* column = c == 1 ? "PmsBeg" : "PmsEnd";
      const int asTime = MinutesOfTimeText(b[c]);
      const std::string value = b[c].empty() ? std::string("empty") : "'" + Shown(b[c]) + "'";
      breakLines.Fail(
          "Kvn535Pms row PmsNum=" + Shown(b[0]) + ": " + column + " " + value +
              " is not in the stored form, minutes of the day (an integer from 0 to 1440)",
          asTime >= 0 ? "UPDATE Kvn535Pms SET " + std::string(column) + "=" +
                            std::to_string(asTime) + " WHERE PmsNum=" + Quoted(b[0])
                      : std::string("store the minutes of the day (12:00 is 720)"));
    }
    if (stored) breakWindows[b[0]] = w;
  }
  // Break plan rows: both bounds of validity, an existing break.
  for (const Row& p : plans) {
    const std::string name = "Kvn536Pmz row PmzPmo=" + Shown(p[0]) + " PmzPms=" + Shown(p[1]) +
                             " PmzGvo=" + (p[4].empty() ? Shown(p[2]) : IsoDay(p[4]));
    for (int c : {4, 5}) {
      if (!p[c].empty()) continue;
      const char* column = c == 4 ? "PmzGvo" : "PmzGbi";
      // p[c - 2] is the raw PmzGvo or PmzGbi behind the formatted column c.
      const std::string raw = p[c - 2];
      breakLines.Fail(
          name + ": " + column +
              (raw.empty() ? std::string(" empty") : " '" + Shown(raw) + "' is no date") +
              ": the break is valid on no day and left out of every shift",
          std::string("set ") + column +
              (c == 4 ? " to the first day the break applies"
                      : " to the last day the break applies (e.g. '2099-12-31')"));
    }
    // A plan row naming an unknown break adds one more failure, beside any validity failure of the
    // same row.
    if (breakNames.count(p[1]) == 0)
      breakLines.Fail(
          name + ": names break " + Shown(p[1]) + ", which Kvn535Pms lacks: it is left out",
          "add the break to Kvn535Pms, or delete the row");
  }
  // Breaks of a plan that lie outside every shift of the model and day type
  // that use the plan: they count in the day's break total, in no shift.
  std::set<std::string> warned;
  for (const Row& s : shifts) {
    const auto model = windows.find({s[0], s[1]});
    // Shifts with bad times, or without a break plan, are not tested.
    if (model == windows.end() || s[5].empty()) continue;
    for (const Row& p : plans) {
      if (p[0] != s[5] || p[4].empty() || p[5].empty()) continue;
      // yyyymmdd texts compare like dates, so a plan row that ends before today or begins after
      // the last day is left out.
      if (p[5] < days.front() || p[4] > days.back()) continue;  // not valid in the days ahead
      const auto brk = breakWindows.find(p[1]);
      // Breaks with bad times, or with begin equal to end, are not tested.
      if (brk == breakWindows.end() || brk->second.begin == brk->second.end) continue;
      if (WithinShifts(brk->second, model->second)) continue;
      // Newlines separate the parts so that different model, day type and break triples never form
      // the same key. Each triple warns once, however many shifts and plan rows lead to it.
      const std::string id = s[0] + '\n' + s[1] + '\n' + p[1];
      if (!warned.insert(id).second) continue;
      breakLines.Warn("break " + Shown(p[1]) + " (" + ClockText(brk->second.begin) + "-" +
                          ClockText(brk->second.end) + ", plan " + Shown(p[0]) +
                          ") lies outside every shift of model " + Shown(s[0]) + " on day type " +
                          Shown(s[1]) + ": it counts in the day's break total, in no shift",
                      "correct PmsBeg/PmsEnd of the break, or the shift's times");
    }
  }
  const bool breaksOk = !breakLines.Close();
  if (breaksOk && !breakLines.any())
    rep.Ok("breaks", Counted(breaks.size(), "break") + ", " +
                         Counted(plans.size(), "break plan row") +
                         ", each with its validity and its break");
}

// The environment in which the runs' user finds its libpq service and
// password files and its ODBC data sources, when it is not this process's
// user: the files in that user's home, unless the environment names others.
void SeeAsUser(const RunUser& user) {
  // Nothing changes when the runs' user is this process's user.
  if (user.current) return;
#ifndef _WIN32
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // Any lookup failure, or a user without a home, leaves the environment as it is.
  if (::getpwuid_r(user.uid, &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
    return;
  const std::string home = pw.pw_dir;
  for (const auto& [variable, file] :
       {std::pair{"PGSERVICEFILE", ".pg_service.conf"}, std::pair{"PGPASSFILE", ".pgpass"},
        std::pair{"ODBCINI", ".odbc.ini"}}) {
    const std::string path = home + "/" + file;
    // A variable already set is kept, and only files that exist are named. setenv changes this
    // process's environment, which libpq and the ODBC driver manager read when the connect below
    // runs.
    if (!std::getenv(variable) && ::access(path.c_str(), F_OK) == 0)
      ::setenv(variable, path.c_str(), 1);
  }
#endif
}

int Run(const CheckArgs& a) {
  Report rep(a.json);
  RunUser user;
  std::string error;
  // Without a user to judge for, nothing else is checked, and the report ends with this one
  // failure.
  if (!FindRunUser(a.user, &user, &error)) {
    rep.Fail("user of the runs", error,
             "give the user the scheduler runs pelvaro as (User= of the unit)");
    // Before any chdir, the directory shown is the one given, or the current one when none was
    // given.
    return rep.Finish(a.workdir.empty() ? Cwd() : a.workdir, a.user);
  }
  rep.Ok("user of the runs", user.name + (user.current ? " (this user)" : ""));
  // The later checks use relative paths such as Msg and the configuration file, so they judge the
  // directory entered here.
  if (!admin::EnterWorkdir(a.workdir, &error)) {
    rep.Fail("working directory", error,
             "give the folder the scheduler starts pelvaro in (WorkingDirectory= of the unit)");
    return rep.Finish(a.workdir, user.name);
  }
  // Entering worked for this process; the runs' user also needs search permission on the
  // directory.
  if (!MayAccess(user, ".", X_OK, &error))
    rep.Fail("working directory", Cwd() + " cannot be entered by " + user.name + ": " + error,
             "chown " + user.name + " " + Cwd() + ", or give the folders above it o+x");
  else
    rep.Ok("working directory", Cwd());

  // The configuration file.
  const std::string config = admin::ConfigPath();
  const std::string fixConfig = "pelvaro-admin config write --workdir " + Cwd() +
                                " --login USER --net DATABASE (password from $PELVARO_PASSWORD "
                                "or a prompt), or set KORVANE_INI";
  bool configReadable = false;
  CheckConfigFile(rep, user, config, &configReadable);

  admin::Credentials cred;
  bool entriesOk = false;
  if (configReadable) {
    // The values are read as the batch program reads them. The file's raw text is read as well, to
    // tell the cause when the values are unusable.
    cred = admin::ReadCredentials();
    std::ifstream in(config, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string missing;
    if (cred.user.empty()) missing += " LOGIN";
    if (cred.net.empty()) missing += " NET8";
    // A file counts as NAME=value when it has either key followed by "=", or no ";" at all; an
    // empty file, for example, counts.
    const bool keyValue = text.find("LOGIN=") != std::string::npos ||
                          text.find("NET8=") != std::string::npos ||
                          text.find(';') == std::string::npos;
    // Stored values are five-digit groups, twenty digits per four characters.
    std::string clearValues;
    {
      std::istringstream lines(text);
      // Entry lines have the form "number;NAME;value": the text between the first two semicolons
      // is the name and the rest is the value. Lines with fewer than two semicolons are skipped.
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto a1 = line.find(';');
        const auto b = a1 == std::string::npos ? a1 : line.find(';', a1 + 1);
        if (b == std::string::npos) continue;
        const std::string name = line.substr(a1 + 1, b - a1 - 1);
        const std::string value = line.substr(b + 1);
        // A value fails when it holds a non-digit or its length is not a multiple of 20: 40 digits
        // pass, while "abc" or 35 digits fail.
        if ((name == "LOGIN" || name == "PASS" || name == "NET8") &&
            (value.find_first_not_of("0123456789") != std::string::npos || value.size() % 20 != 0))
          clearValues += " " + name;
      }
    }
    // The causes are tried in this order, and only the first that applies is reported.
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
      rep.Ok("configuration entries", "LOGIN " + cred.user + ", NET8 " + cred.net +
                                          (cred.password.empty() ? ", PASS empty" : ", PASS set"));
      entriesOk = true;
    }
  } else {
    rep.Skip("configuration entries", "the configuration file cannot be read");
  }

  CheckLogFolder(rep, user);

  const bool pg = rt::KindOf(cred.net) == rt::NetKind::kPostgres;
  const bool odbc = rt::KindOf(cred.net) == rt::NetKind::kOdbc;
  // The Windows build has no SQLite: a NET8 of any other kind fails its
  // connect below, in words that say so.
  const bool filesOk =
      !entriesOk || pg || odbc || !kSqliteFiles || CheckDatabaseFiles(rep, user, cred.net);

  // The database. SQLite is not opened while its files are wrong, nor by a
  // process that cannot write them: the connection would open it read-only
  // and leave -wal and -shm files behind that fail the runs even after the
  // file is mended (or, as root, remove the ones named above).
  bool connected = false;
  // filesOk is true without usable entries, for PostgreSQL and ODBC, and on Windows; only a SQLite
  // file is checked before the connect.
  if (entriesOk && !filesOk) {
    rep.Skip("database connects", "the database files above come first");
  } else if (entriesOk && kSqliteFiles && !pg && !odbc && !ThisProcessMayWrite(cred.net)) {
    rep.Skip("database connects",
             "this process cannot write " + AbsolutePath(cred.net) +
                 " or its folder, and a read-only connection would leave read-only -wal and -shm "
                 "files behind: run check as the user of the runs, or as root with --user");
  } else if (entriesOk) {
    // The environment is adjusted before the connect, so libpq and ODBC find the files of the
    // runs' user.
    SeeAsUser(user);
    std::string why;
    const int status = admin::ConnectAs(cred, &why);
    if (status != 0) {
      std::string meaning = admin::Meaning("Fehlerhafter Connect", std::to_string(status));
      rep.Fail("database connects", why, meaning);
    } else {
      rep.Ok("database connects", cred.net);
      connected = true;
    }
  } else {
    rep.Skip("database connects", "no usable configuration entries");
  }
  // The password is cleared once the connect is done, since the later checks need no login.
  std::fill(cred.password.begin(), cred.password.end(), '\0');

  bool tablesOk = false;
  if (connected) {
    std::string missing, failed;
    std::size_t absent = 0;
    // Each table is probed with its own statement; missing tables and failed reads are collected
    // separately.
    for (const char* t : rt::kTableNames) {
      const int status = TableStatus(t);
      if (status == rt::kNoSuchTable) {
        missing += std::string(missing.empty() ? "" : ", ") + t;
        ++absent;
      } else if (status != 0) {
        failed += std::string(failed.empty() ? "" : ", ") + t + " (status " +
                  std::to_string(status) + ")";
      }
    }
    const char* schema = pg ? "postgres.sql" : odbc ? "oracle.sql (or postgres.sql)" : "sqlite.sql";
    // When every table is missing, init-db is offered; when only some are missing, the schema
    // statements for the backend are named instead.
    if (!missing.empty() && absent == rt::kTableNames.size())
      rep.Fail("tables", "missing: " + missing,
               "create the tables with 'pelvaro-admin init-db " + cred.net + "'" +
                   (pg || odbc ? "" : " (it makes a new file: move the one there away first)"));
    else if (!missing.empty())
      rep.Fail("tables", "missing: " + missing,
               std::string("create the missing ones with their statements in "
                           "/usr/share/pelvaro/schema/") +
                   schema + ", or rename them back");
    else if (!failed.empty())
      rep.Fail("tables", "cannot be read: " + failed, "grant the login SELECT on them");
    else {
      rep.Ok("tables", "all " + std::to_string(rt::kTableNames.size()) + " present");
      tablesOk = true;
    }
  } else {
    rep.Skip("tables", "no database connection");
  }

  std::vector<std::string> days;
  // Eight days: today (n = 0) and the next kDaysAhead. Every data check reports on this same list.
  for (int n = 0; n <= kDaysAhead; ++n) days.push_back(admin::LocalDay(n));
  const char* const kData[] = {"database writes", "works calendar", "parameter row",
                               "shift models",    "shifts",         "breaks"};
  // The data checks run only when every table answered; each one reports for itself, whatever the
  // others found.
  if (tablesOk) {
    CheckWrites(rep, cred.net, user);
    CheckCalendar(rep, days);
    CheckParameterRow(rep, days);
    CheckShiftModels(rep, days);
    CheckShiftsAndBreaks(rep, days);
    if (!odbc) {
      bool has = false;
      const int status = HasMessageIndex(pg, &has);
      if (status != 0)
        rep.Fail("message index",
                 "looking for Kvn560Mel_Stamp failed with status " + std::to_string(status),
                 kSeeCodes);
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
    // Each data check is listed as not checked, which sets the exit status to 1.
    for (const char* what : kData)
      rep.Skip(what, connected ? "tables missing" : "no database connection");
    if (!odbc) rep.Skip("message index", connected ? "tables missing" : "no database connection");
  }
  rt::Disconnect();
  // Cwd() shows the directory actually entered, so a relative --workdir appears as an absolute
  // path.
  return rep.Finish(Cwd(), user.name);
}

admin::Runner Setup(CLI::App& cmd) {
  // The arguments live in a shared_ptr held by both the bound options and the returned runner, so
  // they outlive this call until the runner runs after parsing.
  auto a = std::make_shared<CheckArgs>();
  cmd.add_option("--workdir", a->workdir,
                 "the batch program's working directory, as the scheduler starts it (default: "
                 "the current one)");
  cmd.add_option("--user", a->user,
                 "the user the runs run as (User= of the unit); files are judged for that user, "
                 "also when root runs the check (default: the user running it)");
  cmd.add_flag("--json", a->json, "print the findings as one JSON document");
  cmd.footer(
      "Checks, in order: the user of the runs; the working directory; the configuration file "
      "(found, readable by the user of the runs, owned by that user and by no one else "
      "readable or writable) and its entries; the log folder writable; for SQLite the "
      "database file, its folder and its -wal and -shm files writable by the user of "
      "the runs; the database connects; all 12 tables present; a write of each kind a run "
      "makes, rolled back; for today and the next 7 days the works calendar, one parameter "
      "row of kind 4 (with midnight bounds), and for every workplace a shift-model "
      "assignment (its own or its group's) with shifts; shifts and breaks in minutes of the "
      "day; every break plan row with its validity and an existing break; the message index "
      "(SQLite and PostgreSQL). FAIL: a run will fail, write nothing, or read the data "
      "other than meant; WARN: legal, but likely wrong. Exit status 0 when nothing failed "
      "and everything could be checked (warnings allowed), else 1.");
  return [a]() { return Run(*a); };
}

}  // namespace

ADMIN_COMMAND(check, "check", "preflight of a site from the working directory the scheduler uses",
              Setup);

}  // namespace pelvaro::admin
