/*
 * Parses the batch program's message log. An entry is 0xFE followed by six labelled fields, each
 * ending in CR LF. LogParser buffers the bytes it is fed in pending_ and runs a three-state
 * machine in Process: kBetween passes text to Junk until an entry starts, kEntry cuts at the next
 * start and parses with ParseEntry, and kSkip drops the rest of an over-long entry. Emit stamps
 * each record with its source and time and queues it for Next. LogStream and ParseLog drive the
 * parser, from a file in 64 KB pieces or from one buffer. Meaning and FormatRecord turn an entry
 * into an operator's line, and ParseTime brings user text to the same yyyymmddHHMMSS as
 * LogRecord::when.
 */
#include "tools/readers/LogReader.h"

#include <algorithm>
#include <string_view>

#include "tools/readers/TextEdges.h"
#include "util/DateTime.h"

namespace pelvaro::admin {

namespace {

// A lone 0xFE starts no entry: EntryStart also requires kHead right after it.
constexpr char kEntryStart = '\xFE';
constexpr std::string_view kHead = "\r\nSystem-Date: ";
constexpr std::string_view kLabels[] = {
    "\r\nSystem-Date: ", "\r\nSystem-Time: ", "\r\nMsgArt_____: ",
    "\r\nMessage____: ", "\r\nFunktion___: ", "\r\nErrorCode__: "};

// Returns false when the range runs past the end, so callers need not check the length first.
bool Digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// One entry from its bytes (beginning at 0xFE); false when they are no entry.
bool ParseEntry(std::string_view chunk, LogRecord* r) {
  // Skips the 0xFE. The labels must follow in this order, each right after the CR LF of the field
  // before it. Setting pos = end leaves pos on that CR LF, which is where the next label begins.
  std::string_view s = chunk.substr(1);
  std::string fields[6];
  std::size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (s.substr(pos, kLabels[i].size()) != kLabels[i]) return false;
    pos += kLabels[i].size();
    const std::size_t end = s.find("\r\n", pos);
    if (end == std::string_view::npos) return false;
    fields[i] = std::string(s.substr(pos, end - pos));
    pos = end;
  }
  // The code line ends with CR LF; a dump or a system message may follow.
  if (s.substr(pos, 2) != "\r\n") return false;
  const std::string& d = fields[0];
  const std::string& t = fields[1];
  // Checks only the shape DD.MM.YY and HH:MM:SS, not whether the day or time is real.
  if (d.size() != 8 || !Digits(d, 0, 2) || d[2] != '.' || !Digits(d, 3, 2) || d[5] != '.' ||
      !Digits(d, 6, 2))
    return false;
  if (t.size() != 8 || !Digits(t, 0, 2) || t[2] != ':' || !Digits(t, 3, 2) || t[5] != ':' ||
      !Digits(t, 6, 2))
    return false;
  const std::string& code = fields[5];
  if (code.empty()) return false;
  // The code must be digits, with a minus sign allowed only in first place.
  for (std::size_t i = 0; i < code.size(); ++i)
    if (!((code[i] >= '0' && code[i] <= '9') || (i == 0 && code[i] == '-'))) return false;
  r->date = d;
  r->time = t;
  // The century is taken as 20. Example: "07.03.24" and "13:05:09" give "20240307130509".
  r->when = "20" + d.substr(6, 2) + d.substr(3, 2) + d.substr(0, 2) + t.substr(0, 2) +
            t.substr(3, 2) + t.substr(6, 2);
  r->kinds = fields[2];
  r->message = fields[3];
  r->funktion = fields[4];
  r->code = code;
  return true;
}

}  // namespace

namespace {

// Process keeps kHeadSize - 1 bytes at the end of a piece, the longest start that a piece boundary
// can cut, so a split start is still found after the next Feed.
constexpr std::size_t kHeadSize = 1 + kHead.size();  // 0xFE and the date label
constexpr std::size_t kMaxEntry = std::size_t{64} * 1024;
constexpr std::size_t kShown = 200;
constexpr std::string_view kJournalStart = "{\"v\":";

// Where the next entry begins in `bytes` from `from` on: a 0xFE followed by
// the date label; npos when none does (a start cut at the end is not seen).
std::size_t EntryStart(std::string_view bytes, std::size_t from) {
  // Each 0xFE is tested in turn; one without the date label after it is passed over.
  for (std::size_t p = bytes.find(kEntryStart, from); p != std::string_view::npos;
       p = bytes.find(kEntryStart, p + 1))
    if (bytes.substr(p + 1, kHead.size()) == kHead) return p;
  return std::string_view::npos;
}

// The bytes shown for text that is no entry.
std::string Shown(std::string_view raw) {
  std::string shown;
  for (char c : raw.substr(0, kShown))
    shown += (c == '\r' || c == '\n' || c == kEntryStart) ? ' ' : c;
  return shown;
}

}  // namespace

// An unreadable record takes the time of the last readable one emitted before it; before any
// readable entry that time is empty.
void LogParser::Emit(LogRecord r) {
  r.source = source_;
  if (r.readable)
    lastWhen_ = r.when;
  else
    r.when = lastWhen_;
  ready_.push_back(std::move(r));
}

// Emits one unreadable record only if the stretch held more than white space. It then resets the
// line state so the next stretch begins at a line start.
void LogParser::FlushJunk() {
  if (junkAny_) {
    LogRecord r;
    r.readable = false;
    r.message = Shown(junkShown_);
    Emit(std::move(r));
  }
  junkShown_.clear();
  junkAny_ = false;
  lineStart_ = true;
  journalLine_ = false;
  lineHead_.clear();
}

// Text between entries, line by line: a line of the run journal is skipped,
// any other text that is more than white space is unreadable.
void LogParser::Junk(std::string_view bytes, bool last) {
  // Keeps the first kShown characters for display; any character other than CR, LF, space or tab
  // marks the stretch as unreadable.
  auto text = [&](char c) {
    if (junkShown_.size() < kShown) junkShown_ += c;
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') junkAny_ = true;
  };
  for (char c : bytes) {
    // Inside a journal record line, everything up to and including its newline is dropped.
    if (journalLine_) {
      if (c == '\n') {
        journalLine_ = false;
        lineStart_ = true;
      }
      continue;
    }
    if (lineStart_) {
      // The line's beginning is held until it shows whether the line is a
      // journal record (white space before it allowed).
      lineHead_ += c;
      // lineHead_ is held while, after leading blanks, it is still a prefix of kJournalStart.
      // Example: `  {"v` is held, and the next `:` completes the opening, so the line is skipped.
      // A head of blanks only matches the empty prefix and stays held; a newline always ends the
      // hold.
      const std::size_t lead = lineHead_.find_first_not_of(" \t");
      const std::string_view head =
          lead == std::string::npos ? std::string_view() : std::string_view(lineHead_).substr(lead);
      if (c != '\n' && kJournalStart.substr(0, head.size()) == head) {
        if (head.size() == kJournalStart.size()) {
          journalLine_ = true;
          lineStart_ = false;
          lineHead_.clear();
        }
        continue;
      }
      // Once the head fails to match, the held characters count as text. The next character starts
      // a line only if this one was a newline.
      lineStart_ = c == '\n';
      for (char h : lineHead_) text(h);
      lineHead_.clear();
      continue;
    }
    text(c);
    if (c == '\n') lineStart_ = true;
  }
  // When no bytes follow, a held partial opening is text after all.
  if (last && !lineHead_.empty()) {
    for (char h : lineHead_) text(h);
    lineHead_.clear();
  }
}

// Loops until the state needs more bytes than pending_ holds, or everything is consumed.
void LogParser::Process(bool last) {
  for (;;) {
    const std::string_view bytes(pending_);
    switch (state_) {
      case State::kBetween: {
        const std::size_t start = EntryStart(bytes, 0);
        if (start == std::string_view::npos) {
          // All but a start that may be cut at the end is text between entries.
          const std::size_t keep = last ? 0 : std::min(bytes.size(), kHeadSize - 1);
          Junk(bytes.substr(0, bytes.size() - keep), last);
          pending_.erase(0, bytes.size() - keep);
          if (last) FlushJunk();
          return;
        }
        // The text before a start is complete, so it is passed with last set (releasing any held
        // line head) and closed off as its own stretch.
        Junk(bytes.substr(0, start), true);
        FlushJunk();
        pending_.erase(0, start);
        state_ = State::kEntry;
        break;
      }
      case State::kEntry: {
        // The search starts at 1 so the entry's own start is not found.
        const std::size_t end = EntryStart(bytes, 1);
        if (end == std::string_view::npos && !last) {
          // With no next start in sight, it waits for more bytes. If more than kMaxEntry bytes are
          // waiting, it reports one unreadable record, drops the 0xFE so the same start is not
          // found again, and skips to the next start.
          if (bytes.size() <= kMaxEntry) return;
          LogRecord r;
          r.readable = false;
          r.message = "an entry longer than 64 KB: " + Shown(bytes);
          Emit(std::move(r));
          pending_.erase(0, 1);
          state_ = State::kSkip;
          break;
        }
        // When no bytes follow, everything that remains belongs to this entry.
        const std::size_t size = end == std::string_view::npos ? bytes.size() : end;
        LogRecord r;
        // Bytes that fail to parse, or an entry that is too long at the end, become an unreadable
        // stretch. junkAny_ is forced so such a stretch is always reported.
        if (size <= kMaxEntry && ParseEntry(bytes.substr(0, size), &r)) {
          Emit(std::move(r));
        } else {
          Junk(bytes.substr(0, std::min(size, kMaxEntry)), true);
          junkAny_ = true;
          FlushJunk();
        }
        pending_.erase(0, size);
        state_ = State::kBetween;
        if (pending_.empty()) return;
        break;
      }
      case State::kSkip: {
        const std::size_t start = EntryStart(bytes, 0);
        if (start == std::string_view::npos) {
          // Like kBetween, it keeps a tail that may be a cut start. At the end of the bytes it
          // falls back to kBetween.
          const std::size_t keep = last ? 0 : std::min(bytes.size(), kHeadSize - 1);
          pending_.erase(0, bytes.size() - keep);
          if (last) state_ = State::kBetween;
          return;
        }
        pending_.erase(0, start);
        state_ = State::kEntry;
        break;
      }
    }
  }
}

void LogParser::Feed(std::string_view bytes, bool last) {
  pending_.append(bytes);
  Process(last);
}

// Clears the queue once it has been served, so memory stays bounded between feeds.
bool LogParser::Next(LogRecord* r) {
  if (next_ >= ready_.size()) {
    ready_.clear();
    next_ = 0;
    return false;
  }
  *r = std::move(ready_[next_++]);
  return true;
}

// Feeds the whole buffer as the last bytes, so every record is complete before it is collected.
std::vector<LogRecord> ParseLog(const std::string& bytes, const std::string& source) {
  LogParser parser(source);
  parser.Feed(bytes, true);
  std::vector<LogRecord> out;
  LogRecord r;
  while (parser.Next(&r)) out.push_back(std::move(r));
  return out;
}

LogStream::LogStream(const std::string& path) : path_(path), parser_(path) {}

bool LogStream::Open(std::string* error) {
  return file_.OpenForReader(path_, &exists_, &done_, error);
}

// A read of 0 bytes marks the end. That piece is then fed with last set, which flushes any stretch
// or entry still waiting.
bool LogStream::Next(LogRecord* r, std::string* error) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  for (;;) {
    if (parser_.Next(r)) return true;
    if (done_) return false;
    std::string piece;
    const long got = file_.Read(&piece, kPiece, error);
    if (got < 0) {
      done_ = true;
      return false;
    }
    done_ = got == 0;
    parser_.Feed(piece, done_);
  }
}

// An unreadable record is always a failure. The one readable exception is code "-1" from a
// funktion that begins with "Nza_PKeyIns".
bool IsFailure(const LogRecord& r) {
  if (!r.readable) return true;
  return !(r.code == "-1" && r.funktion.rfind("Nza_PKeyIns", 0) == 0);
}

namespace {

// What an entry's message says, with the codes that belong to it; "" when
// the message says nothing of its own.
std::string EntryMeaning(const std::string& message, const std::string& code) {
  // The tests run in order and the first message text found decides. Connect failures are named by
  // their code, with a general fallback for any other code.
  auto has = [&](const char* text) { return message.find(text) != std::string::npos; };
  if (has("Fehlerhafter Connect")) {
    if (code == "-1017") return "login refused: check LOGIN and PASS of the configuration file";
    if (code == "-12541") return "database server not reached: is it running, is host/port right?";
    if (code == "-12514") return "the server has no such database: check NET8";
    if (code == "-12154")
      return "NET8 is no readable connection string, or login+password+NET8 exceed 100 characters; "
             "for odbc: the data source (DSN) or its driver is not known to the ODBC driver "
             "manager (odbc.ini, odbcinst.ini)";
    if (code == "-20100")
      return "the ODBC data source of NET8 is neither an Oracle nor a PostgreSQL database";
    if (code == "-12170") return "the server did not answer within the connect timeout";
    if (code == "-18") return "the server allows no more sessions";
    if (code == "-1033") return "the server is starting or shutting down";
    if (code == "-20014")
      return "the SQLite file named by NET8 cannot be opened: NET8 is relative to the working "
             "directory, and no configuration file found also ends here (empty NET8)";
    if (code == "-20026") return "NET8 names a file that is no SQLite database";
    return "no database connection: run 'pelvaro-admin check'";
  }
  if (has("Mindestanzahl Parameter")) return "command line too short (code = number of words)";
  if (has("Unzulaessiges Beginndatum")) return "begin date 00000000 or no day, nothing evaluated";
  if (has("Unzulaessiges Endedatum"))
    return "end date neither a day nor 00000000, nothing evaluated";
  if (has("Unzulaessiges Markerdatum")) return "a recalculation marker holds no usable day";
  // For this message the code chooses the text: "1403", "-1422", or any other code.
  if (has("ReadKey Kvn591Nzp"))
    return code == "1403"    ? "no parameter row of kind 4 valid today (NzpGvn < today < NzpGbi): "
                               "the run was not stamped"
           : code == "-1422" ? "more than one parameter row of kind 4 is valid "
                               "today: the run was not stamped"
                             : "the parameter row could not be read: the run was "
                               "not stamped";
  if (has("Update Kvn591Nzp")) return "the run's stamp could not be written";
  if (has("Kein Folgetag im Betriebskalender"))
    return "the works calendar ends within the span: the days before its end were rebuilt, "
           "the markers stay; add days to Kvn133Bak and Kvn133Kal";
  if (has("Beginndatum nicht im Betriebskalender"))
    return "the first day is not in the works calendar: nothing deleted, marker kept";
  if (has("Arbeitsplatz von anderem Lauf belegt"))
    return "another run held the workplace (on SQLite the database file) longer than 10 s: its "
           "pass was left out, its markers stay";
  if (has("Fehler bei Sperre des Arbeitsplatzes"))
    return "the workplace's lock failed for another reason than another run: its pass was left "
           "out, its markers stay";
  if (has("Fehler bei Beginn der Transaktion"))
    return "the pass's transaction could not begin: its pass was left out, its markers stay";
  if (has("Fehler bei Commit"))
    return "the database refused the pass's commit: the span keeps its old records, the "
           "markers stay";
  if (has("Keine Antwort der Datenbank"))
    return "the database server did not answer within 30 s: the run ended without a stamp";
  if (has("Fehler Apl lesen")) return "reading the workplaces failed: the walk ended there";
  if (has("Cursor-Read fehlgeschlagen")) return "reading the recalculation markers failed";
  if (has("Delete Kvn590Nza"))
    return "the span's old records could not be deleted: the pass ended, they stay as they were";
  if (has("Delete Kvn563Mrk"))
    return "the markers a pass served could not be deleted: the pass was undone, the markers stay";
  if (has("Fehler bei Read") || has("Fehler bei Open") || has("Fehler bei Select") ||
      has("Fehler bei Count"))
    return "a read failed: the workplace's pass ended, its markers stay for the next mode-M run";
  // For this message the code decides whether the entry is a failure at all, in line with
  // IsFailure.
  if (has("Nza_PKeyIns")) {
    if (code == "-1") return "record exists already (another run at the same time?): no failure";
    return "an evaluation record could not be written: the pass was undone (the span keeps its "
           "old records), the markers stay for a rerun";
  }
  return "";
}

// What a status code says whatever the entry ("" for the codes whose meaning
// depends on the entry: 1403, -1, counts). Codes of the form -(20000 + n)
// are SQLite's result code n or PostgreSQL's SQLSTATE class n; the ones a
// site meets are named.
std::string CodeMeaning(const std::string& code) {
  static const struct {
    const char* code;
    const char* meaning;
  } kCodes[] = {
      {"-54", "waited too long for a lock held by another run or session"},
      {"-3113", "connection lost: the run ended without a stamp"},
      {"-8177", "the pass's state conflicted with another session's change: the pass was undone"},
      {"-3114", "connection lost: the run ended without a stamp"},
      {"-942", "a table is missing: create the tables with 'pelvaro-admin init-db'"},
      {"-904", "a column is missing: the table is not of the program's layout"},
      {"-1031", "the login lacks a privilege on the tables"},
      {"-1400", "a column that needs a value got none"},
      {"-1422", "a single-row read found more than one row"},
      {"-1438", "a number too large for its column"},
      {"-12899", "a text too long for its column"},
      {"-1722", "a text where the table holds a number"},
      {"-1861", "a date or time in the tables names no real instant ('pelvaro-admin check')"},
      {"-1847", "a date in the tables names no real day ('pelvaro-admin check')"},
      {"-2290", "a check constraint of the table refused the row"},
      {"-2291", "a foreign key of the table refused the row"},
      {"-18", "the server allows no more sessions"},
      {"-1033", "the server is starting or shutting down"},
      {"-20001", "SQLite: an SQL error (a table of another layout?)"},
      {"-20003", "SQLite: access denied by the operating system"},
      {"-20007", "SQLite: out of memory"},
      {"-20008",
       "SQLite: the database is read-only for the user of the run: the file, its folder or its "
       "-wal/-shm files ('pelvaro-admin check --user USER')"},
      {"-20010", "SQLite: a disk I/O error"},
      {"-20011", "SQLite: the database file is damaged (sqlite3 FILE 'PRAGMA integrity_check')"},
      {"-20013", "SQLite: the disk is full"},
      {"-20014",
       "SQLite: a file cannot be opened: the database or its -wal/-shm (owner, rights of "
       "the folder)"},
      {"-20026", "SQLite: the file is no SQLite database"},
      {"-20022", "PostgreSQL: a value the server refused (data exception)"},
      {"-20023", "PostgreSQL: a constraint refused the row"},
      {"-20025",
       "PostgreSQL: the transaction is read-only (default_transaction_read_only, or a standby "
       "server)"},
      {"-20040", "PostgreSQL: the server rolled the transaction back (a rerun repeats it)"},
      {"-20042", "PostgreSQL: the server refused the statement (syntax or access rule)"},
      {"-20053", "PostgreSQL: the server ran out of a resource (disk full, memory, connections)"},
      {"-20054", "PostgreSQL: a limit of the server was exceeded"},
      {"-20055", "PostgreSQL: an object was not in the state the statement needs"},
      {"-20057", "PostgreSQL: an operator intervened (a database dropped, a session timed out)"},
      {"-20058", "PostgreSQL: the server met an I/O error"},
      {"-20099", "the database reported an error of no known class (PostgreSQL: see its log)"},
  };
  // Known codes come from the table. Any other six-character code that starts with "-20" gets a
  // general text built from its last two digits. Example: "-20019" names result code and class
  // "19".
  for (const auto& c : kCodes)
    if (code == c.code) return c.meaning;
  if (code.size() == 6 && code.rfind("-20", 0) == 0)
    return "an error without an Oracle number: SQLite's result code " + code.substr(4) +
           " or PostgreSQL's SQLSTATE class " + code.substr(4);
  return "";
}

}  // namespace

std::string Meaning(const std::string& message, const std::string& code) {
  std::string entry = EntryMeaning(message, code);
  // For a connect entry, the general "no database connection" text is extended with the code's
  // meaning when CodeMeaning knows it (e.g. "-942"). A code the connect list names itself stands
  // alone.
  if (message.find("Fehlerhafter Connect") != std::string::npos) {
    // A connect's own codes are named above; others as any statement's.
    const std::string what = CodeMeaning(code);
    return entry.rfind("no database connection", 0) == 0 && !what.empty()
               ? "no database connection: " + what
               : entry;
  }
  std::string what = CodeMeaning(code);
  if (entry.empty()) return what;
  if (what.empty()) return entry;
  // Example: a commit failure with code "-20013" reads "...the markers stay; -20013: SQLite: the
  // disk is full".
  return entry + "; " + code + ": " + what;
}

std::string FormatRecord(const LogRecord& r) {
  // An unreadable record shows its source and its shown bytes in place of the fields.
  if (!r.readable) return "unreadable text in " + r.source + ": " + Escaped(r.message);
  // Rebuilds DD.MM.YY as 20YY-MM-DD, with the same century assumption as ParseEntry.
  std::string line = "20" + r.date.substr(6, 2) + "-" + r.date.substr(3, 2) + "-" +
                     r.date.substr(0, 2) + " " + r.time + "  " + r.code + "  " +
                     Escaped(r.funktion) + ": " + Escaped(r.message);
  const std::string meaning = Meaning(r.message, r.code);
  if (!meaning.empty()) line += "  -- " + meaning;
  return line;
}

std::string ParseTime(const std::string& text) {
  std::string digits;
  std::string_view s(text);
  auto num = [&](std::size_t pos, std::size_t n) {
    if (!Digits(s, pos, n)) return false;
    digits += std::string(s.substr(pos, n));
    return true;
  };
  // Text of 8 digits, or of 14 digits, is taken whole. Anything else must be in the dashed form.
  // Examples: "2024-03-07 13:05" gives "20240307130500", and "20240307" gives "20240307000000".
  if (Digits(s, 0, 8) && (s.size() == 8 || (s.size() == 14 && Digits(s, 0, 14)))) {
    digits = text;
  } else if (s.size() >= 10 && num(0, 4) && s[4] == '-' && num(5, 2) && s[7] == '-' && num(8, 2)) {
    if (s.size() > 10) {
      if (s[10] != ' ' && s[10] != 'T') return "";
      if (!(s.size() == 16 || s.size() == 19)) return "";
      if (!num(11, 2) || s[13] != ':' || !num(14, 2)) return "";
      if (s.size() == 19) {
        if (s[16] != ':' || !num(17, 2)) return "";
      } else {
        digits += "00";
      }
    }
  } else {
    return "";
  }
  if (digits.size() == 8) digits += "000000";
  // The day must be a real calendar date. The two-digit string comparisons then hold hours to 23
  // and minutes and seconds to 59.
  if (!pelvaro::IsCalendarDate(digits.substr(0, 8).c_str())) return "";
  if (digits.substr(8, 2) > "23" || digits.substr(10, 2) > "59" || digits.substr(12, 2) > "59")
    return "";
  return digits;
}

}  // namespace pelvaro::admin
