// The figures of a report: per workplace its records over a span of days and
// their totals, computed in exact seconds from the stored minutes.seconds.
//
// Within a shift, occupied time splits without rest into working (not
// interrupted, outside breaks), interrupted (outside breaks) and time in
// breaks (occupied within the shift model's breaks, interrupted or not); the
// rest of the shift is not occupied. Gap and closing records hold occupied
// time outside shifts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/Records.h"

namespace pelvaro::admin {

struct Totals {
  std::int64_t target = 0;       // shifts' target time
  std::int64_t occupied = 0;     // occupied within shifts
  std::int64_t working = 0;
  std::int64_t interrupted = 0;  // outside breaks
  std::int64_t inBreaks = 0;
  std::int64_t outside = 0;      // occupied in gap and closing records
  int shifts = 0;
  void Add(const Record& r);
  // Shares in per cent; -1 when the base is 0.
  double Occupancy() const;
  double InterruptionShare() const;
  double BreakShare() const;
};

struct WorkplaceReport {
  std::string workplace, group;
  std::vector<Record> records;
  Totals totals;
  std::map<std::string, Totals> days;  // by the begin day of the records
  // The shifts the works calendar and the shift-model assignments plan, by
  // day; a day with planned shifts but no shift record is missing.
  std::map<std::string, int> planned;
  std::vector<std::string> missing;  // yyyymmdd, in order
  int PlannedShifts() const;
  int MissingShifts() const;
};

struct ReportData {
  std::string from, to;  // yyyymmdd
  std::string selection;  // "all workplaces", "group G1", "workplace 0000001001"
  std::vector<WorkplaceReport> workplaces;
  Totals totals;
  std::string stamp, stampUser;  // the latest run stamp, yyyymmddHHMMSS ("" none)
  std::string latestWritten;     // the newest record's NzaDat
  // From the run journal (report --workdir): whether it was read, and the
  // passes that failed or did not finish over days of the span, one line
  // each, as shown.
  bool journalRead = false;
  std::string journalError;
  std::vector<std::string> troubles;
  std::size_t Records() const;
  std::size_t MissingDays() const;
  int PlannedShifts() const;
};

// Seconds since 1970 of a timestamp yyyymmddHHMMSS (local, as stored).
std::int64_t EpochOf(const std::string& ts);
// yyyymmdd of the day that many days after day.
std::string DayPlus(const std::string& day, int n);
// 1 = Monday .. 7 = Sunday.
int Weekday(const std::string& day);

// Per cent with one decimal, or "-" for -1.
std::string Percent(double share);

}  // namespace pelvaro::admin
