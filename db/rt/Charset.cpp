/*
 * Converts texts between the Windows-1252 code page and UTF-8 or UTF-16, and checks whether bytes
 * are plain ASCII or well-formed UTF-8. Each converter appends to the caller's string rather than
 * replacing it. Both directions share one table for the bytes 0x80 to 0x9F: CodePointOf maps a
 * byte forward through it, ByteOf maps back by searching it, and every other value below 0x100 is
 * its own code point.
 */
#include "db/rt/Charset.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pelvaro::rt {
namespace {

// Code points of the bytes 0x80 to 0x9F; the undefined ones keep their number.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up already equal their code point; only the 32 in between need
// the table.
char32_t CodePointOf(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b; }

// A code point found in neither the identity ranges nor the table comes out as '?'.
char ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  auto it = std::find(kHigh.begin(), kHigh.end(), cp);
  return it == kHigh.end() ? '?' : static_cast<char>(0x80 + (it - kHigh.begin()));
}

// Writes one, two or three bytes; U+00E9, for example, becomes 0xC3 0xA9 (0xC0 | 0x03, then 0x80 |
// 0x29).
void PutUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsUtf8(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
      return false;
    }
    // Fewer continuation bytes remain than the lead announces; a lone 0xC3 as the last byte has n
    // - i equal to 1, which is not more than extra 1.
    if (n - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

void AppendUtf8(std::string_view cp1252, std::string* out) {
  for (char c : cp1252) PutUtf8(CodePointOf(static_cast<unsigned char>(c)), out);
}

void AppendCp1252(std::string_view utf8, std::string* out) {
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out->push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length of the sequence from its lead byte; 0 for a byte that leads none.
    const int extra = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 extra bytes; for C3 A9, cp starts at
    // 0x03 and ends as (0x03 << 6) | 0x29 = 0xE9, which ByteOf returns unchanged.
    char32_t cp = lead & (0x3F >> extra);
    bool valid = extra > 0 && i + static_cast<std::size_t>(extra) < n;
    for (int k = 1; valid && k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the lead is consumed, so each following continuation byte then gets extra 0 as a lead
    // and becomes a '?' of its own.
    if (!valid) {
      out->push_back('?');
      ++i;
      continue;
    }
    out->push_back(ByteOf(cp));
    i += static_cast<std::size_t>(extra) + 1;
  }
}

void AppendUtf16(std::string_view cp1252, std::u16string* out) {
  for (char c : cp1252)
    out->push_back(static_cast<char16_t>(CodePointOf(static_cast<unsigned char>(c))));
}

void AppendCp1252(std::u16string_view utf16, std::string* out) {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // A valid pair is consumed whole for a single '?'; a lone surrogate also gives one '?'.
    if (u >= 0xD800 && u <= 0xDFFF) {
      // A pair stands for one character beyond the code page.
      if (u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
        ++i;
      out->push_back('?');
      continue;
    }
    out->push_back(ByteOf(u));
  }
}

}  // namespace pelvaro::rt
