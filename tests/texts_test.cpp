// Texts between the program and each database: the program holds them in its
// single-byte character set (Windows-1252), every database keeps them as
// Unicode (SQLite as UTF-8, as its stock shell writes them; PostgreSQL in the
// server's encoding). Written and read back, every character of the code page
// comes back byte for byte; a text other tools stored is read character by
// character, cut by characters to the field's width.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/rt/Charset.h"
#include "db/rt/Runtime.h"
#include "tests/support/DbFixture.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

const rt::WriteStatement kInsApl{
    {"T_Ins", "insert into Kvn531Apl (AplApl,AplApg,AplBez) values (:b0,:b1,:b2)"},
    "savepoint T_Ins_Sp",
    "rollback  to T_Ins_Sp"};
const rt::Statement kSelApl{
    "T_Sel", "select AplApg ,AplBez into :b0:b1,:b2:b3  from Kvn531Apl where AplApl=:b0"};
// The same rows through both kinds of cursor: one read whole at OPEN, one
// that reads as it fetches.
const rt::Statement kWhole{"T_Whole",
                           "select AplApl ,AplApg ,AplBez  from Kvn531Apl order by AplApl", nullptr,
                           /*snapshot=*/true};
const rt::Statement kStreamed{"T_Streamed",
                              "select AplApl ,AplApg ,AplBez  from Kvn531Apl order by AplApl"};

// The characters of the code page beyond Latin-1 (0x80 to 0x9F), Latin-1's
// own, and the control characters a text may hold.
constexpr const char kKey[] = "\x80\x96\x84\x8a\x9c\x99\n\t\xfc";  // €–„Šœ™ LF TAB ü
constexpr const char kGroup[] = "=1+2\x9e\x9f\x8e";                // =1+2žŸŽ
constexpr const char kBez[] = "Fr\xfch\x96Sch\x80 \x85\x93x\x94\x91\xa0\xff";  // Früh–Sch€ …“x”‘ ÿ

std::string Utf8(std::string_view cp1252) {
  std::string out;
  rt::AppendUtf8(cp1252, &out);
  return out;
}

class TextsTest : public ::testing::TestWithParam<support::Backend> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(db);
    ASSERT_EQ(db.Connect(), rt::kOk);
  }
  // The rows of a cursor, columns joined by '|'.
  std::vector<std::string> Read(const rt::Statement& st) {
    std::vector<std::string> out;
    rt::Cursor c;
    EXPECT_EQ(rt::Open(c, st, {}), rt::kOk);
    char apl[11], apg[11], bez[31];
    int status;
    while ((status = rt::Fetch(c, {{rt::Text(apl), rt::Text(apg), rt::Text(bez)}})) == rt::kOk)
      out.push_back(std::string(apl) + "|" + apg + "|" + bez);
    EXPECT_EQ(status, rt::kNoData);
    rt::Close(c);
    return out;
  }
  support::Db db{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, TextsTest, support::AllBackends(), support::BackendParamName());

TEST_P(TextsTest, EveryCharacterOfTheCodePageIsStoredAsUnicodeAndReadBackByteForByte) {
  ASSERT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(kKey), rt::Text(kGroup), rt::Text(kBez)}}),
            rt::kOk);
  // What any other program sees: the characters in UTF-8.
  EXPECT_EQ(db.Rows("select AplApl, AplApg, AplBez from Kvn531Apl"),
            std::vector<std::string>{Utf8(kKey) + "|" + Utf8(kGroup) + "|" + Utf8(kBez)});
  EXPECT_EQ(db.One("select AplApl from Kvn531Apl where AplBez = 'Fr\u00fch\u2013Sch\u20ac "
                   "\u2026\u201cx\u201d\u2018\u00a0\u00ff'"),
            Utf8(kKey));

  // Found by the key as the program holds it, and read back unchanged.
  char apg[11] = "", bez[31] = "";
  ASSERT_EQ(rt::SelectOne(kSelApl, {{rt::Text(kKey)}}, {{rt::Text(apg), rt::Text(bez)}}), rt::kOk);
  EXPECT_STREQ(apg, kGroup);
  EXPECT_STREQ(bez, kBez);
  const std::string row = std::string(kKey) + "|" + kGroup + "|" + kBez;
  EXPECT_EQ(Read(kWhole), std::vector<std::string>{row});
  EXPECT_EQ(Read(kStreamed), std::vector<std::string>{row});
}

// As the stock sqlite3 shell or psql store a text: in UTF-8, characters the
// code page lacks included. Each reads as one character, '?' when the code
// page lacks it, and the field's width cuts characters.
TEST_P(TextsTest, UnicodeOfOtherToolsIsReadCharacterByCharacterAndCutByCharacters) {
  db.Exec(
      "insert into Kvn531Apl (AplApl,AplApg,AplBez) values "
      "('\u00c41','Gie\u00dfe\u20ac','Fr\u00fch\u2013Sch\u20ac \u4e2d \u0141\u00f3d\u017a "
      "\U0001F600!')");
  char apg[11] = "", bez[31] = "", shortBez[8] = "";
  ASSERT_EQ(rt::SelectOne(kSelApl,
                          {{rt::Text("\xc4"
                                     "1")}},
                          {{rt::Text(apg), rt::Text(bez)}}),
            rt::kOk);
  EXPECT_STREQ(apg,
               "Gie\xdf"
               "e\x80");
  EXPECT_STREQ(bez,
               "Fr\xfch\x96Sch\x80 ? ?\xf3"
               "d? ?!");
  ASSERT_EQ(rt::SelectOne(kSelApl,
                          {{rt::Text("\xc4"
                                     "1")}},
                          {{rt::Text(apg), rt::Text(shortBez)}}),
            rt::kOk);
  EXPECT_STREQ(shortBez, "Fr\xfch\x96Sc");  // seven characters, one byte each
  const std::string row =
      "\xc4"
      "1|Gie\xdf"
      "e\x80|Fr\xfch\x96Sch\x80 ? ?\xf3"
      "d? ?!";
  EXPECT_EQ(Read(kWhole), std::vector<std::string>{row});
  EXPECT_EQ(Read(kStreamed), std::vector<std::string>{row});
}

// A SQLite file of an earlier version holds the program's Windows-1252 bytes
// as they were. A text that is not valid UTF-8 is read as those bytes, as that
// version read it; valid UTF-8 beside it reads as its characters.
TEST(SqliteEarlierTextsTest, ATextThatIsNotUtf8IsReadAsItsBytes) {
  support::SqliteFile db;
  db.Exec(
      "insert into Kvn531Apl (AplApl,AplApg,AplBez) values "
      "('1', CAST(X'47C4' AS TEXT), CAST(X'4672FC6896536368802E' AS TEXT)),"
      "('2', 'G\u00c4', CAST(X'C3' AS TEXT)), ('3', 'G3', CAST(X'4672C3BC68E282' AS TEXT))");
  ASSERT_EQ(db.Connect(), rt::kOk);
  const struct {
    const char* apl;
    const char* apg;
    const char* bez;
  } cases[] = {
      {"1", "G\xc4", "Fr\xfch\x96Sch\x80."},  // Windows-1252 bytes
      {"2", "G\xc4", "\xc3"},                 // UTF-8 beside a lone byte
      {"3", "G3", "Fr\xc3\xbch\xe2\x82"},     // cut inside a character: its bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apl);
    char apl[11] = "", apg[11] = "", bez[31] = "";
    pelvaro::CopyText(apl, c.apl);
    ASSERT_EQ(rt::SelectOne(kSelApl, {{rt::Text(apl)}}, {{rt::Text(apg), rt::Text(bez)}}), rt::kOk);
    EXPECT_STREQ(apg, c.apg);
    EXPECT_STREQ(bez, c.bez);
  }
}

TEST(CharsetTest, WellFormedUtf8) {
  const struct {
    const char* bytes;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"Fr\xc3\xbch \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"\xc2\x80", true},
      {"\xef\xbf\xbf", true},
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"Fr\xfch", false},               // a Windows-1252 byte
      {"\x80", false},                  // a continuation byte alone
      {"\xc3", false},                  // cut
      {"\xe2\x82", false},              // cut
      {"\xc0\xaf", false},              // overlong
      {"\xe0\x80\xaf", false},          // overlong
      {"\xf0\x80\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xf8\x88\x80\x80\x80", false},  // five bytes
      {"\xc3\x28", false},              // no continuation
  };
  for (const auto& c : cases) EXPECT_EQ(rt::IsUtf8(c.bytes), c.utf8) << c.bytes;
  EXPECT_TRUE(rt::IsAscii("plain\n\t~"));
  EXPECT_FALSE(rt::IsAscii("caf\xe9"));
}

}  // namespace

}  // namespace pelvaro
