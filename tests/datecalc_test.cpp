// Day arithmetic through the works calendar on a real SQLite file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/DateCalc.h"
#include "db/rt/Runtime.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Hooks.h"
#include "util/DateTime.h"

namespace pelvaro {

namespace {

using pelvaro::DateCalc;

class DateCalcTest : public ::testing::Test {
 protected:
  // The calendar holds the last days of December 2004, some stored as bare dates and some with a
  // time of day, so lookups must treat both forms alike.
  void SetUp() override {
    // 2004-12-27 and 2004-12-28 are missing.
    db.Exec(
        "insert into Kvn133Bak (BakDtm) values ('2004-12-25'),('2004-12-26 00:00:00'),"
        "('2004-12-29'),('2004-12-30 00:00:00'),('2004-12-31')");
    // Connects only after the rows are inserted.
    ASSERT_EQ(db.Connect(), rt::kOk);
  }
  support::SqliteFile db;
};

TEST_F(DateCalcTest, AddDaysGivesTheFoundDayOrKeepsTheDate) {
  struct Case {
    const char* date;
    int n;
    bool nextYear;  // the calendar holds 2005-01-01
    int status;
    const char* out;
  } cases[] = {
      {"20041231", 1, true, rt::kOk, "20050101"},
      {"20041231", 1, false, rt::kNoData, "20041231"},
      {"20041231", -1, false, rt::kOk, "20041230"},
      {"20041226", 3, false, rt::kOk, "20041229"},  // calendar days, not calendar rows
      {"20041226", 1, false, rt::kNoData, "20041226"},
  };
  // Each case runs twice: once with the same buffer as input and output, and once into a separate
  // buffer.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + std::to_string(c.n) + (c.nextYear ? " +2005" : ""));
    // Removes any 2005 row left by the previous case, so only nextYear decides whether 2005-01-01
    // exists.
    db.Exec("delete from Kvn133Bak where BakDtm like '2005%'");
    if (c.nextYear) db.Exec("insert into Kvn133Bak (BakDtm) values ('2005-01-01 00:00:00')");

    char inPlace[9];
    std::snprintf(inPlace, sizeof inPlace, "%s", c.date);
    // Kind 2 adds n calendar days and looks the target up. 20041226 + 1 is 20041227, which has no
    // row, so the call gives kNoData and the date is left as it was. 20041226 + 3 is 20041229,
    // which has a row.
    EXPECT_EQ(DateCalc(2, c.n, inPlace, inPlace), c.status);
    EXPECT_STREQ(inPlace, c.out);

    char out[9] = "XXXXXXXX";
    EXPECT_EQ(DateCalc(2, c.n, c.date, out), c.status);
    EXPECT_STREQ(out, c.out);
  }
}

TEST_F(DateCalcTest, AddDaysKeepsTheDateOnADatabaseError) {
  // The named statement fails with -3113; DateCalc passes the code on and writes the input date
  // unchanged.
  support::InjectFault("Bak_DayAdd", -3113);
  char out[9] = "XXXXXXXX";
  EXPECT_EQ(DateCalc(2, -1, "20041231", out), -3113);
  EXPECT_STREQ(out, "20041231");
}

TEST_F(DateCalcTest, AddDaysWritesNoMoreThanNineBytes) {
  struct {
    char out[9];
    char guard[8];
  } buf;
  std::memset(&buf, '#', sizeof buf);
  // The input has 14 characters, but only 8 date characters and a terminator are written, so the
  // guard bytes stay '#'.
  EXPECT_EQ(DateCalc(2, -1, "20041231235959", buf.out), rt::kOk);
  EXPECT_STREQ(buf.out, "20041230");
  EXPECT_EQ(std::string(buf.guard, sizeof buf.guard), std::string(sizeof buf.guard, '#'));
}

TEST_F(DateCalcTest, CountGivesTheCalendarRowsAfterTheDateUpToTheEnd) {
  struct Case {
    const char* from;
    const char* to;
    int count;
  } cases[] = {
      {"20041224", "20041231", 5},
      {"20041225", "20041229", 2},
      {"20041231", "20041231", 0},
      {"20041231", "20041224", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    char to[9];
    std::snprintf(to, sizeof to, "%s", c.to);
    // Kind 1 counts the rows after from up to and including to. For 1224..1231 that is the 25th,
    // 26th, 29th, 30th and 31st, giving 5; for 1225..1229 it is the 26th and 29th, giving 2. An
    // empty or reversed span gives 0.
    EXPECT_EQ(DateCalc(1, 99, c.from, to), c.count);
    EXPECT_STREQ(to, c.to);
  }
  char to[9] = "20041231";
  support::InjectFault("Bak_DayCount", -3113);
  // A database error in the count gives 0, not the error code.
  EXPECT_EQ(DateCalc(1, 0, "20041224", to), 0);
}

TEST_F(DateCalcTest, OtherKindsReturnZeroAndTouchNothing) {
  for (int kind : {0, 3, -2}) {
    SCOPED_TRACE(kind);
    char out[9] = "XXXXXXXX";
    const long statements = support::StatementCount();
    EXPECT_EQ(DateCalc(kind, 1, "20041231", out), 0);
    EXPECT_STREQ(out, "XXXXXXXX");
    // An unchanged statement count shows that kinds other than 1 and 2 run no SQL at all.
    EXPECT_EQ(support::StatementCount(), statements);
  }
}

}  // namespace

}  // namespace pelvaro
