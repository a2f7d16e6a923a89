// Civil dates of the proleptic Gregorian calendar as day numbers: days since
// 1970-01-01, negative before it.
#pragma once

#include <cstdint>

namespace pelvaro {

struct CivilDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};

bool IsLeapYear(std::int64_t year);

// The day number of a date; the month 1..12, the day 1..31 (a day past the
// month's end counts on into the next month).
std::int64_t DaysFromCivil(int year, int month, int day);
CivilDate CivilFromDays(std::int64_t days);

// 1 Monday .. 7 Sunday.
int IsoWeekday(std::int64_t days);
// The ISO week: the week of the year that holds its Thursday, 1..53.
int IsoWeek(std::int64_t days);
// The number of the day within its year, 1..366.
int DayOfYear(std::int64_t days);

}  // namespace pelvaro
