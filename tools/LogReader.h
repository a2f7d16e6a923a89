// Reading the message log back: the entries exactly as the batch program
// writes them (into Msg/Pelvaro.Txt, its ".old", or on stderr when the log
// cannot be written), one record per entry, with what an operator does about
// each.
#pragma once

#include <string>
#include <vector>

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

// Every entry of a file's bytes in file order. Bytes that form no entry
// become one unreadable record each.
std::vector<LogRecord> ParseLog(const std::string& bytes, const std::string& source);

// Reads the file; false when it exists but cannot be read (missing: true,
// nothing appended).
bool ReadLogFile(const std::string& path, std::vector<LogRecord>* out, std::string* error);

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
