// The readers of the message log and the run journal, fed in pieces of any
// size: the same records as fed whole, in bounded memory whatever the bytes
// are; a cut journal record and the whole one appended to it; a device
// refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tools/readers/JournalReader.h"
#include "tools/readers/LogReader.h"
#include "tools/readers/TextEdges.h"

namespace pelvaro {
namespace {

// The log's bytes fed in pieces of any size give the same records as fed
// whole; the journal's lines in a stderr capture are no loss; an entry that
// never ends is one unreadable record, in bounded memory.
TEST(LogParserTest, PiecesOfAnySizeGiveTheSameRecords) {
  auto entry = [](const std::string& time, const std::string& code) {
    return std::string(1, '\xFE') + "\r\nSystem-Date: 20.03.04\r\nSystem-Time: " + time +
           "\r\nMsgArt_____: FMSG \r\nMessage____: Fehler\r\nFunktion___: F\r\nErrorCode__: " +
           code + "\r\n";
  };
  // Text after an entry's code line belongs to it (a dump may follow), so
  // the garbage stands before the first entry.
  const std::string bytes = "{\"v\":1,\"rec\":\"start\"}\n  {\"v\":1}\ngarbage\r\n" +
                            entry("10:00:00", "-1") + "{\"v\":1,\"rec\":\"pass\"}\n" +
                            entry("10:00:01", "-54") + entry("10:00:02", "1403") +
                            "\xFE\r\nSystem-Date: 20.03.04\r\nSy";
  const auto whole = admin::ParseLog(bytes, "x");
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_FALSE(whole[0].readable);
  EXPECT_EQ(whole[0].message, "garbage  ");
  EXPECT_EQ(whole[1].code, "-1");
  EXPECT_EQ(whole[2].code, "-54");
  EXPECT_EQ(whole[3].code, "1403");
  EXPECT_FALSE(whole[4].readable);
  EXPECT_EQ(whole[4].when, whole[3].when);
  for (std::size_t piece : {1u, 2u, 3u, 7u, 16u, 17u, 64u}) {
    admin::LogParser parser("x");
    std::vector<admin::LogRecord> got;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      parser.Feed(std::string_view(bytes).substr(at, piece), at + piece >= bytes.size());
      admin::LogRecord r;
      while (parser.Next(&r)) got.push_back(r);
    }
    ASSERT_EQ(got.size(), whole.size()) << piece;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].readable, whole[i].readable) << piece << " " << i;
      EXPECT_EQ(got[i].message, whole[i].message) << piece << " " << i;
      EXPECT_EQ(got[i].code, whole[i].code) << piece << " " << i;
    }
  }
  // An entry that never ends: one unreadable record, then the next entry.
  admin::LogParser parser("x");
  std::vector<admin::LogRecord> got;
  parser.Feed(entry("10:00:00", "-1").substr(0, 40), false);
  for (int i = 0; i < 300; ++i) parser.Feed(std::string(1024, 'z'), false);
  parser.Feed(entry("10:00:03", "-2"), true);
  admin::LogRecord r;
  while (parser.Next(&r)) got.push_back(r);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].readable);
  EXPECT_EQ(got[0].message.rfind("an entry longer than 64 KB: ", 0), 0u);
  EXPECT_EQ(got[1].code, "-2");
}

// A journal line cut by a full disk, with the next record appended to it,
// gives the cut one as unreadable and the next one whole; an endless line
// is one unreadable line; a device is refused.
TEST(JournalStreamTest, ACutRecordIsOneUnreadableLineAndTheNextIsRead) {
  support::TempDir dir("journal");
  const std::string start =
      "{\"v\":1,\"rec\":\"start\",\"run\":\"5-6\",\"at\":\"2004-03-20T09:30:00.000+00:00\","
      "\"mode\":\"X\",\"kind\":\"X\",\"host\":\"h\",\"pid\":6,\"pidStart\":\"s\"}";
  const std::string pass =
      "{\"v\":1,\"rec\":\"pass\",\"run\":\"5-6\",\"at\":\"2004-03-20T09:30:01.000+00:00\","
      "\"mode\":\"X\",\"kind\":\"X\",\"workplace\":\"4711\",\"begin\":\"2004-03-14\","
      "\"end\":\"2004-03-20\",\"outcome\":\"failed\",\"committed\":false,\"deleted\":0,"
      "\"written\":0,\"failure\":{\"function\":\"F\",\"message\":\"M\",\"code\":-942}}";
  support::WriteFile(dir.File("j"), start.substr(0, 50) + start + "\n\n" + std::string(70000, 'x') +
                                        "\n" + "{\"v\":2,\"rec\":\"start\"}\n" + pass);
  admin::JournalStream stream(dir.File("j"), false);
  std::string error;
  ASSERT_TRUE(stream.Open(&error)) << error;
  std::vector<std::string> seen;
  admin::JournalRecord r;
  std::optional<admin::JournalUnreadable> unreadable;
  while (stream.Next(&r, &unreadable, &error)) {
    if (unreadable)
      seen.push_back("unreadable " + std::to_string(unreadable->line) + " " +
                     std::to_string(unreadable->text.size()));
    else
      seen.push_back("record " + std::to_string(r.line) + " " + r.run + " " + r.workplace);
  }
  EXPECT_EQ(error, "");
  EXPECT_EQ(seen, (std::vector<std::string>{"unreadable 1 50", "record 1 5-6 ", "unreadable 3 200",
                                            "unreadable 4 21", "record 5 5-6 4711"}));
  admin::JournalStream device("/dev/zero", false);
  EXPECT_FALSE(device.Open(&error));
  EXPECT_NE(error.find("/dev/zero: not a regular file"), std::string::npos) << error;
}

// The journal's texts are UTF-8: shown on a terminal and in HTML with every
// control character (C0, DEL, C1) escaped and a byte that begins no
// character of its own (stray, cut, overlong, a surrogate) shown as such,
// never passed on raw.
TEST(JournalTextsTest, ControlCharactersAndStrayBytesAreEscaped) {
  const struct {
    std::string text, terminal, html;
  } cases[] = {
      {"M\u00fcller \u20ac\u2122", "M\u00fcller \u20ac\u2122", "M\u00fcller \u20ac\u2122"},
      {"a\nb\tc\rd\\e", "a\\nb\\tc\\rd\\\\e", "a&#xA;b&#x9;c&#xD;d\\e"},
      {std::string("x\0y\x7f", 4), "x\\x00y\\x7F", "x&#x0;y&#x7F;"},
      {"\u0085\u009f", "\\u0085\\u009F", "&#x85;&#x9F;"},
      {"\xff\xc3", "\\xFF\\xC3", "&#xFFFD;&#xFFFD;"},
      {"\xc0\xaf\xed\xa0\x80", "\\xC0\\xAF\\xED\\xA0\\x80",
       "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"<a href='x'>&\"", "<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(admin::EscapedUtf8(c.text), c.terminal);
    EXPECT_EQ(admin::HtmlUtf8(c.text), c.html);
  }
}

// An unreadable journal line is shown by its first 200 bytes; a character
// that the limit cuts shows as '?', a whole one at the limit stays.
TEST(JournalStreamTest, AnUnreadableLineIsCutAtACharacter) {
  support::TempDir dir("journal");
  const std::string whole = std::string(198, 'x') + "\u00e4";  // ends at byte 200
  const std::string cut = std::string(199, 'x') + "\u00e4yz";  // the limit cuts the character
  support::WriteFile(dir.File("j"), whole + "\n" + cut + "\n");
  admin::JournalStream stream(dir.File("j"), false);
  std::string error;
  ASSERT_TRUE(stream.Open(&error)) << error;
  std::vector<std::string> shown;
  admin::JournalRecord r;
  std::optional<admin::JournalUnreadable> unreadable;
  while (stream.Next(&r, &unreadable, &error))
    if (unreadable) shown.push_back(unreadable->text);
  EXPECT_EQ(error, "");
  EXPECT_EQ(shown, (std::vector<std::string>{whole, std::string(199, 'x') + "?"}));
}

}  // namespace
}  // namespace pelvaro
