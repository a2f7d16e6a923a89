/*
 * Converts between the program's Windows-1252 texts and UTF-8 at its edges, and escapes control
 * characters for the terminal and for HTML. The Windows-1252 functions go byte by byte and leave
 * each character's conversion to rt::AppendUtf8. The UTF-8 functions decode with Utf8Char and
 * handle any byte it rejects on its own. TypedText goes the other way through rt::AppendCp1252 and
 * accepts the result only when it converts back to the exact input.
 */
#include "tools/readers/TextEdges.h"

#include "db/rt/Charset.h"

namespace pelvaro::admin {

namespace {

bool IsControl(unsigned char c) {
  // The other bytes of 0x80 to 0x9F are printable characters of the code page, so they are
  // converted rather than escaped.
  return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

constexpr char kHex[] = "0123456789ABCDEF";

// The length of the UTF-8 character at the start of `s` and its code point;
// 0 when its first byte begins none (a stray or cut byte, an overlong form,
// a surrogate).
std::size_t Utf8Char(std::string_view s, char32_t* cp) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  // The lead byte sets the length; a continuation byte (10xxxxxx) or a byte from 0xF8 up gives 0.
  std::size_t n = c < 0x80             ? 1
                  : (c & 0xE0) == 0xC0 ? 2
                  : (c & 0xF0) == 0xE0 ? 3
                  : (c & 0xF8) == 0xF0 ? 4
                                       : 0;
  // A sequence cut off by the end of the text also gives 0, so the caller deals with its first
  // byte alone.
  if (n == 0 || n > s.size()) return 0;
  char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char t = static_cast<unsigned char>(s[i]);
    if ((t & 0xC0) != 0x80) return 0;
    v = (v << 6) | (t & 0x3F);
  }
  // The least code point each length may encode. C0 80 decodes to 0, below 0x80, so it is rejected
  // as overlong.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// Unlike IsControl, this covers all of 0x80 to 0x9F, since in UTF-8 text these code points are C1
// controls, not code-page characters.
bool IsControlPoint(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string Utf8Of(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  rt::AppendUtf8(cp1252, &out);
  return out;
}

std::string Escaped(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char ch : cp1252) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (IsControl(c)) {
      out += "\\x";
      // Two uppercase hex digits: byte 0x1B gives \x1B.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      rt::AppendUtf8(std::string_view(&ch, 1), &out);
    }
  }
  return out;
}

std::string HtmlText(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char ch : cp1252) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      default:
        break;
    }
    if (IsControl(c)) {
      // Hexadecimal references; the undefined bytes keep their code point
      // (a browser maps only the defined ones of 0x80 to 0x9F to others).
      out += "&#x";
      // The leading zero is dropped: a tab gives &#x9; and 0x81 gives &#x81;.
      if (c >= 0x10) out += kHex[c >> 4];
      out += kHex[c & 0xF];
      out += ';';
    } else {
      rt::AppendUtf8(std::string_view(&ch, 1), &out);
    }
  }
  return out;
}

std::string EscapedUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t cp = 0;
    const std::size_t n = Utf8Char(utf8, &cp);
    if (n == 0 || IsControlPoint(cp) || cp == '\\') {
      const unsigned char c = static_cast<unsigned char>(utf8[0]);
      const char32_t shown = n == 0 ? c : cp;
      // A rejected byte switches on 0, which no case matches, so it always takes the default
      // branch.
      switch (n == 0 ? 0 : shown) {
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += shown >= 0x80 && n != 0 ? "\\u00" : "\\x";
          out += kHex[(shown >> 4) & 0xF];
          out += kHex[shown & 0xF];
      }
      // After a rejected byte, decoding resumes at the very next byte.
      utf8.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    out += utf8.substr(0, n);
    utf8.remove_prefix(n);
  }
  return out;
}

std::string HtmlUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t cp = 0;
    const std::size_t n = Utf8Char(utf8, &cp);
    if (n == 0) {
      // Each rejected byte becomes a replacement character of its own.
      out += "&#xFFFD;";
      utf8.remove_prefix(1);
      continue;
    }
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (IsControlPoint(cp)) {
          out += "&#x";
          if (cp >= 0x10) out += kHex[(cp >> 4) & 0xF];
          out += kHex[cp & 0xF];
          out += ';';
        } else {
          out += utf8.substr(0, n);
        }
    }
    utf8.remove_prefix(n);
  }
  return out;
}

bool HasControl(std::string_view cp1252) {
  for (char c : cp1252)
    if (IsControl(static_cast<unsigned char>(c))) return true;
  return false;
}

bool TypedText(std::string_view utf8, std::string* cp1252) {
  // Cleared first, so the output holds only this text's conversion, even on a false return.
  cp1252->clear();
  if (!rt::IsUtf8(utf8)) return false;
  rt::AppendCp1252(utf8, cp1252);
  // Every character of the code page comes back as it was typed; one that
  // the code page lacks came back as '?'.
  std::string back;
  rt::AppendUtf8(*cp1252, &back);
  return back == utf8;
}

std::size_t Characters(std::string_view utf8) {
  std::size_t n = 0;
  // Every byte that is not a continuation byte starts a character. An invalid byte therefore
  // counts as one, and C3 A9 counts as one.
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace pelvaro::admin
