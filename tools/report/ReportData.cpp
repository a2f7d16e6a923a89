/*
 * Sums evaluation records into the report's figures and keeps them for drawing. ReportData::Add
 * folds each workplace's records into its Totals, its per-day Totals and the overall Totals, and
 * notes the days they begin on and run into; AddPlanned, called after Add for the same workplace,
 * compares planned shifts with the days holding shift records to find missing days. Shown,
 * WholeSpan and SpanNote derive the displayed days from record and missing days. RecordSpill holds
 * the records in a temporary binary file between summing and drawing: Open once, Append one
 * workplace per call, then Read parts by index.
 */
#include "tools/report/ReportData.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/CivilDate.h"
#include "util/DateTime.h"

namespace pelvaro::admin {

void Totals::Add(const Record& r) {
  // Gap and closing records add only their occupied time, to outside; they count as no shift and
  // add nothing to target or to the bases of the shares.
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
  breakWorking += r.breakWorking;
  breakInterrupted += r.breakInterrupted;
  notOccupied += r.NotOccupied();
}

namespace {
double Share(std::int64_t part, std::int64_t base) {
  // Any base of 0 or less yields -1, which Percent prints as "-"; Share(3600, 28800) gives 12.5.
  return base > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(base) : -1;
}
}  // namespace

double Totals::Occupancy() const { return Share(occupied, target); }
double Totals::InterruptionShare() const { return Share(interrupted, occupied); }
double Totals::BreakShare() const { return Share(inBreaks, occupied); }

int WorkplaceReport::MissingShifts() const {
  int n = 0;
  for (const auto& [day, shifts] : missing) n += shifts;
  return n;
}

void ReportData::AddPlanned(WorkplaceReport* w, const std::map<std::string, int>& planned,
                            const std::string& today) {
  // yyyymmdd strings compare in calendar order, so day >= today marks today and later days; these
  // are skipped unless w->days already holds a shift record on them, and then they count as
  // planned but never as missing.
  for (const auto& [day, shifts] : planned) {
    const auto recorded = w->days.find(day);
    const bool hasShift = recorded != w->days.end() && recorded->second.shifts > 0;
    if (!hasShift && day >= today) continue;  // not yet due
    w->planned += shifts;
    if (!hasShift) {
      w->missing[day] = shifts;
      missingDays.insert(day);
    }
  }
}

std::size_t ReportData::MissingDays() const {
  std::size_t n = 0;
  for (const auto& w : workplaces) n += w.missing.size();
  return n;
}

int ReportData::MissingShifts() const {
  int n = 0;
  for (const auto& w : workplaces) n += w.MissingShifts();
  return n;
}

int ReportData::PlannedShifts() const {
  int n = 0;
  for (const auto& w : workplaces) n += w.planned;
  return n;
}

std::size_t ReportData::Records() const {
  std::size_t n = 0;
  for (const auto& w : workplaces) n += w.records;
  return n;
}

std::size_t ReportData::DrawnAs(Drawn how) const {
  std::size_t n = 0;
  for (const auto& w : workplaces) n += w.drawn[static_cast<std::size_t>(how)];
  return n;
}

void ReportData::Add(WorkplaceReport* w, const std::vector<Record>& records) {
  for (const Record& r : records) {
    ++w->drawn[static_cast<std::size_t>(r.drawn)];
    const std::string day = r.begin.substr(0, 8);
    w->totals.Add(r);
    w->days[day].Add(r);
    totals.Add(r);
    latestWritten = std::max(latestWritten, r.written);
    recordDays.insert(day);
    // The days it runs into, from its begin on.
    const std::int64_t end = EpochOf(r.begin) + r.Span();
    // Adds each following day whose midnight lies before the record's end: a record from 22:00
    // lasting 4 h adds the next day only, one ending exactly at midnight adds none, and at most
    // kMostDaysDrawn days are added.
    for (int n = 1; n <= kMostDaysDrawn; ++n) {
      const std::string next = DayPlus(day, n);
      if (EpochOf(next + "000000") >= end) break;
      runDays.insert(next);
    }
  }
  w->records += records.size();
}

ShownDays ReportData::Shown() const {
  ShownDays shown;
  std::set<std::string> days = recordDays;
  days.insert(missingDays.begin(), missingDays.end());
  for (const std::string& day : days) {
    if (!shown.days.empty()) {
      // Days strictly between the last shown day and this one: for the 1st and the 10th of a
      // month, 8, more than kLongestGapShown, so they go to leftOut; for the 1st and the 4th, 2,
      // and the 2nd and 3rd are shown.
      const std::int64_t between = DaysBetween(shown.days.back(), day) - 1;
      if (between > kLongestGapShown) {
        shown.leftOut += between;
      } else {
        for (std::int64_t n = 1; n <= between; ++n)
          shown.days.push_back(DayPlus(shown.days.back(), 1));
      }
    }
    shown.days.push_back(day);
  }
  return shown;
}

bool ReportData::WholeSpan() const {
  const ShownDays shown = Shown();
  return !shown.days.empty() && shown.days.front() == from && shown.days.back() == to &&
         shown.leftOut == 0;
}

std::string ReportData::SpanNote() const {
  const ShownDays shown = Shown();
  const std::string n =
      std::to_string(shown.days.size()) + (shown.days.size() == 1 ? " day" : " days");
  if (shown.days.empty()) return "no day of it holds records";
  if (WholeSpan()) return "(" + n + ")";
  std::string note = std::string(missingDays.empty() ? "cut to the days that hold records: "
                                                     : "cut to the days that hold records or miss "
                                                       "them: ") +
                     IsoDay(shown.days.front()) + " to " + IsoDay(shown.days.back()) + ", " + n;
  if (shown.leftOut > 0)
    note += ", without " + std::to_string(shown.leftOut) + " days between them that hold none";
  return note;
}

RecordSpill::~RecordSpill() {
  if (file_) std::fclose(file_);
}

bool RecordSpill::Open(const std::string& folder, std::string* error) {
#ifdef _WIN32
  // Named, and deleted by the system when it is closed.
  int fd = -1;
  // _mktemp_s fills the XXXXXX in place (size + 1 counts the terminator); CREATE_NEW fails on an
  // existing name, and only that failure, mapped to EEXIST, tries another name, up to 64 times;
  // any other error ends the loop.
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    std::string name = folder + "\\.pelvaro-report.XXXXXX";
    if (_mktemp_s(name.data(), name.size() + 1) != 0) break;
    HANDLE h = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      errno = ::GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
      if (errno != EEXIST) break;
      continue;
    }
    // The descriptor takes over the handle; if none can be made, the handle is closed here and the
    // loop tries another name.
    fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) ::CloseHandle(h);
  }
#else
  // Unnamed where the file system allows it; else named and unlinked at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // O_TMPFILE is given the folder itself; when it fails, mkostemp replaces the XXXXXX in place,
  // and O_CLOEXEC keeps the descriptor out of child processes in both cases.
  if (fd < 0) {
    std::string name = folder + "/.pelvaro-report.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
#endif
  // fdopen takes over fd on success; on failure the descriptor is closed below and errno from the
  // failing call goes into the message.
  if (fd >= 0) file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    *error = "no room for the records beside the report in " + folder + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  return true;
}

namespace {

bool Put(std::FILE* f, const void* p, std::size_t n) { return std::fwrite(p, 1, n, f) == n; }
bool Get(std::FILE* f, void* p, std::size_t n) { return std::fread(p, 1, n, f) == n; }

bool PutText(std::FILE* f, const std::string& s) {
  // A 4-byte length in the machine's byte order, then the bytes without a terminator; GetText
  // reads the same shape.
  const std::uint32_t n = static_cast<std::uint32_t>(s.size());
  return Put(f, &n, sizeof n) && Put(f, s.data(), s.size());
}

bool GetText(std::FILE* f, std::string* s) {
  std::uint32_t n = 0;
  // A length above 1 MiB (1 << 20 bytes) is taken as a misread and refused before resize allocates
  // it.
  if (!Get(f, &n, sizeof n) || n > (1u << 20)) return false;
  s->resize(n);
  return Get(f, s->data(), n);
}

}  // namespace

bool RecordSpill::Append(const std::vector<Record>& records) {
  // Seeks to the end first, since Read may have moved the position; the offset taken here is where
  // this part starts, and the part's index is the number of earlier Appends.
  if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return false;
  parts_.push_back({static_cast<std::int64_t>(::ftello(file_)), records.size()});
  for (const Record& r : records) {
    // Layout of a record, which Read mirrors field for field: eight int64 numbers, seven
    // length-prefixed texts, two uint32 (drawn and the interval count), then three int64 per
    // interval.
    const std::int64_t numbers[] = {static_cast<std::int64_t>(r.kind),
                                    r.occupied,
                                    r.working,
                                    r.interrupted,
                                    r.breakWorking,
                                    r.breakInterrupted,
                                    r.targetMinutes,
                                    r.modelBreakMinutes};
    if (!Put(file_, numbers, sizeof numbers)) return false;
    for (const std::string* s :
         {&r.workplace, &r.shift, &r.model, &r.dayType, &r.begin, &r.end, &r.written})
      if (!PutText(file_, *s)) return false;
    const std::uint32_t drawn[] = {static_cast<std::uint32_t>(r.drawn),
                                   static_cast<std::uint32_t>(r.intervals.size())};
    if (!Put(file_, drawn, sizeof drawn)) return false;
    for (const Interval& i : r.intervals) {
      const std::int64_t part[] = {static_cast<std::int64_t>(i.kind), i.from, i.to};
      if (!Put(file_, part, sizeof part)) return false;
    }
  }
  return std::fflush(file_) == 0;
}

bool RecordSpill::Read(std::size_t part, std::vector<Record>* out) {
  out->clear();
  if (!file_ || part >= parts_.size() ||
      ::fseeko(file_, static_cast<off_t>(parts_[part].offset), SEEK_SET) != 0)
    return false;
  out->resize(parts_[part].count);
  for (Record& r : *out) {
    std::int64_t numbers[8];
    if (!Get(file_, numbers, sizeof numbers)) return false;
    r.kind = static_cast<RecordKind>(numbers[0]);
    r.occupied = numbers[1];
    r.working = numbers[2];
    r.interrupted = numbers[3];
    r.breakWorking = numbers[4];
    r.breakInterrupted = numbers[5];
    r.targetMinutes = numbers[6];
    r.modelBreakMinutes = numbers[7];
    for (std::string* s :
         {&r.workplace, &r.shift, &r.model, &r.dayType, &r.begin, &r.end, &r.written})
      if (!GetText(file_, s)) return false;
    std::uint32_t drawn[2];
    // A drawn value above 3 is refused because it indexes the four counters of
    // WorkplaceReport::drawn; interval kinds are held to 0..3 below because Timeline indexes four
    // paths with them.
    if (!Get(file_, drawn, sizeof drawn) || drawn[0] > 3 || drawn[1] > (1u << 20)) return false;
    r.drawn = static_cast<Drawn>(drawn[0]);
    r.intervals.resize(drawn[1]);
    for (Interval& i : r.intervals) {
      std::int64_t part[3];
      if (!Get(file_, part, sizeof part) || part[0] < 0 || part[0] > 3) return false;
      i = {static_cast<IntervalKind>(part[0]), part[1], part[2]};
    }
  }
  return true;
}

std::int64_t EpochOf(const std::string& ts) {
  const pelvaro::TimestampFields f = pelvaro::SplitTimestamp(ts.c_str());
  return pelvaro::DateSeconds(f.day, f.month, f.year) +
         pelvaro::SecondsOfDay(f.hour, f.minute, f.second);
}

std::int64_t DaysBetween(const std::string& from, const std::string& to) {
  return (EpochOf(to + "000000") - EpochOf(from + "000000")) / 86400;
}

std::string DayPlus(const std::string& day, int n) {
  const std::int64_t s = EpochOf(day + "000000") + static_cast<std::int64_t>(n) * 86400;
  // Floor division, so a second before 1970 lands on the day before: s = -1 gives (-1 - 86399) /
  // 86400 = -1, where s / 86400 would give 0.
  const CivilDate c = CivilFromDays(s >= 0 ? s / 86400 : (s - 86399) / 86400);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.year, c.month, c.day);
  return buf;
}

int Weekday(const std::string& day) { return IsoWeekday(EpochOf(day + "000000") / 86400); }

std::string Percent(double share) {
  // Any negative share, not only -1, prints "-"; 12.5 prints "12.5%".
  if (share < 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", share);
  return buf;
}

}  // namespace pelvaro::admin
