/*
 * Converts between proleptic Gregorian dates and day numbers counted from 1970-01-01, and derives
 * the ISO weekday, ISO week and day of year from a day number. IsoWeek and DayOfYear go through
 * CivilFromDays and then DaysFromCivil, so they depend on the two being exact inverses.
 */
#include "util/CivilDate.h"

namespace pelvaro {

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Counted in eras of 400 years from 0000-03-01, so that the leap day ends
// its year; 719468 days lie from there to 1970-01-01.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // January and February count as months 13 and 14 of the year before, so 2024-02-10 uses y =
  // 2023.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Floors for negative years: y = -1 gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  // mp 0 is March, and (153 * mp + 2) / 5 sums the month lengths before it: mp 11 (February) gives
  // 337.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Removing the era's leap days before dividing keeps yoe in 0..399: the era's last day, doe
  // 146096, gives 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int>(m),
          static_cast<int>(doy - (153 * mp + 2) / 5 + 1)};
}

// Day 0 was a Thursday.
int IsoWeekday(std::int64_t days) { return static_cast<int>(((days % 7) + 7 + 3) % 7) + 1; }

int IsoWeek(std::int64_t days) {
  // This is the Thursday of the same Monday-to-Sunday week, and its year is the ISO year: Monday
  // 2024-12-30 maps to Thursday 2025-01-02, which is week 1.
  const std::int64_t thursday = days - IsoWeekday(days) + 4;
  const int year = CivilFromDays(thursday).year;
  return static_cast<int>((thursday - DaysFromCivil(year, 1, 1)) / 7 + 1);
}

int DayOfYear(std::int64_t days) {
  return static_cast<int>(days - DaysFromCivil(CivilFromDays(days).year, 1, 1) + 1);
}

}  // namespace pelvaro
