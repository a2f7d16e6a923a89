// JSON as the run journal writes and its readers read it: one object per
// line. Writing: texts quoted and escaped, so that a record stays one line
// whatever bytes its texts hold; texts that are no UTF-8 are taken as the
// program's single-byte character set (Windows-1252). Reading: a whole value
// with bounded nesting, never more than the text holds; anything else is
// refused, never guessed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelvaro {

// Appends the text as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

// One JSON object written field by field, in the order of the calls.
class JsonWriter {
 public:
  JsonWriter() : text_("{") {}
  JsonWriter& Text(std::string_view name, std::string_view value);
  JsonWriter& Number(std::string_view name, std::int64_t value);
  JsonWriter& Bool(std::string_view name, bool value);
  // A value that is JSON already (an object or an array made by the caller).
  JsonWriter& Raw(std::string_view name, std::string_view json);
  // The object, closed.
  std::string Done() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string text_;
  bool first_ = true;
};

// A JSON array of texts.
std::string JsonTextArray(const std::vector<std::string>& texts);

struct JsonField;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;               // a string's value, in UTF-8
  std::vector<JsonValue> items;   // an array's values
  std::vector<JsonField> fields;  // an object's, in order

  // The field of an object (the first of that name), or nullptr.
  const JsonValue* Find(std::string_view name) const;
  // A field's text ("" when missing or not a string), number (`otherwise`
  // when missing, not a number or not whole) and truth.
  std::string TextOf(std::string_view name) const;
  std::int64_t IntOf(std::string_view name, std::int64_t otherwise = 0) const;
  bool BoolOf(std::string_view name, bool otherwise = false) const;
  bool IsObject() const { return kind == Kind::kObject; }
};

// A field of an object. (A std::pair cannot hold the value type while that is
// still incomplete: clang refuses it.)
struct JsonField {
  std::string name;
  JsonValue value;
};

// Parses one JSON value that spans the whole text (white space around it
// allowed). False, and *out unspecified, for anything else: a cut or
// malformed text, nesting deeper than maxDepth, a string that is no UTF-8.
bool ParseJson(std::string_view text, JsonValue* out, int maxDepth = 8);

}  // namespace pelvaro
