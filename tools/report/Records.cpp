/*
 * Turns evaluation rows read through the db layer's cursors into Record values, and provides the
 * formatters a report uses for durations, days and times. Each Read function opens a cursor, reads
 * until the cursor reports kNoData, closes it, and returns 0. A read that stops with any other
 * status returns that status made negative, so the caller never takes it for the end of the data.
 * RecordOf converts stored minutes.seconds durations to seconds through MinSecToSeconds.
 */
#include "tools/report/Records.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "db/rt/Runtime.h"
#include "main/Codes.h"
#include "util/DateTime.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {}

const char* KindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kShift:
      return "shift";
    case RecordKind::kGap:
      return "gap";
    case RecordKind::kClosing:
      return "closing";
  }
  // A value outside the three kinds gives "?".
  return "?";
}

const char* DrawnName(Drawn drawn) {
  switch (drawn) {
    case Drawn::kAtTimes:
      return "times";
    case Drawn::kOutOfDate:
      return "out-of-date";
    case Drawn::kNotAtTimes:
      return "not-at-times";
    case Drawn::kNotReplayed:
      break;
  }
  // kNotReplayed, and any value not listed, give "not-replayed".
  return "not-replayed";
}

std::int64_t MinSecToSeconds(double value) {
  if (!std::isfinite(value)) return 0;
  const bool negative = value < 0;
  // Rounding to hundredths absorbs a stored value slightly off its decimal: 430.39 gives 43039
  // hundredths, that is 430·60 + 39 = 25839 seconds. The sign is taken off before rounding and put
  // back after, so -1.30 gives -90.
  const std::int64_t hundredths = std::llround(std::fabs(value) * 100);
  const std::int64_t seconds = hundredths / 100 * 60 + hundredths % 100;
  return negative ? -seconds : seconds;
}

// A NaN or infinity reads as 0 here, as it does in MinSecToSeconds.
std::int64_t WholeMinutes(double value) { return std::isfinite(value) ? std::llround(value) : 0; }

std::string HMmSs(std::int64_t seconds) {
  const std::int64_t a = std::llabs(seconds);
  char buf[48];
  // The magnitude is formatted and the sign prefixed: -3725 gives -1:02:05.
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", seconds < 0 ? "-" : "",
                static_cast<long long>(a / 3600), static_cast<long long>(a / 60 % 60),
                static_cast<long long>(a % 60));
  return buf;
}

std::string HMm(std::int64_t seconds) {
  const std::int64_t a = std::llabs(seconds);
  char buf[48];
  // The sign appears only from one minute up, so -59 prints 0:00 rather than -0:00, and -3725
  // prints -1:02.
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", seconds < 0 && a >= 60 ? "-" : "",
                static_cast<long long>(a / 3600), static_cast<long long>(a / 60 % 60));
  return buf;
}

std::string IsoDay(const std::string& day) {
  // Shorter texts pass through; longer ones use only their first eight characters.
  if (day.size() < 8) return day;
  return day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
}

std::string IsoTime(const std::string& ts) {
  // A text shorter than fourteen characters is formatted as a day.
  if (ts.size() < 14) return IsoDay(ts);
  return IsoDay(ts.substr(0, 8)) + " " + ts.substr(8, 2) + ":" + ts.substr(10, 2) + ":" +
         ts.substr(12, 2);
}

std::int64_t Record::Span() const {
  const int d = pelvaro::TimeDiffSec(end.c_str(), begin.c_str());
  // A difference of zero or less gives 0.
  return d > 0 ? d : 0;
}

Record RecordOf(const db::Kvn590Nza& n) {
  Record r;
  r.workplace = std::string(pelvaro::TextOf(n.NzaApl));
  r.shift = std::string(pelvaro::TextOf(n.NzaPnr));
  r.model = std::string(pelvaro::TextOf(n.NzaEmo));
  r.dayType = std::string(pelvaro::TextOf(n.NzaTtp));
  // Day and time are stored apart and joined here into yyyymmddHHMMSS.
  r.begin = std::string(pelvaro::TextOf(n.NzaDtmDay)) + std::string(pelvaro::TextOf(n.NzaDtmTime));
  r.end = std::string(pelvaro::TextOf(n.NzaEdtDay)) + std::string(pelvaro::TextOf(n.NzaEdtTime));
  r.written = std::string(pelvaro::TextOf(n.NzaDat));
  // Any model other than kGapShiftModel makes a shift. A gap-model record is a closing when NzaErf
  // is empty, and a gap otherwise.
  r.kind = r.model != pelvaro::kGapShiftModel  ? RecordKind::kShift
           : pelvaro::TextOf(n.NzaErf).empty() ? RecordKind::kClosing
                                               : RecordKind::kGap;
  r.occupied = MinSecToSeconds(n.NzaBzA);
  r.working = MinSecToSeconds(n.NzaNza);
  r.interrupted = MinSecToSeconds(n.NzaUza);
  r.breakWorking = MinSecToSeconds(n.NzaPza);
  r.breakInterrupted = MinSecToSeconds(n.NzaPzu);
  r.targetMinutes = WholeMinutes(n.NzaSol);
  r.modelBreakMinutes = WholeMinutes(n.NzaPau);
  return r;
}

std::int64_t Record::NotOccupied() const {
  // Only shifts count; a gap or closing, or an occupied time at or above the span, gives 0.
  return kind == RecordKind::kShift && Span() > occupied ? Span() - occupied : 0;
}

int ReadRecords(const std::string& workplace, const std::string& from, const std::string& to,
                std::vector<Record>* out) {
  int status = db::Nza_Apl_Open(workplace.c_str(), from.c_str(), to.c_str());
  if (status != 0) {
    // The cursor is closed even when opening it failed; a positive status is negated, so every
    // failure comes back below zero.
    db::Nza_Apl_Close();
    return status < 0 ? status : -status;
  }
  db::Kvn590Nza n{};
  while ((status = db::Nza_Apl_Read(&n)) == 0) {
    out->push_back(RecordOf(n));
    // The row is reset before each read, so no field of the previous row carries into the next.
    n = db::Kvn590Nza{};
  }
  db::Nza_Apl_Close();
  return status == rt::kNoData ? 0 : (status < 0 ? status : -status);
}

int ReadCalendarDays(const std::string& from, const std::string& to,
                     std::vector<std::string>* days) {
  static const rt::Statement kDays{
      "Report_BakDays",
      "select TO_CHAR(BakDtm,'yyyymmdd')  from KvSystem.Kvn133Bak where (TO_CHAR(BakDtm,"
      "'yyyymmdd')>=:b0 and TO_CHAR(BakDtm,'yyyymmdd')<=:b1) order by BakDtm"};
  // Eight digits plus the terminator; these buffers are the cursor's bind variables.
  char first[9] = {}, last[9] = {}, day[9] = {};
  pelvaro::CopyText(first, from);
  pelvaro::CopyText(last, to);
  const rt::HostVar in[] = {rt::Text(first), rt::Text(last)};
  const rt::HostVar out[] = {rt::Text(day)};
  rt::Cursor cursor;
  int status = rt::Open(cursor, kDays, in);
  if (status == rt::kOk) {
    while ((status = rt::Fetch(cursor, out)) == rt::kOk)
      if (days->empty() || days->back() != day) days->push_back(day);
    rt::Close(cursor);
  }
  return status == rt::kNoData ? 0 : (status < 0 ? status : -status);
}

int ReadPlannedShifts(const std::string& workplace, const std::string& group,
                      const std::vector<std::string>& days, std::map<std::string, int>* planned,
                      PlanCache* cache) {
  std::int32_t own = 0;
  int status = db::Aem_Count(workplace.c_str(), &own);
  // kNoData from the count means the workplace has no assignments of its own.
  if (status != 0 && status != rt::kNoData) return status < 0 ? status : -status;
  db::AemDayRow row{};
  // A workplace with its own assignments is looked up under itself with AemKng 2; otherwise it is
  // looked up under its group with AemKng 1.
  row.AemKng = own > 0 ? 2 : 1;
  const std::string owner = own > 0 ? workplace : group;
  if (owner.empty()) return 0;  // no group: no shift model applies
  pelvaro::CopyText(row.AemApg, owner);
  for (const std::string& day : days) {
    // The key joins owner, AemKng and day, so every workplace of one group reuses the group's
    // counts.
    std::string key = owner + "|" + std::to_string(row.AemKng);
    key += "|" + day;
    auto known = cache->find(key);
    int shifts = 0;
    if (known != cache->end()) {
      shifts = known->second;
    } else {
      pelvaro::CopyText(row.KalDtm, day);
      status = db::Aem_Apg_Open(&row);
      // Reading into a copy keeps row's key fields intact for the next day's open.
      db::AemDayRow read = row;
      if (status == 0)
        while ((status = db::Aem_Apg_Read(&read)) == 0) ++shifts;
      db::Aem_Apg_Close();
      // The first failed read ends the call, leaving planned with the days done so far; the cache
      // receives only complete counts.
      if (status != rt::kNoData) return status < 0 ? status : -status;
      (*cache)[key] = shifts;
    }
    if (shifts > 0) (*planned)[day] = shifts;
  }
  return 0;
}

int ReadWorkplaces(const std::string& group, std::vector<std::string>* out,
                   std::vector<std::string>* groups) {
  const bool all = group.empty();
  // With no group, every workplace is read by primary key between the two bounds; otherwise only
  // the group's members are read.
  int status = all ? db::Apl_PKeyOpen("0000000000", "9999999999") : db::Apl_Apg_Open(group.c_str());
  db::Kvn531Apl apl{};
  if (status == 0) {
    while ((status = all ? db::Apl_PKeyRead(&apl) : db::Apl_Apg_Read(&apl)) == 0) {
      out->push_back(std::string(pelvaro::TextOf(apl.AplApl)));
      // When groups is given, it stays parallel to out.
      if (groups) groups->push_back(std::string(pelvaro::TextOf(apl.AplApg)));
    }
  }
  // The close matches whichever open was chosen, and runs even when that open failed.
  if (all)
    db::Apl_PKeyClose();
  else
    db::Apl_Apg_Close();
  return status == rt::kNoData ? 0 : (status < 0 ? status : -status);
}

}  // namespace pelvaro::admin
