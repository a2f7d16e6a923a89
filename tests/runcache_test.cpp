// Master data kept for one pass: what a pass keeps, what it asks again, and
// that nothing is kept without its cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/rt/Runtime.h"
#include "main/RunCache.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Hooks.h"

namespace pelvaro {

namespace {

// A cursor of three rows whose reads are counted; `failAt` makes that read
// (1-based) fail instead.
struct FakeCursor {
  static inline int opens = 0, reads = 0, closes = 0, next = 0, failAt = 0;
  static void Reset() { opens = reads = closes = next = failAt = 0; }
  static int Open() {
    ++opens;
    next = 0;
    return rt::kOk;
  }
  static int Read(int* row) {
    ++reads;
    if (failAt && reads == failAt) return rt::kConnectionLost;
    if (next == 3) return rt::kNoData;
    *row = 10 + next++;
    return rt::kOk;
  }
  static int Close() {
    ++closes;
    return rt::kOk;
  }
};

// Reads the cursor of `key` to its end, through `cache` when given; the rows,
// or the failure's status last.
std::vector<int> ReadAll(RunCache* cache, const std::string& key) {
  KeptCursor<int> c(cache, CursorKey({"Fake", key}));
  std::vector<int> rows;
  int status = c.Open(FakeCursor::Open);
  int row = -1;
  while (status == rt::kOk && (status = c.Read(FakeCursor::Read, &row)) == rt::kOk)
    rows.push_back(row);
  if (status != rt::kNoData) rows.push_back(status);
  c.Close(FakeCursor::Close);
  return rows;
}

const std::vector<int> kRows = {10, 11, 12};

TEST(RunCacheTest, WithinARunACursorReadToItsEndIsReplayedWithoutTheDatabase) {
  FakeCursor::Reset();
  RunCache run;
  EXPECT_EQ(ReadAll(&run, "A"), kRows);
  EXPECT_EQ(ReadAll(&run, "A"), kRows);
  EXPECT_EQ(ReadAll(&run, "A"), kRows);
  EXPECT_EQ(FakeCursor::opens, 1);
  EXPECT_EQ(FakeCursor::reads, 4);
  EXPECT_EQ(FakeCursor::closes, 1);
  // Another key is read on its own.
  EXPECT_EQ(ReadAll(&run, "B"), kRows);
  EXPECT_EQ(FakeCursor::opens, 2);
}

TEST(RunCacheTest, AFailedOrUnfinishedReadingIsNotKept) {
  FakeCursor::Reset();
  RunCache run;
  FakeCursor::failAt = 2;
  EXPECT_EQ(ReadAll(&run, "A"), (std::vector<int>{10, rt::kConnectionLost}));
  FakeCursor::failAt = 0;
  EXPECT_EQ(ReadAll(&run, "A"), kRows);
  EXPECT_EQ(FakeCursor::opens, 2);
  {
    // Closed after one row: the rest was never read.
    KeptCursor<int> c(&run, CursorKey({"Fake", "B"}));
    int row = 0;
    ASSERT_EQ(c.Open(FakeCursor::Open), rt::kOk);
    ASSERT_EQ(c.Read(FakeCursor::Read, &row), rt::kOk);
    c.Close(FakeCursor::Close);
  }
  EXPECT_EQ(ReadAll(&run, "B"), kRows);
  EXPECT_EQ(FakeCursor::opens, 4);
}

TEST(RunCacheTest, OutsideARunAndInTheNextRunEveryReadingGoesToTheDatabase) {
  FakeCursor::Reset();
  EXPECT_EQ(ReadAll(nullptr, "A"), kRows);
  EXPECT_EQ(ReadAll(nullptr, "A"), kRows);
  EXPECT_EQ(FakeCursor::opens, 2);
  {
    RunCache run;
    EXPECT_EQ(ReadAll(&run, "A"), kRows);
    EXPECT_EQ(ReadAll(&run, "A"), kRows);
    // A cursor without the cache beside the pass's still asks the database.
    EXPECT_EQ(ReadAll(nullptr, "A"), kRows);
  }
  EXPECT_EQ(FakeCursor::opens, 4);
  RunCache next;
  EXPECT_EQ(ReadAll(&next, "A"), kRows);
  EXPECT_EQ(FakeCursor::opens, 5);
}

class RunCacheDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.Exec("insert into Kvn133Bak (BakDtm) values ('2004-12-29'),('2004-12-30'),('2004-12-31')");
    ASSERT_EQ(db.Connect(), rt::kOk);
  }
  support::SqliteFile db;
};

TEST_F(RunCacheDayTest, AFailedCalendarStepIsAskedAgainAndAFoundOneIsKept) {
  RunCache run;
  char out[9] = "XXXXXXXX";
  support::InjectFault("Bak_DayAdd", -3113);
  EXPECT_EQ(run.DayAdd(1, "20041230", out), -3113);
  EXPECT_STREQ(out, "20041230");
  support::ClearFaults();
  EXPECT_EQ(run.DayAdd(1, "20041230", out), rt::kOk);
  EXPECT_STREQ(out, "20041231");
  // Kept: the calendar row may go, the run still knows the step.
  db.Exec("delete from Kvn133Bak where BakDtm like '2004-12-31%'");
  char again[9] = "";
  EXPECT_EQ(run.DayAdd(1, "20041230", again), rt::kOk);
  EXPECT_STREQ(again, "20041231");
  // Not found is kept as not found, with the date as it was.
  EXPECT_EQ(run.DayAdd(1, "20041231", out), rt::kNoData);
  EXPECT_STREQ(out, "20041231");
  EXPECT_EQ(run.DayAdd(1, "20041231", out), rt::kNoData);
}

}  // namespace

}  // namespace pelvaro
