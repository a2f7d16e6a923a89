#include "tools/TextEdges.h"

#include "db/Charset.h"

namespace pelvaro::admin {

namespace {

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

constexpr char kHex[] = "0123456789ABCDEF";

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
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (IsControl(c)) {
      out += "\\x";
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
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&#39;"; continue;
      default: break;
    }
    if (IsControl(c)) {
      // Hexadecimal references; the undefined bytes keep their code point
      // (a browser maps only the defined ones of 0x80 to 0x9F to others).
      out += "&#x";
      if (c >= 0x10) out += kHex[c >> 4];
      out += kHex[c & 0xF];
      out += ';';
    } else {
      rt::AppendUtf8(std::string_view(&ch, 1), &out);
    }
  }
  return out;
}

bool HasControl(std::string_view cp1252) {
  for (char c : cp1252)
    if (IsControl(static_cast<unsigned char>(c))) return true;
  return false;
}

bool TypedText(std::string_view utf8, std::string* cp1252) {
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
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace pelvaro::admin
