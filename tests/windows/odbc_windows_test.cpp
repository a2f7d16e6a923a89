// ODBC through Windows' driver manager (run under Wine by the Linux suite,
// tests/wine_test.cpp, against a database of the test cluster it made): the
// statements in the PostgreSQL dialect, texts in UTF-16 through the wide
// functions, converted to and from Windows-1252 by the program whatever the
// machine's ANSI code page, and the refusals' codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/rt/odbc/OdbcBackend.h"
#include "db/rt/Runtime.h"
#include "db/rt/Translate.h"

namespace pelvaro {
namespace {

struct Target {
  std::string conn, user, password;
};

// The database: PELVARO_WINDOWS_ODBC, a connection string, with the login of
// PELVARO_PG_USER and PELVARO_PG_PASSWORD.
bool GetTarget(Target* t) {
  const char* conn = std::getenv("PELVARO_WINDOWS_ODBC");
  if (conn == nullptr || *conn == '\0') return false;
  t->conn = conn;
  if (const char* u = std::getenv("PELVARO_PG_USER")) t->user = u;
  if (const char* p = std::getenv("PELVARO_PG_PASSWORD")) t->password = p;
  return true;
}

const rt::WriteStatement kInsApl{
    {"T_Ins", "insert into Kvn531Apl (AplApl,AplApg,AplBez) values (:b0,:b1,:b2)"},
    "savepoint T_Ins_Sp",
    "rollback  to T_Ins_Sp"};
const rt::Statement kSelApl{
    "T_Sel", "select AplApg ,AplBez into :b0:b1,:b2:b3  from Kvn531Apl where AplApl=:b0"};
const rt::Statement kStreamed{"T_Streamed",
                              "select AplApl ,AplApg ,AplBez  from Kvn531Apl order by AplApl"};

// The characters of the code page beyond Latin-1, Latin-1's own, and the
// control characters a text may hold (as the Linux text tests).
constexpr const char kKey[] = "\x80\x96\x84\x8a\x9c\x99\n\t\xfc";
constexpr const char kGroup[] = "=1+2\x9e\x9f\x8e";
constexpr const char kBez[] = "Fr\xfch\x96Sch\x80 \x85\x93x\x94\x91\xa0\xff";

class WindowsOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GetTarget(&target_)) GTEST_SKIP() << "PELVARO_WINDOWS_ODBC names no database";
  }
  void TearDown() override { rt::Disconnect(); }
  Target target_;
};

// Written through the program's Windows-1252 and read back byte for byte,
// found by a key of such characters; the Linux side checks what the server
// holds.
TEST_F(WindowsOdbc, TextsTravelAsUnicodeAndComeBackByteForByte) {
  std::unique_ptr<rt::Backend> backend;
  std::string words;
  ASSERT_EQ(rt::OpenOdbcBackend(target_.conn, target_.user, target_.password, &backend, &words),
            rt::kOk)
      << words;
  EXPECT_EQ(backend->ExecutedText(kSelApl),
            rt::TranslateForOdbc(kSelApl, rt::Dialect::kPostgres).text);
  rt::Install(std::move(backend));
  ASSERT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(kKey), rt::Text(kGroup), rt::Text(kBez)}}),
            rt::kOk);
  char apg[11] = "", bez[31] = "";
  ASSERT_EQ(rt::SelectOne(kSelApl, {{rt::Text(kKey)}}, {{rt::Text(apg), rt::Text(bez)}}), rt::kOk);
  EXPECT_STREQ(apg, kGroup);
  EXPECT_STREQ(bez, kBez);
  rt::Cursor c;
  ASSERT_EQ(rt::Open(c, kStreamed, {}), rt::kOk);
  char apl[11] = "";
  ASSERT_EQ(rt::Fetch(c, {{rt::Text(apl), rt::Text(apg), rt::Text(bez)}}), rt::kOk);
  EXPECT_EQ(std::string(apl) + "|" + apg + "|" + bez,
            std::string(kKey) + "|" + kGroup + "|" + kBez);
  EXPECT_EQ(rt::Fetch(c, {{rt::Text(apl), rt::Text(apg), rt::Text(bez)}}), rt::kNoData);
  rt::Close(c);
  // A duplicate key answers the unique-key code and leaves the row.
  EXPECT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(kKey), rt::Text("x"), rt::Text("y")}}),
            rt::kUniqueViolation);
  ASSERT_EQ(rt::SelectOne(kSelApl, {{rt::Text(kKey)}}, {{rt::Text(apg), rt::Text(bez)}}), rt::kOk);
  EXPECT_STREQ(bez, kBez);
}

// A refused login, a database that does not exist and a driver the driver
// manager does not know answer their codes; the words never hold the
// password.
TEST_F(WindowsOdbc, RefusalsAnswerTheirCodes) {
  std::unique_ptr<rt::Backend> backend;
  std::string words;
  EXPECT_EQ(rt::OpenOdbcBackend(target_.conn, target_.user, "wrong-Pa\xdf", &backend, &words),
            rt::kLoginRefused)
      << words;
  EXPECT_EQ(words.find("wrong-Pa"), std::string::npos) << words;
  std::string other = target_.conn;
  const std::size_t at = other.find("Database=");
  ASSERT_NE(at, std::string::npos);
  other.insert(at + 9, "none_");
  EXPECT_EQ(rt::OpenOdbcBackend(other, target_.user, target_.password, &backend, &words),
            rt::kNoSuchService)
      << words;
  EXPECT_EQ(rt::OpenOdbcBackend("Driver={No Such Driver};Database=x", target_.user,
                                target_.password, &backend, &words),
            rt::kConnectStringTooLong)
      << words;
  EXPECT_FALSE(words.empty());
}

}  // namespace
}  // namespace pelvaro
