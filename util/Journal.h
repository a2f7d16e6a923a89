// The run journal's file: machine-readable records, one JSON object per line,
// appended whole beside the message log. The file is opened and closed for
// every record, as the log is, so that it can be moved aside (rotated) at
// any time; it is never read by the batch program. A record that cannot be
// written goes to the standard error stream as one line, and so does every
// later record of the process: the file is not tried again.
#pragma once

#include <string_view>

namespace pelvaro {

// Names the journal file (a system path such as ".\Msg\Pelvaro.jsonl");
// before this call nothing is written. Touches no file.
void JournalFileInit(const char* name);
bool JournalFileOpen();

// Appends one record (a JSON object without its line end) and its line end.
// With `sync` the record reaches the disk before the call returns. The
// journal's folder is created when it is missing (that one folder only). A
// file held by another writer (or refused) is waited for, briefly at first,
// then as the log is: about 10 seconds at most.
void JournalAppend(std::string_view record, bool sync);

// Test hook: back to the state at process start.
void JournalResetForTest();

}  // namespace pelvaro
