// Fuzz target: the run journal's JSON. The input, as a text, is written as a
// JSON string and read back (it must come back whole: the same bytes when
// they are UTF-8, else one character per byte, and never with a line end in
// the written form), and the input itself is read as a record line
// (refused or read, never more), and so is every cut of a record made of it.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"
#include "util/Json.h"

namespace pelvaro::fuzz {

namespace {

// The characters of a UTF-8 text (its bytes that begin one).
std::size_t Characters(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

int FuzzJournalJson(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);

  std::string written;
  AppendJsonString(written, text);
  FUZZ_CHECK(written.find('\n') == std::string::npos);
  FUZZ_CHECK(written.find('\r') == std::string::npos);
  JsonValue back;
  FUZZ_CHECK(ParseJson(written, &back));
  FUZZ_CHECK(back.kind == JsonValue::Kind::kString);
  // UTF-8 comes back as it is; any other text byte by byte as characters
  // of Windows-1252.
  FUZZ_CHECK(back.text == text || Characters(back.text) == text.size());

  // A record holding the text, cut anywhere: only the whole is read.
  const std::string record = JsonWriter()
                                 .Number("v", 1)
                                 .Text("rec", "pass")
                                 .Text("message", text)
                                 .Raw("x", "[1,{}]")
                                 .Done();
  JsonValue whole;
  FUZZ_CHECK(ParseJson(record, &whole));
  FUZZ_CHECK(whole.TextOf("message") == back.text);
  for (std::size_t cut = 0; cut < record.size(); cut += 1 + record.size() / 64) {
    JsonValue part;
    FUZZ_CHECK(!ParseJson(std::string_view(record).substr(0, cut), &part));
  }

  // The input read as a line of the journal.
  JsonValue line;
  if (ParseJson(text, &line)) {
    line.TextOf("rec");
    line.IntOf("v");
    line.BoolOf("committed");
  }
  return 0;
}

}  // namespace pelvaro::fuzz
