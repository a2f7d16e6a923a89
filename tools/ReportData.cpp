/*
 * Computes the report figures: Totals adds up records into seconds inside and outside shifts and
 * derives per-cent shares from them. The workplace and report members sum records, planned shifts
 * and missing shifts. The day helpers turn yyyymmdd texts into seconds, later days and weekdays.
 */
#include "tools/ReportData.h"

#include <cstdio>
#include <cstdlib>

#include "util/DateTime.h"

namespace pelvaro::admin {

// A gap or closing record adds only to outside and counts as no shift; a shift adds its target
// (minutes times 60), its occupied time and the parts of that time.
void Totals::Add(const Record& r) {
  if (r.kind != RecordKind::kShift) {
    outside += r.occupied;
    return;
  }
  ++shifts;
  target += r.targetMinutes * 60;
  occupied += r.occupied;
  working += r.working;
  interrupted += r.interrupted;
  inBreaks += r.InBreaks();
}

namespace {
double Share(std::int64_t part, std::int64_t base) {
  return base > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(base) : -1;
}
}  // namespace

double Totals::Occupancy() const { return Share(occupied, target); }
double Totals::InterruptionShare() const { return Share(interrupted, occupied); }
double Totals::BreakShare() const { return Share(inBreaks, occupied); }

int WorkplaceReport::PlannedShifts() const {
  int n = 0;
  for (const auto& [day, shifts] : planned) n += shifts;
  return n;
}

// Sums the planned shifts of each missing day; a missing day without a planned entry adds 0.
int WorkplaceReport::MissingShifts() const {
  int n = 0;
  for (const std::string& day : missing) {
    auto it = planned.find(day);
    if (it != planned.end()) n += it->second;
  }
  return n;
}

std::size_t ReportData::MissingDays() const {
  std::size_t n = 0;
  for (const auto& w : workplaces) n += w.missing.size();
  return n;
}

int ReportData::PlannedShifts() const {
  int n = 0;
  for (const auto& w : workplaces) n += w.PlannedShifts();
  return n;
}

std::size_t ReportData::Records() const {
  std::size_t n = 0;
  for (const auto& w : workplaces) n += w.records.size();
  return n;
}

std::int64_t EpochOf(const std::string& ts) {
  const pelvaro::TimestampFields f = pelvaro::SplitTimestamp(ts.c_str());
  return pelvaro::DateSeconds(f.day, f.month, f.year) +
         pelvaro::SecondsOfDay(f.hour, f.minute, f.second);
}

std::string DayPlus(const std::string& day, int n) {
  const std::int64_t s = EpochOf(day + "000000") + static_cast<std::int64_t>(n) * 86400;
  // Floor division, so a time before 1970 falls on the day before instead of being rounded toward
  // zero.
  std::int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  // Civil date from days since 1970-01-01.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d));
  return buf;
}

int Weekday(const std::string& day) {
  const std::int64_t days = EpochOf(day + "000000") / 86400;
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
}

std::string Percent(double share) {
  if (share < 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", share);
  return buf;
}

}  // namespace pelvaro::admin
