/*
 * Checks the calendar and clock helpers against fixed expectations and against independent
 * references. MinToTime turns a minute count into six-character HHMMSS text. TimeDiffSec gives the
 * signed seconds between two 14-character stamps, and DateSeconds and DaysBetween count from the
 * epoch and between dates. SplitTimestamp, DaysInMonth, DayOfYear and IsCalendarDate read and
 * check the parts of a date. The local Leap and MonthLength give the Gregorian calendar that the
 * day-by-day sweep walks, and invalid months, short texts and nullptr have pinned results too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/DateTime.h"

namespace pelvaro {
namespace {

// Hours and minutes are printed, then "00", and the text is cut to six characters. So 450 gives
// "073000" and 1500 gives "250000". For -30 the hour is 0 and the minute -30, so "00-30" plus "00"
// is cut to "00-300". INT_MAX / 60 is 35791394, which is cut to "357913".
TEST(MinToTimeTest, FormatsMinutesAndNeverWritesPastSevenBytes) {
  struct Case {
    int minutes;
    const char* text;
  };
  const Case cases[] = {
      {0, "000000"},       {450, "073000"},     {1439, "235900"},
      {1440, "235959"},    {1500, "250000"},    {-30, "00-300"},
      {INT_MAX, "357913"}, {INT_MIN, "-35791"}, {600000, "100000"},
  };
  for (const Case& c : cases) {
    char buf[16];
    // The 'Z' filler exposes stray writes: six characters and the NUL fill indexes 0 to 6, so
    // every byte from 7 on must stay 'Z'.
    std::memset(buf, 'Z', sizeof buf);
    MinToTime(c.minutes, buf);
    EXPECT_STREQ(buf, c.text) << c.minutes;
    for (std::size_t i = 7; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 'Z') << c.minutes;
  }
}

TEST(MinToTimeTest, GivesWhatFormattedPrintingGaveForEveryMinute) {
  // The text "%02d%02d00" prints for hours and minutes, cut to six characters,
  // with the end of the day as its last second.
  auto printed = [](int minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d00", minutes / 60, minutes % 60);
    std::string six(text, strnlen(text, 6));
    // Any text cut to "240000" stands for the end of a day. 14400, 144000 and 1440000 minutes also
    // print hours beginning "240", so they read "235959" as well.
    return six == "240000" ? std::string("235959") : six;
  };
  std::vector<int> values;
  for (int m = -100000; m <= 200000; ++m) values.push_back(m);
  // These values sit where the hour text changes width: 599 and 600 are 9 and 10 hours, 5999 and
  // 6000 are 99 and 100. Others lie at the ends of the int range, where / and % keep the sign.
  for (int m : {14400, 144000, 1440000, 599, 600, 5999, 6000, 59999, 60000, -599, -600, -6000,
                INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1, INT_MIN + 59, INT_MAX - 59})
    values.push_back(m);
  for (int m : values) {
    char buf[8];
    MinToTime(m, buf);
    ASSERT_EQ(std::string(buf), printed(m)) << m;
  }
}

struct DiffCase {
  const char* a;
  const char* b;
  int seconds;
};

// 2004 and 2000 are leap years, so 28 February to 1 March is two days there, while 1900 and 2100
// are not. Years below 100 read as two-digit years: 04 and 69 fall in the 2000s, 75 in the 1900s.
TEST(TimeDiffSecTest, CalendarExamples) {
  const DiffCase cases[] = {
      {"20040229120000", "20040228120000", 86400},
      {"20040301000000", "20040228000000", 172800},
      {"20000301000000", "20000228000000", 172800},
      {"19000301000000", "19000228000000", 86400},
      {"20040102000000", "20040101235959", 1},
      {"20040101240000", "20040102000000", 0},  // hour 24 rolls over
      {"00040101000000", "20040101000000", 0},  // two-digit year
      {"00750101000000", "19750101000000", 0},
      {"00691231000000", "20691231000000", 0},
      {"19700102000000", "19691231000000", 172800},  // signed across 1970
      {"19700101000000", "19691231235959", 1},
      {"20040101000000", "20040101000000", 0},
      {"20050101000000", "20040101000000", 366 * 86400},
      {"21000301000000", "21000228000000", 86400},
  };
  for (const DiffCase& c : cases) {
    EXPECT_EQ(TimeDiffSec(c.a, c.b), c.seconds) << c.a << " - " << c.b;
    EXPECT_EQ(TimeDiffSec(c.b, c.a), -c.seconds) << c.b << " - " << c.a;
  }
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthLength(int m, int y) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Leap(y) ? 29 : kDays[m - 1];
}

// Every day from 1 January 100 to 31 December 9999 starts exactly one day
// after the day before it.
TEST(TimeDiffSecTest, ConsecutiveDaysAreOneDayApartInEveryYear) {
  char prev[40] = {};
  bool havePrev = false;
  // Starting at year 100 keeps every four-digit year out of the two-digit reading that maps 0004
  // to 2004.
  for (int y = 100; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= MonthLength(m, y); ++d) {
        char cur[40];
        std::snprintf(cur, sizeof cur, "%04d%02d%02d000000", y, m, d);
        if (havePrev) {
          ASSERT_EQ(TimeDiffSec(cur, prev), 86400) << cur;
        }
        std::memcpy(prev, cur, sizeof cur);
        havePrev = true;
      }
    }
  }
}

TEST(DateSecondsTest, SignedFromTheEpochAndExactFromYearOne) {
  EXPECT_EQ(DateSeconds(1, 1, 1970), 0);
  EXPECT_EQ(DateSeconds(31, 12, 1969), -86400);
  EXPECT_EQ(DateSeconds(2, 1, 1970), 86400);
  EXPECT_EQ(DateSeconds(1, 1, 2004), 1072915200);  // a known Unix time
  EXPECT_EQ(DateSeconds(1, 1, 1900), -2208988800LL);
  EXPECT_EQ(DaysBetween(1, 1, 1, 1, 1, 1970), 719162);  // days from 0001-01-01
  EXPECT_EQ(DaysBetween(1, 1, 1970, 1, 1, 1), 719162);
  // Each year's length from 1 to 9999 follows the Gregorian rule, so DaysBetween counts in that
  // calendar back to year 1.
  for (int y = 1; y < 10000; ++y) {
    ASSERT_EQ(DaysBetween(1, 1, y, 1, 1, y + 1), Leap(y) ? 366 : 365) << y;
  }
}

TEST(TimeDiffSecTest, DifferencesBeyond32BitsAreHeld) {
  // Differences beyond 32 bits saturate. The roughly 3.1e11 seconds from 0100 to 9999 give
  // INT32_MAX, and the reverse gives INT32_MIN.
  EXPECT_EQ(TimeDiffSec("99991231235959", "01000101000000"), INT32_MAX);
  EXPECT_EQ(TimeDiffSec("01000101000000", "99991231235959"), INT32_MIN);
  EXPECT_EQ(TimeDiffSec("20380119031407", "19700101000000"), INT32_MAX);  // 2^31 - 1
  EXPECT_EQ(TimeDiffSec("20380119031408", "19700101000000"), INT32_MAX);
}

// Each field is parsed like strtol inside its own fixed slice: the year takes 4 characters, then
// month, day, hour, minute and second take 2 each. Blanks and a sign are accepted, parsing stops
// at a non-digit, and a missing slice reads 0.
TEST(SplitTimestampTest, FieldsReadLikeStrtolWithinTheText) {
  struct Case {
    const char* text;
    TimestampFields f;  // day, month, year, hour, minute, second
  };
  const Case cases[] = {
      {"20040315123456", {15, 3, 2004, 12, 34, 56}},
      {nullptr, {0, 0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0}},
      {"2004", {0, 0, 2004, 0, 0, 0}},
      {"2004031", {1, 3, 2004, 0, 0, 0}},    // a one-character day field
      {"2004 3 1", {1, 3, 2004, 0, 0, 0}},   // leading blanks
      {"2004-1+2", {2, -1, 2004, 0, 0, 0}},  // signs
      {"20x40315", {15, 3, 20, 0, 0, 0}},    // stops at the first non-digit
      {"abcdefghijklmn", {0, 0, 0, 0, 0, 0}},
      {"200403151234567890", {15, 3, 2004, 12, 34, 56}},  // past 14: ignored
  };
  for (const Case& c : cases) {
    TimestampFields f = SplitTimestamp(c.text);
    const char* what = c.text != nullptr ? c.text : "(null)";
    EXPECT_EQ(f.day, c.f.day) << what;
    EXPECT_EQ(f.month, c.f.month) << what;
    EXPECT_EQ(f.year, c.f.year) << what;
    EXPECT_EQ(f.hour, c.f.hour) << what;
    EXPECT_EQ(f.minute, c.f.minute) << what;
    EXPECT_EQ(f.second, c.f.second) << what;
  }

  // Fourteen characters without a NUL are read without running past them.
  char raw[14];
  std::memcpy(raw, "20040315123456", 14);
  EXPECT_EQ(SplitTimestamp(raw).second, 56);
}

TEST(TimeDiffSecTest, GarbageMonthsHaveADefinedResult) {
  // Months past 12 run on after the year's end at 31 days each, so month 99 lies 86 such months
  // after month 13.
  const DiffCase cases[] = {
      {"20040001000000", "20040101000000", 0},  // month 0 counts as January
      {"2004-501000000", "20040101000000", 0},  // so does a negative month
      {"20041301000000", "20050101000000", 0},  // month 13: past the year's end
      {"20049901000000", "20041301000000", 86 * 31 * 86400},
      {"2004", "20040100000000", 0},   // missing fields read as 0
      {nullptr, "20000000000000", 0},  // null: year 0, i.e. 2000
  };
  for (const DiffCase& c : cases) {
    EXPECT_EQ(TimeDiffSec(c.a, c.b), c.seconds) << (c.a != nullptr ? c.a : "(null)");
  }
  EXPECT_EQ(DayOfYear(5, INT_MIN, 2004), 5);
  // Month 14 of 2003 counts the full 365-day year, then month 13 at 31 days, then day 1.
  EXPECT_EQ(DayOfYear(1, 14, 2003), 365 + 31 + 1);
}

TEST(DaysInMonthTest, LeapRulesAndOutOfRangeMonths) {
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 2004), 29);
  EXPECT_EQ(DaysInMonth(2, 2003), 28);
  EXPECT_EQ(DaysInMonth(11, 2003), 30);
  EXPECT_EQ(DaysInMonth(12, 2003), 31);
  EXPECT_EQ(DaysInMonth(13, 2003), 31);
  EXPECT_EQ(DaysInMonth(0, 2003), 31);
}

TEST(IsCalendarDateTest, EightDigitsNamingARealDay) {
  const char* valid[] = {"20040229", "20000229", "00010101", "99991231", "20041231"};
  const char* invalid[] = {"19000229", "20040230", "2004031",  "2004-03-",  "00000000",
                           "20041301", "20040001", "20040100", "200403151", "",
                           " 2004031", "20040431", nullptr};
  for (const char* t : valid) EXPECT_TRUE(IsCalendarDate(t)) << t;
  for (const char* t : invalid) EXPECT_FALSE(IsCalendarDate(t)) << (t != nullptr ? t : "(null)");
}

}  // namespace
}  // namespace pelvaro
