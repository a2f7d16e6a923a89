/*
 * Writes a failure as an FMSG entry to the message log, then passes it to the run journal, which
 * lists it only outside a pass.
 */
#include "main/Report.h"

#include "main/RunJournal.h"
#include "util/MsgLog.h"

namespace pelvaro {

void ReportFailure(const char* funktion, const char* message, int errorCode) {
  LogEntry entry{};
  entry.Funktion = funktion;
  entry.Message = message;
  entry.MsgArt = FMSG;
  entry.ErrorCode = errorCode;
  MsgWrite(&entry);
  JournalReportedFailure(funktion, message, errorCode);
}

}  // namespace pelvaro
