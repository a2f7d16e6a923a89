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
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/report/Records.h"

namespace pelvaro::admin {

struct Totals {
  std::int64_t target = 0;    // shifts' target time
  std::int64_t occupied = 0;  // occupied within shifts
  std::int64_t working = 0;
  std::int64_t interrupted = 0;  // outside breaks
  std::int64_t inBreaks = 0;
  std::int64_t breakWorking = 0;      // in breaks, not interrupted
  std::int64_t breakInterrupted = 0;  // in breaks, interrupted
  std::int64_t notOccupied = 0;       // the rest of the shifts' windows
  std::int64_t outside = 0;           // occupied in gap and closing records
  int shifts = 0;
  void Add(const Record& r);
  // Shares in per cent; -1 when the base is 0.
  double Occupancy() const;
  double InterruptionShare() const;
  double BreakShare() const;
};

// A workplace's part of the report: its totals, over the span and per day.
// Its records are not kept here: they are read, summed and put aside (see
// RecordSpill), and drawn one workplace at a time.
struct WorkplaceReport {
  std::string workplace, group;
  std::size_t records = 0;
  Totals totals;
  std::map<std::string, Totals> days;  // by the begin day of the records
  // The shifts that the works calendar and the workplace's shift-model
  // assignment plan on the days that are due (before today, or holding a
  // shift record); the days among them that hold no shift record are
  // missing: day -> its planned shifts.
  int planned = 0;
  std::map<std::string, int> missing;
  int MissingShifts() const;
  // How its records are drawn (see Drawn), and why none could be replayed
  // when that is so.
  std::size_t drawn[4] = {};
  std::string notReplayed;
};

// The report's longest bar: a record is drawn on the days it runs into up to
// this many days after its begin day (the evaluation writes none that long).
constexpr int kMostDaysDrawn = 7;
// Days without records between two that hold some are shown up to this many
// in a row (a weekend, a holiday week); a longer stretch is left out.
constexpr int kLongestGapShown = 7;

// The days a report shows: cut from the span asked for to the days that hold
// records or are missing, with the short stretches between them.
struct ShownDays {
  std::vector<std::string> days;  // yyyymmdd, in order
  std::int64_t leftOut = 0;       // days between them left out
};

struct ReportData {
  std::string from, to;   // yyyymmdd, as asked for
  std::string selection;  // "all workplaces", "group G1", "workplace 0000001001"
  std::vector<WorkplaceReport> workplaces;
  Totals totals;
  // The days on which records begin, and those into which a record runs on
  // (see kMostDaysDrawn); yyyymmdd.
  std::set<std::string> recordDays, runDays;
  // The days that some workplace misses (yyyymmdd): shown like days with records.
  std::set<std::string> missingDays;
  std::string stamp, stampUser;  // the latest run stamp, yyyymmddHHMMSS ("" none)
  std::string latestWritten;     // the newest record's NzaDat
  // From the run journal (report --workdir): whether it was read, and the
  // passes that failed or did not finish over days of the span, one line
  // each, in UTF-8.
  bool journalRead = false;
  std::vector<std::string> troubles;
  std::size_t Records() const;
  // The records drawn that way, over all workplaces.
  std::size_t DrawnAs(Drawn how) const;
  // Sums a workplace's records into it and into the whole, and notes their days.
  void Add(WorkplaceReport* w, const std::vector<Record>& records);
  // Notes the shifts planned for a workplace whose records were added
  // (planned: day -> shifts); `today` (yyyymmdd) and the days after it are
  // not yet due unless they hold a shift record.
  void AddPlanned(WorkplaceReport* w, const std::map<std::string, int>& planned,
                  const std::string& today);
  // Workplace days missing, their planned shifts, and all planned shifts.
  std::size_t MissingDays() const;
  int MissingShifts() const;
  int PlannedShifts() const;
  ShownDays Shown() const;
  // Whether the days shown are the whole span asked for.
  bool WholeSpan() const;
  // What is shown of the span, for the head: "(N days)" for the whole span,
  // else what it was cut to.
  std::string SpanNote() const;
};

// The records of a report on disk, between the pass that sums them and the
// pass that draws them, so that memory holds one workplace's records at a
// time. An unnamed file in the folder of the report, gone when closed.
class RecordSpill {
 public:
  RecordSpill() = default;
  ~RecordSpill();
  RecordSpill(const RecordSpill&) = delete;
  RecordSpill& operator=(const RecordSpill&) = delete;
  bool Open(const std::string& folder, std::string* error);
  // Puts one workplace's records aside; the first call's are part 0.
  bool Append(const std::vector<Record>& records);
  // The records of a part, in the order appended.
  bool Read(std::size_t part, std::vector<Record>* out);

 private:
  std::FILE* file_ = nullptr;
  struct Part {
    std::int64_t offset;
    std::size_t count;
  };
  std::vector<Part> parts_;
};

// Seconds since 1970 of a timestamp yyyymmddHHMMSS (local, as stored).
std::int64_t EpochOf(const std::string& ts);
// yyyymmdd of the day that many days after day.
std::string DayPlus(const std::string& day, int n);
// Days from one day to another (negative when it lies before).
std::int64_t DaysBetween(const std::string& from, const std::string& to);
// 1 = Monday .. 7 = Sunday.
int Weekday(const std::string& day);

// Per cent with one decimal, or "-" for -1.
std::string Percent(double share);

}  // namespace pelvaro::admin
