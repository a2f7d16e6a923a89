// Reading the run journal back (Msg/Pelvaro.jsonl, logrotate's .1, and the
// records a run wrote to its stderr when the journal could not be written):
// one record per line, read a piece at a time in bounded memory. A line that
// is no record of this program (cut by a full disk, garbled, from a newer
// version) is one unreadable line, shown as such; a record cut and followed
// on the same line by a whole one yields both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/readers/FileStream.h"

namespace pelvaro::admin {

// A failure as a record names it.
struct JournalFailure {
  std::string function, message, table, statement;
  std::int64_t code = 0;
};

// A warning of a pass record.
struct JournalWarning {
  std::string code, first, last, text;  // first and last: yyyy-mm-dd
  std::int64_t days = 0;
};

struct JournalRecord {
  enum class Type { kStart, kPass, kEnd };
  Type type = Type::kStart;
  std::string run;  // the run's id (with the host of its start, the run)
  std::string at;   // as written, UTC with offset
  std::int64_t atMs = 0;
  std::string mode;  // "A", "G", "X", "M"; "" when the command line named none
  std::string kind;  // "X", "G G1", "A 0000001001", "M", "-"
  // start
  std::string host, pidStart, group, workplace, begin, end, user, db;
  long pid = 0;
  std::vector<std::string> args;
  // pass (workplace, begin and end too: yyyy-mm-dd)
  std::string outcome;  // pass: ok, failed; end: ok, failed, connection-lost, refused
  bool committed = false;
  std::int64_t deleted = 0, written = 0;
  std::optional<JournalFailure> failure;
  std::vector<JournalWarning> warnings;
  // end
  bool stamped = false;
  std::int64_t workplaces = 0, passes = 0, failedPasses = 0, moreFailures = 0;
  std::vector<JournalFailure> failures;
  // where it was read
  std::string source;
  long line = 0;
};

// A record from one line's text; false when it is none (unknown version,
// missing fields, no JSON).
bool ParseJournalRecord(std::string_view line, JournalRecord* out);

// One line that held no record.
struct JournalUnreadable {
  std::string source;
  long line = 0;
  std::string text;  // its first 200 characters, as shown
};

// A journal file, or a captured stderr file (`mixed`: log entries beside the
// records; only lines that begin with a record's opening are read there).
class JournalStream {
 public:
  JournalStream(std::string path, bool mixed);
  // False, with the cause, when the file exists but is no regular file or
  // cannot be read. A missing file holds no records.
  bool Open(std::string* error);
  bool exists() const { return exists_; }
  // The next record, or an unreadable line (*unreadable set instead); false
  // at the end or on a read error (*error set).
  bool Next(JournalRecord* r, std::optional<JournalUnreadable>* unreadable, std::string* error);

 private:
  struct Item {
    std::optional<JournalRecord> record;
    std::optional<JournalUnreadable> unreadable;
  };
  void TakeLine(std::string_view line, bool tooLong);

  std::string path_;
  bool mixed_;
  FileStream file_;
  bool exists_ = false;
  bool done_ = false;
  std::string pending_;    // the start of a line not yet complete
  bool longLine_ = false;  // the current line passed the limit; its rest is skipped
  long line_ = 0;
  std::vector<Item> ready_;
  std::size_t next_ = 0;
};

// The time of a record's "at": milliseconds since 1970 UTC; false when it
// is no such time.
bool JournalTime(std::string_view text, std::int64_t* ms);

}  // namespace pelvaro::admin
