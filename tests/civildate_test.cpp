/*
 * Checks the civil-date helpers against fixed dates, the leap-year rule and an unbroken day-by-day
 * walk. DaysFromCivil and CivilFromDays must invert each other, and IsoWeekday, IsoWeek and
 * DayOfYear must agree with every day number they are given.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "util/CivilDate.h"

namespace pelvaro {
namespace {

TEST(CivilDateTest, KnownDaysAcrossLeapAndCenturyYears) {
  struct Case {
    int year, month, day;
    // Day 0 is 1970-01-01 and earlier dates count negative, as the first two cases show.
    std::int64_t days;
    // Weekdays run 1 to 7 (1970-01-01 is 4). The ISO week can belong to a neighbouring year:
    // 2005-01-01 is week 53 and 2008-12-29 is week 1.
    int weekday, isoWeek, dayOfYear;
  };
  // The cases straddle February's end in leap centuries 1600 and 2000 and in non-leap centuries
  // 1700, 1900 and 2100. They also cover year ends and the extremes 0001-01-01 and 9999-12-31.
  const Case cases[] = {
      {1970, 1, 1, 0, 4, 1, 1},
      {1969, 12, 31, -1, 3, 1, 365},
      {1600, 2, 29, -135081, 2, 9, 60},
      {1700, 2, 28, -98557, 7, 8, 59},
      {1700, 3, 1, -98556, 1, 9, 60},
      {1900, 2, 28, -25509, 3, 9, 59},
      {1900, 3, 1, -25508, 4, 9, 60},
      {2000, 2, 29, 11016, 2, 9, 60},
      {2000, 3, 1, 11017, 3, 9, 61},
      {2000, 12, 31, 11322, 7, 52, 366},
      {2004, 12, 31, 12783, 5, 53, 366},
      {2005, 1, 1, 12784, 6, 53, 1},
      {2008, 12, 29, 14242, 1, 1, 364},
      {2021, 1, 3, 18630, 7, 53, 3},
      {2024, 12, 31, 20088, 2, 1, 366},
      {2100, 2, 28, 47540, 7, 8, 59},
      {2100, 3, 1, 47541, 1, 9, 60},
      {1, 1, 1, -719162, 1, 1, 1},
      {9999, 12, 31, 2932896, 5, 52, 365},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
    const CivilDate back = CivilFromDays(c.days);
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
    EXPECT_EQ(IsoWeekday(c.days), c.weekday);
    EXPECT_EQ(IsoWeek(c.days), c.isoWeek);
    EXPECT_EQ(DayOfYear(c.days), c.dayOfYear);
  }
}

TEST(CivilDateTest, LeapYears) {
  struct Case {
    int year;
    bool leap;
  };
  // Years 0, -4 and -100 check that the divisible-by-4, century and 400 rule also holds before
  // year 1.
  const Case cases[] = {{1600, true},  {1700, false}, {1900, false}, {1996, true},
                        {1999, false}, {2000, true},  {2024, true},  {2100, false},
                        {2400, true},  {0, true},     {-4, true},    {-100, false}};
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

// Day by day over more than four centuries, 1599 to 2401: each day number
// gives the date after the one before, and the weekdays go round.
TEST(CivilDateTest, ConsecutiveDayNumbersAreConsecutiveDates) {
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 1599, month = 1, day = 1;
  std::int64_t n = DaysFromCivil(year, month, day);
  int weekday = IsoWeekday(n);
  const std::int64_t last = DaysFromCivil(2401, 12, 31);
  for (; n <= last; ++n) {
    const CivilDate c = CivilFromDays(n);
    ASSERT_EQ(c.year, year) << n;
    ASSERT_EQ(c.month, month) << n;
    ASSERT_EQ(c.day, day) << n;
    ASSERT_EQ(DaysFromCivil(year, month, day), n);
    ASSERT_EQ(IsoWeekday(n), weekday) << n;
    // Steps the weekday round 1..7: from 7, 7 % 7 + 1 = 1; from 4, 4 % 7 + 1 = 5.
    weekday = weekday % 7 + 1;
    const int length = month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  // The last step rolls the walk from 2401-12-31 over to 2402-01-01, so this confirms the loop
  // ended exactly there.
  EXPECT_EQ(year, 2402);
}

}  // namespace
}  // namespace pelvaro
