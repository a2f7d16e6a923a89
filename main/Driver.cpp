#include "main/Driver.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "db/DbDb.h"
#include "db/rt/Runtime.h"
#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "main/Args.h"
#include "main/Evaluate.h"
#include "main/Recalc.h"
#include "main/Report.h"
#include "main/PassState.h"
#include "main/RunJournal.h"
#include "util/Clock.h"
#include "db/DateCalc.h"
#include "util/DateTime.h"
#include "util/Env.h"
#include "util/MsgLog.h"
#include "util/Text.h"

namespace pelvaro {
namespace {

struct Span {
  char begin[9] = {};
  char end[9] = {};
  char markerDay[9] = {};
  char today[9] = {};
};

// One workplace's pass. When it gets through without failure and its span
// reaches today, the workplace's markers go, as the pass's last statement:
// only those its state holds, and a failed deletion fails the pass. False
// when the connection is lost: the run then ends.
bool EvaluateAndClear(const char* apl, Span& span) {
  const int failure = EvaluateWorkplace(apl, span.begin, span.end, [&] {
    // The end as the pass cut it to its day.
    if (std::strcmp(span.end, span.today) < 0) return;
    const int status = db::Mrk_Del_AplLzm(apl, span.markerDay);
    if (rt::IsFailure(status))
      HaltPass("Mrk_Del_AplLzm", "Fehler bei Delete Kvn563Mrk", status, "Kvn563Mrk",
               "Mrk_Del_AplLzm");
  });
  return !rt::IsConnectionLoss(failure);
}

// The workplaces of a cursor (a group, or all), each over the same days. A
// failed read is reported under `readName` and ends the walk.
template <typename Read>
bool EvaluateEach(Read read, const char* readName, Span& span) {
  db::Kvn531Apl apl{};
  int status;
  while ((status = read(&apl)) == 0) {
    CopyText(span.begin, TextOf(span.markerDay));
    if (!EvaluateAndClear(apl.AplApl, span)) return false;
  }
  if (rt::IsFailure(status)) ReportFailure(readName, "Fehler Apl lesen", status);
  return !rt::IsConnectionLoss(status);
}

// A cursor over workplaces, opened, walked and closed. False when the
// connection is lost.
template <typename Read>
bool EvaluateCursor(int opened, const char* openName, Read read, const char* readName,
                    int (*close)(), Span& span) {
  bool goOn = true;
  if (opened == 0) {
    goOn = EvaluateEach(read, readName, span);
  } else {
    ReportFailure(openName, "Fehler bei Open Kvn531Apl", opened);
    goOn = !rt::IsConnectionLoss(opened);
  }
  close();
  return goOn;
}

// The parameter row of kind 4 valid today receives the run's stamp. False
// when it cannot be read: the run then ends at once. *stamped: the update
// went through.
bool Stamp(const char* user, bool* stamped) {
  db::Kvn591Nzp nzp{};
  nzp.NzpAkz = 4;
  int status = db::Nzp_PKeyRead(&nzp);
  if (status != 0) {
    ReportFailure("Nzp_PKeyRead()", "Fehler bei ReadKey Kvn591Nzp", status);
    return false;
  }
  CopyText(nzp.NzpAus, std::string_view(user, strnlen(user, 8)));
  nzp.NzpAan = 0;
  status = db::Nzp_PKeyUpd(&nzp);
  if (status != 0) ReportFailure("Nzp_PKeyUpd()", "Fehler bei Update Kvn591Nzp", status);
  *stamped = status == 0;
  return true;
}

// A step that got no answer from the database server within the server wait
// limit, where the backend cannot end the wait itself (ODBC): a lost
// connection, reported once, and the run's end in its journal; the run ends
// here without its stamp (the server rolls back the open pass when it finds
// the connection gone).
void ServerStalled(const char* op) {
  constexpr const char* kMessage = "Keine Antwort der Datenbank";
  ReportFailure(op, kMessage, rt::kConnectionLost);
  JournalServerStalled(op, kMessage, rt::kConnectionLost);
  std::_Exit(0);
}

// The run from its connection on; the journal's start and end records are
// written around it.
RunEnd RunSteps(const RunArgs& args, bool* stamped) {
  int status = db::dbConnect();
  if (status != 0) {
    ReportFailure("dbConnect", "Fehlerhafter Connect mit der DB ", status);
    return RunEnd::kDone;
  }
  if (args.refused) {
    ReportFailure(args.refusal.funktion, args.refusal.message, args.refusal.errorCode);
    return RunEnd::kRefused;
  }

  Span span;
  DateText(CurrentEnv()->Now(), span.today);

  if (args.mode != 'M') {
    CopyText(span.begin, TextOf(args.beginDate));
    // Without a calendar row for the day before, the span begins on the given
    // day (the pass refuses a first day that the calendar lacks). A failed
    // read would give every pass another span than asked for: the run ends.
    status = DateCalc(2, -1, span.begin, span.begin);
    if (rt::IsFailure(status)) {
      ReportFailure("Bak_DayAdd", "Fehler bei Read Kvn133Bak", status);
      return RunEnd::kDone;
    }
    CopyText(span.markerDay, TextOf(span.begin));
    CopyText(span.end, std::strcmp(args.endDate, "00000000") == 0 ? TextOf(span.today)
                                                                  : TextOf(args.endDate));
  }

  bool goOn = true;
  switch (args.mode) {
    case 'A':
      goOn = EvaluateAndClear(args.workplace, span);
      break;
    case 'G':
      goOn = EvaluateCursor(db::Apl_Apg_Open(args.workplace), "Apl_Apg_Open", db::Apl_Apg_Read,
                            "Apl_Apg_Read()", db::Apl_Apg_Close, span);
      break;
    case 'X':
      goOn = EvaluateCursor(db::Apl_PKeyOpen("0000000000", "9999999999"), "Apl_PKeyOpen",
                            db::Apl_PKeyRead, "Apl_PKeyRead()", db::Apl_PKeyClose, span);
      break;
    default:
      goOn = RecalculateFromMarkers(span.today);
      break;
  }
  // A lost connection has been reported once; the run ends without a stamp.
  if (!goOn) return RunEnd::kDone;

  if (!Stamp(args.user, stamped)) return RunEnd::kDone;
  db::dbDisconnect();
  return RunEnd::kDone;
}

}  // namespace

void RunBatch(int argc, char** argv) {
  MsgInit(7, ".\\Msg\\Pelvaro.Txt");
  rt::SetServerStallHandler(ServerStalled);
  // The command line is read first for the journal's start record; a refusal
  // is reported once the database is connected, as always.
  const RunArgs args = ReadRunArgs(argc, argv);
  JournalRunStart(argc, argv, args);
  bool stamped = false;
  const RunEnd end = RunSteps(args, &stamped);
  JournalRunEnd(end, stamped);
}

}  // namespace pelvaro
