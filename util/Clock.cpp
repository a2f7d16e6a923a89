/*
 * Formats local times as fixed-width digit texts and UTC milliseconds as ISO 8601 text, and parses
 * ISO 8601 text with an offset back into UTC milliseconds. Every field is written by Digits at a
 * fixed width. The UTC conversions floor their divisions and use the day numbers of CivilDate, so
 * instants before 1970 come out right.
 */
#include "util/Clock.h"

#include <cstring>
#include <string>

#include "util/CivilDate.h"
#include "util/DateTime.h"

namespace pelvaro {
namespace {

// Writes the last `width` decimal digits of a non-negative value.
char* Digits(char* p, int value, int width) {
  // Negative values print as zeros, and wider values lose their leading digits: year 12345 at
  // width 4 writes "2345".
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

}  // namespace

void TimestampText(const LocalTime& t, char (&out)[15]) {
  char* p = Digits(out, t.year, 4);
  p = Digits(p, t.month, 2);
  p = Digits(p, t.day, 2);
  p = Digits(p, t.hour, 2);
  p = Digits(p, t.minute, 2);
  p = Digits(p, t.second, 2);
  *p = '\0';
}

void DateText(const LocalTime& t, char (&out)[9]) {
  char ts[15];
  TimestampText(t, ts);
  std::memcpy(out, ts, 8);
  out[8] = '\0';
}

std::string UtcText(std::int64_t ms) {
  // Floor division: -1 ms gives seconds -1 and millis 999, which is 1969-12-31T23:59:59.999.
  const std::int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  const int millis = static_cast<int>(ms - seconds * 1000);
  // Floors again, so seconds -1 gives day -1 with inDay 86399.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int inDay = static_cast<int>(seconds - days * 86400);
  const CivilDate date = CivilFromDays(days);
  char text[32];
  char* p = Digits(text, date.year, 4);
  *p++ = '-';
  p = Digits(p, date.month, 2);
  *p++ = '-';
  p = Digits(p, date.day, 2);
  *p++ = 'T';
  p = Digits(p, inDay / 3600, 2);
  *p++ = ':';
  p = Digits(p, inDay / 60 % 60, 2);
  *p++ = ':';
  p = Digits(p, inDay % 60, 2);
  *p++ = '.';
  p = Digits(p, millis, 3);
  // A four-digit year needs 23 characters plus the 6 of the offset, 29 of the 32. No NUL is
  // written because the length is passed.
  std::memcpy(p, "+00:00", 6);
  return std::string(text, static_cast<std::size_t>(p + 6 - text));
}

bool ParseUtcText(std::string_view s, std::int64_t* ms) {
  // Reads exactly n digits, with no sign or blank, and fails when they would run past the end.
  auto num = [&](std::size_t at, std::size_t n, int* v) {
    if (at + n > s.size()) return false;
    *v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      *v = *v * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  // The size check comes before the fixed positions are indexed.
  if (!num(0, 4, &y) || s.size() < 19 || s[4] != '-' || !num(5, 2, &mo) || s[7] != '-' ||
      !num(8, 2, &d) || (s[10] != 'T' && s[10] != ' ') || !num(11, 2, &h) || s[13] != ':' ||
      !num(14, 2, &mi) || s[16] != ':' || !num(17, 2, &sec))
    return false;
  // A leap second (60) is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(mo, y) || h > 23 || mi > 59 || sec > 59)
    return false;
  std::size_t pos = 19;
  int millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the third are consumed but ignored, so ".12345" gives 123, cut and not
      // rounded.
      if (digits < 3) millis = millis * 10 + (s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return false;
    // ".5" becomes 500.
    for (int k = digits; k < 3; ++k) millis *= 10;
  }
  int offset = 0;  // minutes east of UTC
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // "+05:30" gives 330 minutes, and "-05:30" gives -330.
    if (!num(pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !num(pos + 4, 2, &om) || oh > 23 || om > 59)
      return false;
    offset = (oh * 60 + om) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return false;
  }
  // Any trailing text refuses the whole string.
  if (pos != s.size()) return false;
  const int secondOfDay = h * 3600 + mi * 60 + sec;
  // Subtracting the offset turns wall time into UTC: "2024-01-01T01:00:00+01:00" gives midnight
  // UTC.
  const std::int64_t seconds =
      DaysFromCivil(y, mo, d) * 86400 + secondOfDay - static_cast<std::int64_t>(offset) * 60;
  *ms = seconds * 1000 + millis;
  return true;
}

}  // namespace pelvaro
