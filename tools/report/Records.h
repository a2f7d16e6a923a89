// Evaluation records read back through the program's own table operations,
// with their durations in exact seconds.
//
// Stored durations are minutes.seconds: 430.39 is 430 minutes 39 seconds,
// not 430.65 minutes. Target and model breaks are whole minutes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelvaro::db {
struct Kvn590Nza;
}

namespace pelvaro::admin {

enum class RecordKind { kShift, kGap, kClosing };

// The parts of a record's time as the evaluation counted them: in a shift
// working (occupied, not interrupted, outside breaks), interrupted outside
// breaks, and within breaks working or interrupted; between shifts working
// and interrupted.
enum class IntervalKind : std::uint8_t { kWorking, kInterrupted, kBreakWorking, kBreakInterrupted };

// One part at its time: seconds since 1970 of the stored local times.
struct Interval {
  IntervalKind kind;
  std::int64_t from, to;
};

// How a record is drawn: at the times of its intervals; or with its figures
// only, because its figures differ from the evaluation replayed now (out of
// date), because no replayed window pairs with it (not replayed), or because
// the evaluation counts some moment of it twice or less than never (not at
// times).
enum class Drawn : std::uint8_t { kNotReplayed, kAtTimes, kOutOfDate, kNotAtTimes };
const char* DrawnName(Drawn drawn);

struct Record {
  RecordKind kind = RecordKind::kShift;
  std::string workplace;
  std::string shift;  // the shift's name; for a gap or closing record its window text
  std::string model;  // shift model, "LMO00.00" for gap and closing records
  std::string dayType;
  std::string begin, end;  // yyyymmddHHMMSS
  std::string written;     // when the record was written, yyyymmddHHMMSS
  // Seconds.
  std::int64_t occupied = 0;          // NzaBzA
  std::int64_t working = 0;           // NzaNza: occupied, not interrupted, outside breaks
  std::int64_t interrupted = 0;       // NzaUza: interrupted outside breaks
  std::int64_t breakWorking = 0;      // NzaPza: occupied, not interrupted, within breaks
  std::int64_t breakInterrupted = 0;  // NzaPzu: interrupted within breaks
  // Whole minutes.
  std::int64_t targetMinutes = 0;      // NzaSol: the shift's length (0 for gap/closing)
  std::int64_t modelBreakMinutes = 0;  // NzaPau: breaks of ALL shifts of the model that day
  Drawn drawn = Drawn::kNotReplayed;
  std::vector<Interval> intervals;  // kAtTimes only, in time order
  // Seconds from begin to end (0 when the end lies before the begin).
  std::int64_t Span() const;
  // Time in breaks: occupied within breaks, interrupted or not.
  std::int64_t InBreaks() const { return breakWorking + breakInterrupted; }
  // A shift's window less its occupied time (never below 0); 0 for a gap.
  std::int64_t NotOccupied() const;
};

const char* KindName(RecordKind kind);

// minutes.seconds to seconds, exactly (430.39 -> 25839; -1.30 -> -90).
std::int64_t MinSecToSeconds(double value);
// Whole minutes (stored as a float) to minutes.
std::int64_t WholeMinutes(double value);

// Seconds as h:mm:ss and as h:mm (rounded down to the minute), with a sign
// when negative.
std::string HMmSs(std::int64_t seconds);
std::string HMm(std::int64_t seconds);

// yyyymmdd -> yyyy-mm-dd; yyyymmddHHMMSS -> yyyy-mm-dd HH:MM:SS.
std::string IsoDay(const std::string& day);
std::string IsoTime(const std::string& ts);

// A record as read back (or as a replay of the evaluation would write it).
Record RecordOf(const db::Kvn590Nza& n);

// Appends the kind-12 records of a workplace whose begin day lies in
// [from, to] (yyyymmdd), in time order. Returns 0, or the failed read's
// negative status; a failed read is never taken for the end of the records.
int ReadRecords(const std::string& workplace, const std::string& from, const std::string& to,
                std::vector<Record>* out);

// The days of the works calendar (KvSystem.Kvn133Bak) from `from` to `to`
// (yyyymmdd), in order: the only days on which a shift can be planned, so
// that a span far longer than the calendar costs no more than the calendar.
// Returns 0 or a failed read's status.
int ReadCalendarDays(const std::string& from, const std::string& to,
                     std::vector<std::string>* days);

// The shifts that the workplace's shift-model assignments (its own when it
// has any, else its group's, as the evaluation chooses them) plan on each of
// the calendar days `days`, read through the evaluation's own shift-model
// cursor: planned[day] = the number of shifts, days without any left out.
// `cache` keeps the days of an assignment owner for the next workplace of its
// group. Returns 0 or a failed read's status.
using PlanCache = std::map<std::string, int>;
int ReadPlannedShifts(const std::string& workplace, const std::string& group,
                      const std::vector<std::string>& days, std::map<std::string, int>* planned,
                      PlanCache* cache);

// The workplaces to report: one, the members of a group, or all (by number).
// Returns 0 or a failed read's status.
int ReadWorkplaces(const std::string& group, std::vector<std::string>* out,
                   std::vector<std::string>* groups = nullptr);

}  // namespace pelvaro::admin
