// Reading the message log back: the entries exactly as the batch program
// writes them (into Msg/Pelvaro.Txt, its ".old", or on stderr when the log
// cannot be written), one record per entry, with what an operator does about
// each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/readers/FileStream.h"

namespace pelvaro::admin {

struct LogRecord {
  std::string source;    // file it came from
  std::string date;      // as written, DD.MM.YY
  std::string time;      // HH:MM:SS
  std::string when;      // yyyymmddHHMMSS, for ordering and comparing
  std::string kinds;     // "FMSG " as written
  std::string message;   // byte for byte (an unreadable record: its first bytes)
  std::string funktion;  // byte for byte
  std::string code;      // as written
  bool readable = true;  // false: bytes that are no entry (shown raw in message)
};

// The entries of a log's bytes, fed in pieces of any size, in file order:
// each entry as it is complete, in bounded memory whatever the bytes are.
// Bytes that form no entry become one unreadable record for each stretch of
// them (shown cut to 200 characters), an entry longer than 64 KB one
// unreadable record; blank lines between entries and the run journal's
// records (lines that begin with {"v":, which a captured stderr file holds
// beside the entries) are no loss. An unreadable record takes the time of
// the entry before it in the same bytes.
class LogParser {
 public:
  explicit LogParser(std::string source) : source_(std::move(source)) {}
  // Takes further bytes; `last` says no more follow.
  void Feed(std::string_view bytes, bool last);
  // The next complete record, if any.
  bool Next(LogRecord* r);

 private:
  enum class State { kBetween, kEntry, kSkip };
  void Process(bool last);
  void Junk(std::string_view bytes, bool last);
  void FlushJunk();
  void Emit(LogRecord r);

  std::string source_;
  std::string pending_;
  State state_ = State::kBetween;
  // Text between entries: its first characters as shown, whether any of it
  // is more than white space, and where its current line stands.
  std::string junkShown_;
  bool junkAny_ = false;
  bool lineStart_ = true;
  bool journalLine_ = false;
  std::string lineHead_;
  std::string lastWhen_;
  std::vector<LogRecord> ready_;
  std::size_t next_ = 0;
};

// Every entry of a file's bytes in file order (see LogParser).
std::vector<LogRecord> ParseLog(const std::string& bytes, const std::string& source);

// A log file read entry by entry, a piece at a time (see LogParser). Only a
// regular file is read; a missing file has no entries.
class LogStream {
 public:
  explicit LogStream(const std::string& path);
  // False, with the cause, when the file exists but is no regular file or
  // cannot be read.
  bool Open(std::string* error);
  bool exists() const { return exists_; }
  // The next record: false at the end, or on a read error (*error set).
  bool Next(LogRecord* r, std::string* error);

 private:
  std::string path_;
  FileStream file_;
  LogParser parser_;
  bool exists_ = false;
  bool done_ = false;
};

// An entry that is no failure: an insert refused because the record exists
// already (code -1 of Nza_PKeyIns); the pass went on. Every other entry,
// and every unreadable one, is a failure.
bool IsFailure(const LogRecord& r);

// One line: "yyyy-mm-dd HH:MM:SS  CODE  FUNKTION: MESSAGE  -- what it means",
// the texts in UTF-8 with their control characters escaped (see Escaped).
std::string FormatRecord(const LogRecord& r);

// What an entry means for an operator, in a few words; "" when unknown.
std::string Meaning(const std::string& message, const std::string& code);

// yyyymmddHHMMSS from "yyyy-mm-dd[ HH:MM[:SS]]", "yyyy-mm-ddTHH:MM[:SS]" or
// "yyyymmdd[HHMMSS]"; "" when the text is none of these.
std::string ParseTime(const std::string& text);

}  // namespace pelvaro::admin
