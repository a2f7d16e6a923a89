#include "main/Recalc.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbMel.h"
#include "db/rt/Runtime.h"
#include "main/Evaluate.h"
#include "main/PassState.h"
#include "main/Report.h"
#include "db/DateCalc.h"
#include "util/DateTime.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

// The pass of one marker and, as its last statement after a pass without
// failure, the marker's deletion: by its key and its day, so that a marker of
// the same key for another day, written meanwhile, stays. A workplace whose
// pass failed keeps all its markers for this run. False when the connection
// is lost.
bool Serve(const db::Kvn563Mrk& marker, char* today, std::vector<std::string>* failed) {
  char begin[9];
  CopyText(begin, std::string_view(marker.MrkMdt, strnlen(marker.MrkMdt, 8)));
  if (!IsCalendarDate(begin)) {
    // A marker without a real day would give the pass a span whose text
    // bounds delete records it never rebuilds: it is reported and kept.
    ReportFailure("RecalculateFromMarkers", "Unzulaessiges Markerdatum", -1);
    return true;
  }
  int status = DateCalc(2, -1, begin, begin);
  if (rt::IsFailure(status)) {
    ReportFailure("Bak_DayAdd", "Fehler bei Read Kvn133Bak", status);
    return !rt::IsConnectionLoss(status);
  }
  const std::string apl(TextOf(marker.MrkApl));
  const bool failedBefore = std::find(failed->begin(), failed->end(), apl) != failed->end();
  const int failure = EvaluateWorkplace(marker.MrkApl, begin, today, [&] {
    if (failedBefore) return;
    const int deleted = db::Mrk_PKeyDayDel(&marker);
    if (rt::IsFailure(deleted))
      HaltPass("Mrk_PKeyDayDel", "Fehler bei Delete Kvn563Mrk", deleted, "Kvn563Mrk",
               "Mrk_PKeyDayDel");
  });
  if (failure != 0) failed->push_back(apl);
  return !rt::IsConnectionLoss(failure);
}

}  // namespace

bool RecalculateFromMarkers(char* today) {
  db::Kvn563Mrk marker{};
  int status = db::Mrk_MrkKng_Open("LZM");
  if (status != 0) {
    ReportFailure("Mrk_MrkKng_Open", "Fehler bei Open Kvn563Mrk", status);
    db::Mrk_MrkKng_Close();
    return !rt::IsConnectionLoss(status);
  }
  std::vector<std::string> failed;
  while ((status = db::Mrk_MrkKng_Read(&marker)) == 0) {
    if (!Serve(marker, today, &failed)) {
      db::Mrk_MrkKng_Close();
      return false;
    }
  }
  if (rt::IsFailure(status))
    ReportFailure("Mrk_MrkKng_Read", "Cursor-Read fehlgeschlagen ", status);
  db::Mrk_MrkKng_Close();
  return !rt::IsConnectionLoss(status);
}

}  // namespace pelvaro
