#include "main/Evaluate.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbMel.h"
#include "db/rt/Runtime.h"
#include "main/Accounting.h"
#include "main/Codes.h"
#include "main/PassState.h"
#include "main/Replay.h"
#include "main/RunCache.h"
#include "main/RunJournal.h"
#include "util/DateTime.h"
#include "util/Text.h"

namespace pelvaro {
namespace {

constexpr double kOneSecond = 0.01;  // one second in minutes.seconds form

bool Same(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n) == 0; }

// Two rows of the day's shift-model cursor that agree in every field.
bool SameRow(const db::AemDayRow& a, const db::AemDayRow& b) {
#define PELVARO_SAME_TEXT(f) Same(a.f, b.f, sizeof a.f)
#define PELVARO_SAME_NUM(f) (a.f == b.f)
  return PELVARO_SAME_NUM(AemKng) && PELVARO_SAME_TEXT(AemApg) && PELVARO_SAME_TEXT(AemEmo) &&
         PELVARO_SAME_TEXT(AemGvo) && PELVARO_SAME_TEXT(AemBez) && PELVARO_SAME_TEXT(AemTxt) &&
         PELVARO_SAME_TEXT(AemKal) && PELVARO_SAME_NUM(AemLkz) && PELVARO_SAME_NUM(AemVzt) &&
         PELVARO_SAME_NUM(AemEzt) && PELVARO_SAME_NUM(AemPrz) && PELVARO_SAME_NUM(AemAfz) &&
         PELVARO_SAME_NUM(AemApz) && PELVARO_SAME_NUM(AemPrp) && PELVARO_SAME_NUM(AemAfp) &&
         PELVARO_SAME_NUM(AemApp) && PELVARO_SAME_TEXT(KalBtp) && PELVARO_SAME_NUM(BakJhr) &&
         PELVARO_SAME_NUM(BakMon) && PELVARO_SAME_NUM(BakWch) && PELVARO_SAME_NUM(BakWtg) &&
         PELVARO_SAME_NUM(BakJtg) && PELVARO_SAME_TEXT(KalDtm) && PELVARO_SAME_NUM(AemMaz);
#undef PELVARO_SAME_TEXT
#undef PELVARO_SAME_NUM
}

// "00:0000:00" with the hours and minutes of the window's begin and end.
void WindowText(db::Kvn590Nza* rec) {
  char text[11] = "00:0000:00";
  auto put = [&](std::size_t at, const char* time, std::size_t from) {
    for (std::size_t k = 0; k < 2; ++k) {
      if (from + k < 6 && time[from + k] != '\0') {
        text[at + k] = time[from + k];
      } else {
        break;
      }
    }
  };
  if (strnlen(rec->NzaDtmTime, 7) >= 4) {
    put(0, rec->NzaDtmTime, 0);
    put(3, rec->NzaDtmTime, 2);
  }
  if (strnlen(rec->NzaEdtTime, 7) >= 4) {
    put(5, rec->NzaEdtTime, 0);
    put(8, rec->NzaEdtTime, 2);
  }
  CopyText(rec->NzaPnr, std::string_view(text, 10));
}

// Gap and closing windows: accounted, then written from one second of
// occupied time on.
void FinishGapRecord(db::Kvn590Nza* rec, std::int32_t& running, std::int32_t& interrupted,
                     WindowKind kind, const char* funktion, const char* message) {
  CopyText(rec->NzaEmo, kGapShiftModel);
  WindowText(rec);
  AccountIntervals(rec, running, interrupted);
  if (gPass.Halted) return;
  rec->NzaIst = rec->NzaBzA;
  rec->NzaSol = 0;
  rec->NzaPau = 0;
  if (gRecorder) {  // a replay: every window, written or not, and nothing written
    gRecorder->Window(kind, *rec);
    return;
  }
  if (rec->NzaBzA >= kOneSecond) {
    int status = db::Nza_PKeyIns(rec);
    if (status == 0)
      ++gPass.Written;
    else
      WriteFailed(funktion, message, status, "Kvn590Nza", "Nza_PKeyIns");
  }
}

std::int32_t ShiftMinutes(const db::Kvn533Emo& s) {
  return s.EmoEnd > s.EmoBeg ? s.EmoEnd - s.EmoBeg : s.EmoEnd + 1440 - s.EmoBeg;
}

// The break minutes of every shift of the model and day type on the day: the
// same for each shift of one shift-model row, so read once per row.
std::int32_t BreakMinutes(RunCache& cache, const db::AemDayRow& row, const db::Kvn533Emo& s,
                          std::optional<std::int32_t>* once) {
  if (!once->has_value()) {
    db::EmoPmsRow pause{};
    CopyText(pause.EmoEmo, TextOf(s.EmoEmo));
    CopyText(pause.EmoTtp, TextOf(s.EmoTtp));
    pause.PmsPse = 0;
    ReadOk(cache.SumPause(&pause, row.KalDtm), "Pms_SumPause", "Select", "Kvn535Pms");
    *once = pause.PmsPse;
  }
  return **once;
}

// The shift record up to its break minutes, before accounting.
void BuildShiftRecord(RunCache& cache, const db::AemDayRow& row, const db::Kvn533Emo& s,
                      std::optional<std::int32_t>* breakMinutes, db::Kvn590Nza* a) {
  InitResultRecord(a);
  a->NzaWtg = row.BakWtg;
  a->NzaWoc = row.BakWch;
  a->NzaJtg = row.BakJtg;
  CopyText(a->NzaTtp, TextOf(row.KalBtp));
  CopyText(a->NzaErf, "PELVAR");
  CopyText(a->NzaDtmDay, TextOf(row.KalDtm));
  MinToTime(s.EmoBeg, a->NzaDtmTime);
  if (s.EmoBeg < s.EmoEnd)
    CopyText(a->NzaEdtDay, TextOf(row.KalDtm));
  else  // without a calendar row for the next day, the shift's own day
    ReadOk(cache.DayAdd(1, row.KalDtm, a->NzaEdtDay), "Bak_DayAdd", "Read", "Kvn133Bak");
  MinToTime(s.EmoEnd, a->NzaEdtTime);
  CopyText(a->NzaPnr, TextOf(s.EmoTxt));
  CopyText(a->NzaEmo, TextOf(s.EmoEmo));

  a->NzaSol = ShiftMinutes(s);
  a->NzaPau = BreakMinutes(cache, row, s, breakMinutes);
}

// The counts hold for 00:00 of the pass's first day. The messages from then
// up to the first shift's begin on that day lie in no record, but they still
// move the counts: walked as a gap window is, and nothing is written.
void WalkBeforeFirstShift(const char (&firstBegin)[7], std::int32_t& running,
                          std::int32_t& interrupted) {
  if (std::strcmp(firstBegin, "000000") == 0) return;  // an empty window
  db::Kvn590Nza before;
  InitResultRecord(&before);
  CopyText(before.NzaDtmDay, TextOf(gPass.LastDate));
  CopyText(before.NzaEdtDay, TextOf(gPass.LastDate));
  CopyText(before.NzaEdtTime, TextOf(firstBegin));
  AccountIntervals(&before, running, interrupted);
  if (gRecorder) gRecorder->Forget();  // no record holds that time
}

}  // namespace

void CountOpenPositions(const char* apl, const char* day, std::int32_t& running,
                        std::int32_t& interrupted, bool* belowNone) {
  db::Kvn565Map map{};
  if (Opened(db::Map_Apl_Open(apl), "Map_Apl_Open", "Kvn565Map")) {
    while (Fetched(db::Map_Apl_Read(&map), "Map_Apl_Read", "Kvn565Map")) {
      if (std::strcmp(map.MapObj, kRunningObject) == 0) {
        running += 1;
        if (std::strcmp(map.Map00U, kInterruptedFlag) == 0) interrupted += 1;
      }
    }
  }
  db::Map_Apl_Close();
  if (gPass.Halted) return;

  // Walking back, newest first, undoes every message since the start of the day.
  db::Kvn560Mel mel{};
  if (Opened(db::Mel_AplDesc_Open(apl, day), "Mel_AplDesc_Open", "Kvn560Mel")) {
    while (Fetched(db::Mel_AplDesc_Read(&mel), "Mel_AplDesc_Read", "Kvn560Mel")) {
      switch (RoleOf(mel.MelMsk)) {
        case MessageRole::kBegin:
          if (running == 0 && belowNone) *belowNone = true;
          running = running > 0 ? running - 1 : 0;
          break;
        case MessageRole::kEnd:
          running += 1;
          break;
        case MessageRole::kInterrupt:
          interrupted = interrupted > 0 ? interrupted - 1 : 0;
          break;
        case MessageRole::kResume:
          interrupted += 1;
          break;
        case MessageRole::kNone:
          break;
      }
    }
  }
  db::Mel_AplDesc_Close();
}

void EvaluateShiftModel(RunCache& cache, const db::AemDayRow& row, std::int32_t& running,
                        std::int32_t& interrupted) {
  db::Kvn533Emo shift{};
  KeptCursor<db::Kvn533Emo> shifts(&cache,
                                   CursorKey({"Emo_PKey", TextOf(row.AemEmo), TextOf(row.KalBtp)}));
  bool have = Opened(shifts.Open([&] { return db::Emo_PKeyOpen(row.AemEmo, row.KalBtp); }),
                     "Emo_PKeyOpen", "Kvn533Emo") &&
              Fetched(shifts.Read(db::Emo_PKeyRead, &shift), "Emo_PKeyRead", "Kvn533Emo");
  if (have && gPass.FirstShift) {
    char firstBegin[7];
    MinToTime(shift.EmoBeg, firstBegin);
    WalkBeforeFirstShift(firstBegin, running, interrupted);
    CopyText(gPass.LastTime, TextOf(firstBegin));
    gPass.FirstShift = 0;
    have = !gPass.Halted;
  }
  db::Kvn590Nza a, gap;
  std::optional<std::int32_t> breakMinutes;
  while (have) {
    BuildShiftRecord(cache, row, shift, &breakMinutes, &a);
    if (gPass.Halted) break;
    if (std::strcmp(gPass.LastTime, a.NzaDtmTime) != 0 ||
        std::strcmp(gPass.LastDate, a.NzaDtmDay) != 0) {
      gap = a;
      CopyText(gap.NzaDtmDay, TextOf(gPass.LastDate));
      CopyText(gap.NzaDtmTime, TextOf(gPass.LastTime));
      CopyText(gap.NzaEdtDay, TextOf(a.NzaDtmDay));
      CopyText(gap.NzaEdtTime, TextOf(a.NzaDtmTime));
      FinishGapRecord(&gap, running, interrupted, WindowKind::kGap, "Nza_PKeyIns",
                      "Nza_PKeyIns(Dummy-Satz)");
      if (gPass.Halted) break;
    }
    AccountShiftTime(cache, &a, shift, running, interrupted);
    if (gPass.Halted) break;
    a.NzaIst = a.NzaBzA;
    CopyText(gPass.LastDate, TextOf(a.NzaEdtDay));
    CopyText(gPass.LastTime, TextOf(a.NzaEdtTime));
    if (shift.EmoArt == 2) a.NzaSol = 0;
    if (gRecorder) {
      gRecorder->Window(WindowKind::kShift, a);
    } else {
      int ins = db::Nza_PKeyIns(&a);
      if (ins == 0)
        ++gPass.Written;
      else
        WriteFailed("Nza_PKeyIns()", "Nza_PKeyIns", ins, "Kvn590Nza", "Nza_PKeyIns");
    }
    have = !gPass.Halted &&
           Fetched(shifts.Read(db::Emo_PKeyRead, &shift), "Emo_PKeyRead", "Kvn533Emo");
  }
  shifts.Close(db::Emo_PKeyClose);
}

void WriteClosingRecord(const db::AemDayRow& row, std::int32_t& running,
                        std::int32_t& interrupted) {
  db::Kvn590Nza k;
  InitResultRecord(&k);
  CopyText(k.NzaDtmDay, TextOf(gPass.LastDate));
  CopyText(k.NzaDtmTime, TextOf(gPass.LastTime));
  CopyText(k.NzaEdtDay, TextOf(row.KalDtm));
  CopyText(k.NzaEdtTime, "235959");
  FinishGapRecord(&k, running, interrupted, WindowKind::kClosing, "Nza_PKeyIns",
                  "Nza_PKeyIns(NZA-Dummy-Abschluss)");
}

namespace {

// The pass under its workplace lock: from the check of the first day through
// the deletion to the closing record. Returns early when the pass halts.
void RunPass(RunCache& cache, char* begin, char* end) {
  // Nothing is deleted for a span whose first day the calendar lacks: its
  // records could not be rebuilt.
  if (!BeginDayKnown(cache, begin)) return;
  const int status = db::Nza_Del_SA12(gPass.PassWorkplace, begin, end);
  if (status != 0) {
    // The old records stay as they are; none is written beside them.
    HaltPass("Nza_Del_SA12", "Fehler bei Delete Kvn590Nza", status, "Kvn590Nza", "Nza_Del_SA12");
    return;
  }
  gPass.Deleted = rt::RowsProcessed();
  EvaluateDays(cache, begin, end);
}

}  // namespace

bool BeginDayKnown(RunCache& cache, const char* begin) {
  char first[9];
  const int status = cache.DayAdd(0, begin, first);
  if (status == 0) return true;
  HaltPass("EvaluateWorkplace", "Beginndatum nicht im Betriebskalender", status, "Kvn133Bak",
           "Bak_DayAdd");
  return false;
}

void EvaluateDays(RunCache& cache, char* begin, char* end, bool* bufferDisagrees) {
  std::int32_t running = 0, interrupted = 0;
  CountOpenPositions(gPass.PassWorkplace, begin, running, interrupted, bufferDisagrees);
  if (gPass.Halted) return;

  db::AemDayRow row{};
  CopyText(row.AemApg, TextOf(gPass.PassWorkplace));
  row.AemKng = 2;
  std::int32_t own = 0;
  if (!ReadOk(db::Aem_Count(gPass.PassWorkplace, &own), "Aem_Count", "Count", "Kvn532Aem")) return;
  if (own == 0) {
    row.AemKng = 1;
    db::Kvn531Apl workplace{};
    CopyText(workplace.AplApl, TextOf(gPass.PassWorkplace));
    // No such workplace (1403) leaves its group empty: no shift model applies.
    if (!ReadOk(db::Apl_PKeySel(&workplace), "Apl_PKeySel", "Select", "Kvn531Apl")) return;
    CopyText(row.AemApg, TextOf(workplace.AplApg));
  }

  std::vector<db::AemDayRow> dayRows;
  while (std::strncmp(begin, end, 9) <= 0) {
    CopyText(row.KalDtm, std::string_view(begin, strnlen(begin, 8)));
    dayRows.clear();
    KeptCursor<db::AemDayRow> models(
        &cache,
        CursorKey({"Aem_Apg", TextOf(row.AemApg), std::to_string(row.AemKng), TextOf(row.KalDtm)}));
    if (Opened(models.Open([&] { return db::Aem_Apg_Open(&row); }), "Aem_Apg_Open", "Kvn532Aem")) {
      while (!gPass.Halted &&
             Fetched(models.Read(db::Aem_Apg_Read, &row), "Aem_Apg_Read", "Kvn532Aem")) {
        // The cursor joins every shift of the model, so one assignment comes
        // once per shift; each distinct row is evaluated once.
        bool repeated = false;
        for (const auto& seen : dayRows) repeated = repeated || SameRow(seen, row);
        if (repeated) continue;
        dayRows.push_back(row);
        EvaluateShiftModel(cache, row, running, interrupted);
      }
    }
    models.Close(db::Aem_Apg_Close);
    if (gPass.Halted) return;
    if (dayRows.empty()) {
      // No shift that day: a day type without shifts, or no assignment at
      // all, which the pass's record warns of.
      db::AemDayRow ask{};
      CopyText(ask.AemApg, TextOf(row.AemApg));
      ask.AemKng = row.AemKng;
      CopyText(ask.KalDtm, TextOf(row.KalDtm));
      std::int32_t assigned = 0;
      if (!ReadOk(db::Aem_DayCount(&ask, &assigned), "Aem_DayCount", "Count", "Kvn532Aem")) return;
      if (assigned == 0) NoteDayWithoutModel(row.KalDtm);
    }

    const bool lastDay = std::strncmp(begin, end, 9) == 0;
    if (lastDay) {
      WriteClosingRecord(row, running, interrupted);
      if (gPass.Halted) return;
    }

    const int status = cache.DayAdd(1, begin, begin);
    if (status != 0) {
      // No calendar row for the next day: the pass must not repeat a day.
      // Days left unevaluated fail the pass; the span is complete when only
      // the day after the last one is missing.
      // What the pass evaluated up to the calendar's end stays; a failed
      // read undoes it.
      if (lastDay)
        ReadOk(status, "Bak_DayAdd", "Read", "Kvn133Bak");
      else if (status == rt::kNoData)
        StopPass("EvaluateWorkplace", "Kein Folgetag im Betriebskalender", status, "Kvn133Bak",
                 "Bak_DayAdd");
      else
        HaltPass("EvaluateWorkplace", "Kein Folgetag im Betriebskalender", status, "Kvn133Bak",
                 "Bak_DayAdd");
      return;
    }
  }
}

namespace {

// A lock or a state not had: another run or session held it past the lock
// limit, or something else kept the pass from it (its status tells what).
const char* NotHad(int status, const char* otherwise) {
  return status == rt::kResourceBusy ? "Arbeitsplatz von anderem Lauf belegt" : otherwise;
}

// The pass in its transaction: committed when it ends without a failure that
// undoes it, else rolled back, so that a failed pass changes nothing. Its
// master data are read within it and kept for it only.
void PassInTransaction(char* begin, char* end, const std::function<void()>& lastStatement) {
  const int begun = rt::BeginPass();
  if (begun != 0) {
    HaltPass("EvaluateWorkplace", NotHad(begun, "Fehler bei Beginn der Transaktion"), begun,
             nullptr, "BeginPass");
    return;
  }
  {
    RunCache cache;
    RunPass(cache, begin, end);
    if (gPass.Failure == 0 && lastStatement) lastStatement();
  }
  if (gPass.Discard) {
    rt::EndPass(false);
    return;
  }
  const int committed = rt::EndPass(true);
  if (committed != 0)
    HaltPass("EvaluateWorkplace", "Fehler bei Commit Kvn590Nza", committed, "Kvn590Nza", "Commit");
  else
    gPass.Committed = true;
}

}  // namespace

void StartPassState(const char* apl, const char* begin) {
  CopyText(gPass.LastDate, std::string_view(begin, strnlen(begin, 8)));
  CopyText(gPass.LastTime, "000000");
  CopyText(gPass.PassWorkplace, std::string_view(apl, strnlen(apl, 10)));
  gPass.FirstShift = 1;
  gPass.Failure = 0;
  gPass.Halted = false;
  gPass.Discard = false;
  ResetPassRecord();
}

int EvaluateWorkplace(const char* apl, char* begin, char* end,
                      const std::function<void()>& lastStatement) {
  TakeEvaluationTime();
  if (std::strncmp(end, gPass.EvalTime, 8) > 0)
    CopyText(end, 9, std::string_view(gPass.EvalTime, 8));

  StartPassState(apl, begin);
  JournalPassBegin(gPass.PassWorkplace, begin, end);

  // One pass per workplace at a time, whatever other runs do: a pass that
  // waited too long for another's leaves the workplace as it is. The lock
  // comes first, the pass's state after it: a pass queued behind another
  // sees what that one committed.
  const int locked = rt::LockWorkplace(gPass.PassWorkplace);
  if (locked != 0) {
    HaltPass("EvaluateWorkplace", NotHad(locked, "Fehler bei Sperre des Arbeitsplatzes"), locked,
             nullptr, "LockWorkplace");
    JournalPassEnd();
    return gPass.Failure;
  }
  PassInTransaction(begin, end, lastStatement);
  rt::UnlockWorkplace(gPass.PassWorkplace);
  JournalPassEnd();
  return gPass.Failure;
}

}  // namespace pelvaro
