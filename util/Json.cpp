/*
 * Turns texts into JSON string literals, builds one-line JSON objects, and parses one JSON value
 * back into a JsonValue tree. AppendJsonString first checks the whole text with IsUtf8, which
 * walks it through Utf8At. A valid text is escaped code point by code point through AppendEscaped.
 * Any other text is taken byte by byte, with bytes 0x80..0x9F looked up in kHighControls.
 * JsonWriter adds its fields through AppendJsonString. ParseJson runs a recursive-descent Parser
 * over a single cursor and refuses on the first malformed byte or on nesting past maxDepth.
 */
#include "util/Json.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace pelvaro {

namespace {

// Windows-1252's characters 0x80..0x9F; 0: none there.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Standard UTF-8 encoding by range; for example 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 |
// 0x29).
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are no well-formed sequence.
std::size_t Utf8At(std::string_view s, std::size_t i, std::uint32_t* cp) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n;
  std::uint32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    v = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut by the end of the text counts as malformed rather than reading past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    // Every continuation byte must be 10xxxxxx; the low six bits are shifted into the value.
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *cp = v;
  return n;
}

bool IsUtf8(std::string_view s) {
  std::uint32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8At(s, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Escapes only what JSON or a one-line record needs; every other code point is written back as
// UTF-8.
void AppendEscaped(std::string& out, std::uint32_t cp) {
  switch (cp) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  // Control characters, and the two line separators of JavaScript.
  if (cp < 0x20 || cp == 0x7F || cp == 0x2028 || cp == 0x2029) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    return;
  }
  AppendUtf8(out, cp);
}

class Parser {
 public:
  Parser(std::string_view text, int maxDepth) : s_(text), maxDepth_(maxDepth) {}

  bool Whole(JsonValue* out) {
    Space();
    // Depth starts at 0 and grows by one at each object or array.
    if (!Value(out, 0)) return false;
    Space();
    // Trailing non-space text after the value fails the parse.
    return pos_ == s_.size();
  }

 private:
  void Space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }
  bool Take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  bool Value(JsonValue* v, int depth) {
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{' || c == '[') {
      // With the default maxDepth of 8, eight nested containers parse and a ninth is refused
      // before it is entered.
      if (depth >= maxDepth_) return false;
      return c == '{' ? Object(v, depth + 1) : Array(v, depth + 1);
    }
    if (c == '"') {
      v->kind = JsonValue::Kind::kString;
      return String(&v->text);
    }
    // Word matches a prefix only, so input such as "truex" is caught afterwards by the caller's
    // expectation of ',', a closing bracket or the end of the text.
    if (Word("true")) {
      v->kind = JsonValue::Kind::kBool;
      v->boolean = true;
      return true;
    }
    if (Word("false")) {
      v->kind = JsonValue::Kind::kBool;
      v->boolean = false;
      return true;
    }
    if (Word("null")) {
      v->kind = JsonValue::Kind::kNull;
      return true;
    }
    return Number(v);
  }

  bool Object(JsonValue* v, int depth) {
    v->kind = JsonValue::Kind::kObject;
    ++pos_;
    Space();
    if (Take('}')) return true;
    for (;;) {
      Space();
      std::string name;
      // Names must be quoted strings; duplicate names are all kept, and Find returns the first.
      if (pos_ >= s_.size() || s_[pos_] != '"' || !String(&name)) return false;
      Space();
      if (!Take(':')) return false;
      Space();
      // The field is appended before its value is parsed so the value is filled in place; on
      // failure the partial tree stays, which is why *out is unspecified then.
      v->fields.push_back({std::move(name), JsonValue()});
      if (!Value(&v->fields.back().value, depth)) return false;
      Space();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Array(JsonValue* v, int depth) {
    v->kind = JsonValue::Kind::kArray;
    ++pos_;
    Space();
    if (Take(']')) return true;
    for (;;) {
      Space();
      // The item is added empty first and then filled by Value, as with object fields.
      v->items.emplace_back();
      if (!Value(&v->items.back(), depth)) return false;
      Space();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  bool Hex4(std::uint32_t* v) {
    if (pos_ + 4 > s_.size()) return false;
    *v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_++];
      *v <<= 4;
      if (c >= '0' && c <= '9')
        *v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        *v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        *v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  bool String(std::string* out) {
    ++pos_;  // the opening quote
    while (pos_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control bytes inside a string are invalid JSON; they must arrive escaped.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return false;
        const char e = s_[pos_++];
        switch (e) {
          case '"':
            *out += '"';
            break;
          case '\\':
            *out += '\\';
            break;
          case '/':
            *out += '/';
            break;
          case 'b':
            *out += '\b';
            break;
          case 'f':
            *out += '\f';
            break;
          case 'n':
            *out += '\n';
            break;
          case 'r':
            *out += '\r';
            break;
          case 't':
            *out += '\t';
            break;
          case 'u': {
            std::uint32_t cp;
            if (!Hex4(&cp)) return false;
            // A low surrogate without a preceding high one is refused.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              std::uint32_t low;
              if (!Word("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(*out, cp);
            break;
          }
          default:
            return false;
        }
        continue;
      }
      std::uint32_t cp;
      // Unescaped bytes are copied only as whole well-formed UTF-8 sequences, so the resulting
      // text is always valid UTF-8.
      const std::size_t n = Utf8At(s_, pos_, &cp);
      if (n == 0) return false;
      out->append(s_.substr(pos_, n));
      pos_ += n;
    }
    return false;  // cut before its closing quote
  }

  bool Number(JsonValue* v) {
    const std::size_t start = pos_;
    Take('-');
    // A leading zero takes no further digits, so "01" leaves the '1' unconsumed and the enclosing
    // parse fails; '+' and a bare '-' are refused.
    if (Take('0')) {
    } else if (pos_ < s_.size() && s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      return false;
    }
    if (Take('.')) {
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return false;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!Take('+')) Take('-');
      const std::size_t digits = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == digits) return false;
    }
    // strtod needs a terminated text; a number is short.
    const std::string text(s_.substr(start, pos_ - start));
    // Texts longer than 64 characters are refused rather than copied.
    if (text.size() > 64) return false;
    v->kind = JsonValue::Kind::kNumber;
    v->number = std::strtod(text.c_str(), nullptr);
    // Overflowing values such as 1e999 become infinite in strtod and are refused here.
    return std::isfinite(v->number);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int maxDepth_;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  if (IsUtf8(text)) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = Utf8At(text, i, &cp);
      AppendEscaped(out, cp);
      i += n;
    }
  } else {
    for (unsigned char c : text) {
      std::uint32_t cp = c;
      // Bytes in 0x80..0x9F with a zero entry in the table become '?'. Other bytes keep their
      // value as the code point, so 0xE9 is written as U+00E9.
      if (c >= 0x80 && c < 0xA0) cp = kHighControls[c - 0x80] != 0 ? kHighControls[c - 0x80] : '?';
      AppendEscaped(out, cp);
    }
  }
  out += '"';
}

void JsonWriter::Name(std::string_view name) {
  // The first field gets no comma; each later one is preceded by one.
  if (!first_) text_ += ',';
  first_ = false;
  AppendJsonString(text_, name);
  text_ += ':';
}

JsonWriter& JsonWriter::Text(std::string_view name, std::string_view value) {
  Name(name);
  AppendJsonString(text_, value);
  return *this;
}

JsonWriter& JsonWriter::Number(std::string_view name, std::int64_t value) {
  Name(name);
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(std::string_view name, bool value) {
  Name(name);
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view name, std::string_view json) {
  Name(name);
  // The text is inserted unchecked; the caller must supply valid JSON.
  text_ += json;
  return *this;
}

std::string JsonTextArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, texts[i]);
  }
  return out + "]";
}

const JsonValue* JsonValue::Find(std::string_view name) const {
  if (kind != Kind::kObject) return nullptr;
  // A linear scan in field order, so a repeated name yields its first occurrence.
  for (const auto& [n, v] : fields)
    if (n == name) return &v;
  return nullptr;
}

std::string JsonValue::TextOf(std::string_view name) const {
  const JsonValue* v = Find(name);
  return v && v->kind == Kind::kString ? v->text : std::string();
}

std::int64_t JsonValue::IntOf(std::string_view name, std::int64_t otherwise) const {
  const JsonValue* v = Find(name);
  // The 9.0e15 bound stays below 2^53, where every whole double is exact; 3.5 and 1e16 both give
  // `otherwise`.
  if (!v || v->kind != Kind::kNumber || v->number != std::floor(v->number) ||
      std::fabs(v->number) > 9.0e15)
    return otherwise;
  return static_cast<std::int64_t>(v->number);
}

bool JsonValue::BoolOf(std::string_view name, bool otherwise) const {
  const JsonValue* v = Find(name);
  return v && v->kind == Kind::kBool ? v->boolean : otherwise;
}

bool ParseJson(std::string_view text, JsonValue* out, int maxDepth) {
  *out = JsonValue();
  Parser p(text, maxDepth);
  return p.Whole(out);
}

}  // namespace pelvaro
