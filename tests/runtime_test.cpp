// The SQL runtime on a real database of each backend: status codes, guarded
// writes, cursors that keep what they saw at OPEN, NULLs and cut texts, faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/rt/Runtime.h"
#include "db/rt/Translate.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Hooks.h"

namespace pelvaro {

namespace {

const rt::Statement kSelApg{
    "T_Sel", "select AplApg ,AplSts into :b0:b1,:b2:b3  from Kvn531Apl where AplApl=:b0"};
const rt::Statement kOpenApg{
    "T_Open",
    "select AplApl ,AplBez ,AplSts ,AplVrf  from Kvn531Apl where AplApg=:b0 order by AplApl",
    nullptr, /*snapshot=*/true};
const rt::WriteStatement kDelApl{{"T_Del", "delete  from Kvn531Apl  where AplApl=:b0"},
                                 "savepoint T_Del_Sp",
                                 "rollback  to T_Del_Sp"};
const rt::WriteStatement kInsApl{
    {"T_Ins", "insert into Kvn531Apl (AplApl,AplApg) values (:b0,:b1)"},
    "savepoint T_Ins_Sp",
    "rollback  to T_Ins_Sp"};

class RuntimeTest : public ::testing::TestWithParam<support::Backend> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(db);
    db.Exec(
        "insert into Kvn531Apl (AplApl,AplApg,AplSts,AplBez,AplVrf) values "
        "('1','G1',7,'one',1.5),('2','G1',NULL,NULL,NULL),('3','G1',70000,'three',3),"
        "('4','G2',1,'0123456789012345678901234567890123456789',0)");
    ASSERT_EQ(db.Connect(), rt::kOk);
  }
  support::Db db{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, RuntimeTest, support::AllBackends(),
                         support::BackendParamName());

TEST_P(RuntimeTest, SingleRowSelectAnswersRowNoRowAndTooManyRows) {
  char apl[11] = "1", apg[11] = "x";
  std::int16_t sts = 0;
  EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(apl)}}, {{rt::Text(apg), rt::Int16(&sts)}}), rt::kOk);
  EXPECT_STREQ(apg, "G1");
  EXPECT_EQ(sts, 7);

  std::strcpy(apg, "keep");
  std::strcpy(apl, "9");
  EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(apl)}}, {{rt::Text(apg), rt::Int16(&sts)}}),
            rt::kNoData);
  EXPECT_STREQ(apg, "keep");

  const rt::Statement twoRows{"T_Two",
                              "select AplApl into :b0:b1  from Kvn531Apl where AplApg=:b0"};
  char group[11] = "G1";
  EXPECT_EQ(rt::SelectOne(twoRows, {{rt::Text(group)}}, {{rt::Text(apg)}}), rt::kTooManyRows);
  EXPECT_STREQ(apg, "keep");
}

TEST_P(RuntimeTest, NullReadsAsEmptyOrZeroAndLongTextsAreCut) {
  char group[11] = "G1";
  rt::Cursor c;
  ASSERT_EQ(rt::Open(c, kOpenApg, {{rt::Text(group)}}), rt::kOk);
  char apl[11], bez[5];
  std::int16_t sts;
  double vrf;
  std::int16_t ind = 5;
  rt::HostVar bezVar = rt::Text(bez);
  bezVar.indicator = &ind;
  std::vector<rt::HostVar> out = {rt::Text(apl), bezVar, rt::Int16(&sts), rt::Float64(&vrf)};
  ASSERT_EQ(rt::Fetch(c, out), rt::kOk);
  EXPECT_STREQ(bez, "one");
  EXPECT_EQ(ind, 0);
  std::strcpy(bez, "xxxx");
  sts = 9;
  vrf = 9;
  ASSERT_EQ(rt::Fetch(c, out), rt::kOk);
  EXPECT_STREQ(apl, "2");
  EXPECT_STREQ(bez, "");
  EXPECT_EQ(ind, -1);
  EXPECT_EQ(sts, 0);
  EXPECT_EQ(vrf, 0.0);
  ASSERT_EQ(rt::Fetch(c, out), rt::kOk);
  EXPECT_STREQ(bez, "thre");  // cut to width - 1
  EXPECT_EQ(sts, 32767);      // a 16-bit output saturates
  EXPECT_EQ(rt::Fetch(c, out), rt::kNoData);
  EXPECT_EQ(rt::Close(c), rt::kOk);
}

TEST_P(RuntimeTest, CursorDeliversRowsAsTheyStoodAtOpenAcrossCommits) {
  char group[11] = "G1";
  rt::Cursor c;
  ASSERT_EQ(rt::Open(c, kOpenApg, {{rt::Text(group)}}), rt::kOk);
  char apl[11];
  ASSERT_EQ(rt::Fetch(c, {{rt::Text(apl)}}), rt::kOk);
  EXPECT_STREQ(apl, "1");
  char victim[11] = "2";
  EXPECT_EQ(rt::GuardedWrite(kDelApl, {{rt::Text(victim)}}), rt::kOk);
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl where AplApl='2'"), "0");  // committed
  ASSERT_EQ(rt::Fetch(c, {{rt::Text(apl)}}), rt::kOk);
  EXPECT_STREQ(apl, "2");
  ASSERT_EQ(rt::Fetch(c, {{rt::Text(apl)}}), rt::kOk);
  EXPECT_STREQ(apl, "3");
  EXPECT_EQ(rt::Fetch(c, {{rt::Text(apl)}}), rt::kNoData);
  rt::Close(c);
}

// A cursor that streams (no snapshot): its rows arrive as it fetches, while
// other selects, cursors, writes and commits run between two fetches; the
// inputs it was opened with hold although the caller's buffer changes.
TEST_P(RuntimeTest, AStreamingCursorAllowsEverythingBetweenTwoFetches) {
  const rt::Statement stream{
      "T_Stream", "select AplApl ,AplBez  from Kvn531Apl where AplApg=:b0 order by AplApl"};
  db.Exec("delete from Kvn531Apl");
  std::string rows;
  for (int i = 0; i < 1200; ++i)
    rows += std::string(rows.empty() ? "" : ",") + "('" + std::to_string(100000 + i) + "','S','r" +
            std::to_string(i) + "')";
  db.Exec("insert into Kvn531Apl (AplApl,AplApg,AplBez) values " + rows);
  char group[11] = "S";
  rt::Cursor c;
  ASSERT_EQ(rt::Open(c, stream, {{rt::Text(group)}}), rt::kOk);
  std::strcpy(group, "nothing");
  char apl[11], bez[11];
  // The last four rows are deleted on the way (one in each 300 rows).
  for (int i = 0; i < 1196; ++i) {
    ASSERT_EQ(rt::Fetch(c, {{rt::Text(apl), rt::Text(bez)}}), rt::kOk) << i;
    ASSERT_EQ(apl, std::to_string(100000 + i)) << i;
    if (i % 300 == 17) {
      // A single-row select, another cursor read to its end, a committed write.
      char key[11] = "100005", grp[11] = "";
      std::int16_t sts = 0;
      EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(key)}}, {{rt::Text(grp), rt::Int16(&sts)}}),
                rt::kOk);
      rt::Cursor other;
      char s2[11] = "S";
      ASSERT_EQ(rt::Open(other, stream, {{rt::Text(s2)}}), rt::kOk);
      int n = 0;
      while (rt::Fetch(other, {{rt::Text(key)}}) == rt::kOk) ++n;
      EXPECT_EQ(n, 1200 - (i / 300));  // the rows deleted so far are gone
      rt::Close(other);
      char victim[11];
      std::snprintf(victim, sizeof victim, "%d", 100000 + 1199 - i / 300);
      EXPECT_EQ(rt::GuardedWrite(kDelApl, {{rt::Text(victim)}}), rt::kOk);
    }
  }
  // The rows this connection deleted while the cursor streamed may still
  // come or not (the cursor may have read them ahead); nothing else does.
  int tail = 0, status;
  while ((status = rt::Fetch(c, {{rt::Text(apl), rt::Text(bez)}})) == rt::kOk) {
    EXPECT_EQ(apl, std::to_string(101196 + tail));
    ++tail;
  }
  EXPECT_EQ(status, rt::kNoData);
  EXPECT_LE(tail, 4);
  EXPECT_EQ(rt::Close(c), rt::kOk);
}

// A row that fails to compute midway: the fetch that reaches it answers the
// database's failure, never the end of the rows.
TEST_P(RuntimeTest, AStreamingCursorReportsAFailureMidwayAtItsRow) {
  db.Exec(db.pg() ? "create view T_Fail as select AplApl, case when AplApl='3' then "
                    "(1/(AplSts-AplSts))::text "
                    "else AplBez end as AplBez from Kvn531Apl"
                  : "create view T_Fail as select AplApl, case when AplApl='3' then "
                    "abs(-9223372036854775807-1) else AplBez end as AplBez from Kvn531Apl");
  const rt::Statement failing{"T_Fail", "select AplApl ,AplBez  from T_Fail order by AplApl"};
  rt::Cursor c;
  char apl[11], bez[11];
  // On SQLite the failure is met at the row itself; the server may meet it
  // before it sends the first row, so the open may fail already.
  int status = rt::Open(c, failing, {});
  int rowsBefore = 0;
  while (status == rt::kOk && (status = rt::Fetch(c, {{rt::Text(apl), rt::Text(bez)}})) == rt::kOk)
    ++rowsBefore;
  EXPECT_LT(status, 0);
  EXPECT_NE(status, rt::kNoData);
  EXPECT_LE(rowsBefore, 2);
  if (!db.pg()) {
    EXPECT_EQ(rowsBefore, 2);
  }
  rt::Close(c);
  // The connection goes on.
  char key[11] = "1", grp[11] = "";
  std::int16_t sts = 0;
  EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(key)}}, {{rt::Text(grp), rt::Int16(&sts)}}), rt::kOk);
}

TEST_P(RuntimeTest, GuardedWriteReturnsStatementStatusAndUndoesAFailure) {
  char apl[11] = "1", apg[11] = "G9";
  // Duplicate key: refused, -1, table as before.
  EXPECT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(apl), rt::Text(apg)}}), rt::kUniqueViolation);
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "4");
  // Injected failure of the next statement of the operation.
  std::strcpy(apl, "5");
  support::InjectFault("T_Ins", -3113);
  EXPECT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(apl), rt::Text(apg)}}), -3113);
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "4");
  // A later write succeeds and is committed, visible to another connection.
  EXPECT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(apl), rt::Text(apg)}}), rt::kOk);
  EXPECT_EQ(db.One("select AplApg from Kvn531Apl where AplApl='5'"), "G9");
  // A delete that touches no row is still 0, unless asked otherwise.
  std::strcpy(apl, "77");
  EXPECT_EQ(rt::GuardedWrite(kDelApl, {{rt::Text(apl)}}), rt::kOk);
  EXPECT_EQ(rt::GuardedWrite(kDelApl, {{rt::Text(apl)}}, true), rt::kNoData);
}

TEST_P(RuntimeTest, FailedWriteLeavesNoTransactionHoldingTheLock) {
  char apl[11] = "1", apg[11] = "G9";
  EXPECT_EQ(rt::GuardedWrite(kInsApl, {{rt::Text(apl), rt::Text(apg)}}), rt::kUniqueViolation);
  // Another connection can write at once.
  if (db.pg())
    db.Exec("SET lock_timeout = 1");
  else
    sqlite3_busy_timeout(db.raw(), 0);
  db.Exec("insert into Kvn531Apl (AplApl) values ('other')");
}

TEST_P(RuntimeTest, NthStatementFaultAndStatementCount) {
  long before = support::StatementCount();
  char apl[11] = "1", apg[11];
  std::int16_t sts;
  support::InjectFaultAt(before + 2, -99);
  EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(apl)}}, {{rt::Text(apg), rt::Int16(&sts)}}), rt::kOk);
  EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(apl)}}, {{rt::Text(apg), rt::Int16(&sts)}}), -99);
  EXPECT_EQ(rt::SelectOne(kSelApg, {{rt::Text(apl)}}, {{rt::Text(apg), rt::Int16(&sts)}}), rt::kOk);
  EXPECT_EQ(support::StatementCount(), before + 3);
}

// A prepared statement is found by what its text and range say, never by
// where they lie: texts built one after another in one buffer (at one
// address, as a tool builds them) each run as written, as single-row
// selects, as cursors and as writes, and the same text with another range is
// another statement.
TEST_P(RuntimeTest, TextsBuiltInOneBufferEachRunAsWritten) {
  std::array<char, 160> text{};
  auto build = [&](const std::string& s) {
    ASSERT_LT(s.size(), text.size());
    std::fill(text.begin(), text.end(), '\0');
    std::copy(s.begin(), s.end(), text.begin());
  };
  struct Case {
    const char* where;
    const char* range;
    int status;
    std::int32_t count;
  } cases[] = {
      {"AplApg='G1'", nullptr, rt::kOk, 3},
      {"AplApg='G2'", nullptr, rt::kOk, 1},
      {"AplApg='G1'", "AplApl>'1'", rt::kOk, 2},
      {"AplApg='G1'", "AplApl>'2'", rt::kOk, 1},
      {"1=0", nullptr, rt::kOk, 0},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.where) + " / " + (c.range ? c.range : "no range"));
      build(std::string("select count(*)  into :b0  from Kvn531Apl where ") + c.where);
      const rt::Statement one{"T_Built", text.data(), c.range};
      std::int32_t n = -1;
      ASSERT_EQ(rt::SelectOne(one, {}, {{rt::Int32(&n)}}), c.status);
      EXPECT_EQ(n, c.count);

      build(std::string("select AplApl  from Kvn531Apl where ") + c.where);
      const rt::Statement rows{"T_BuiltCursor", text.data(), c.range};
      rt::Cursor cursor;
      ASSERT_EQ(rt::Open(cursor, rows, {}), rt::kOk);
      char apl[11];
      std::int32_t fetched = 0;
      while (rt::Fetch(cursor, {{rt::Text(apl)}}) == rt::kOk) ++fetched;
      rt::Close(cursor);
      EXPECT_EQ(fetched, c.count);
    }
  }
  // A text that reads as another one's text and range written one after the
  // other is a statement of its own (here not even a valid one).
  build("select count(*)  into :b0  from Kvn531Apl where AplApg='G1'\nAplApl>'1'");
  std::int32_t joined = -1;
  EXPECT_NE(rt::SelectOne({"T_Built", text.data()}, {}, {{rt::Int32(&joined)}}), rt::kOk);
  EXPECT_EQ(joined, -1);
  // Another table through the same buffer: its own answer, a missing one
  // its own status.
  build("select count(*)  into :b0  from Kvn563Mrk");
  std::int32_t n = -1;
  EXPECT_EQ(rt::SelectOne({"T_Built", text.data()}, {}, {{rt::Int32(&n)}}), rt::kOk);
  EXPECT_EQ(n, 0);
  build("select count(*)  into :b0  from Kvn999Xyz");
  EXPECT_EQ(rt::SelectOne({"T_Built", text.data()}, {}, {{rt::Int32(&n)}}), rt::kNoSuchTable);
  // Writes: each deletes what its own text names.
  for (const char* apl : {"'1'", "'4'"}) {
    build(std::string("delete  from Kvn531Apl  where AplApl=") + apl);
    EXPECT_EQ(rt::Execute({"T_BuiltDel", text.data()}), rt::kOk);
  }
  EXPECT_EQ(rt::Commit(), rt::kOk);
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "2");
}

TEST_P(RuntimeTest, UnknownTableAndColumnMapToTheirCodes) {
  char apl[11] = "1", out[11];
  const rt::Statement noTable{"T_NoTab", "select X into :b0:b1  from Kvn999Xyz where X=:b0"};
  const rt::Statement noColumn{"T_NoCol",
                               "select AplNix into :b0:b1  from Kvn531Apl where AplApl=:b0"};
  EXPECT_EQ(rt::SelectOne(noTable, {{rt::Text(apl)}}, {{rt::Text(out)}}), rt::kNoSuchTable);
  EXPECT_EQ(rt::SelectOne(noColumn, {{rt::Text(apl)}}, {{rt::Text(out)}}), rt::kInvalidIdentifier);
}

TEST(RuntimeConnect, MissingFileOrNonDatabaseIsAFailedConnectAndNothingIsCreated) {
  support::TempDir dir("pelvaro-conn");
  std::string missing = dir.File("missing.db");
  EXPECT_LT(rt::Connect("u/p@" + missing), 0);
  EXPECT_FALSE(support::PathExists(missing));
  std::string junk = dir.File("junk.db");
  support::WriteFile(
      junk, "this is not a database file, not at all, no no no no no no no no no no no no");
  EXPECT_LT(rt::Connect("u/p@" + junk), 0);
  EXPECT_FALSE(rt::Connected());
  EXPECT_EQ(rt::Connect("u/p@" + std::string(120, 'x')), rt::kConnectStringTooLong);
}

#define STAMP "strftime('%Y%m%d',KeyDat)||ifnull(strftime('%H%M%S',KeyUhr),'')"

TEST(Translate, SqliteDialectTable) {
  struct Case {
    const char* original;
    const char* range;
    const char* executed;
  } cases[] = {
      {"select count(*)  into :b0  from Kvn532Aem where (AemApg=:b1 and AemKng=2)", nullptr,
       "select count(*)  from Kvn532Aem where (AemApg=?1 and AemKng=2)"},
      {"COMMIT WORK", nullptr, "COMMIT"},
      {"select TO_CHAR(BakDtm,'yyyymmdd') ,BakJhr into :b0:b1,:b2:b3  from KvSystem.Kvn133Bak "
       "where BakDtm=(TO_DATE(:b14,'yyyymmdd')+:b15)",
       nullptr,
       "select pelvaro_to_char(BakDtm,'yyyymmdd') ,BakJhr  from Kvn133Bak where "
       "datetime(BakDtm)=(datetime(pelvaro_to_date(?1,'yyyymmdd'),?2||' days'))"},
      {"select NzpAkz into :b0:b1  from Kvn591Nzp where ((NzpAkz=:b0 and NzpGvn<trunc(sysdate)) "
       "and "
       "NzpGbi>trunc(sysdate))",
       nullptr,
       "select NzpAkz  from Kvn591Nzp where ((NzpAkz=?1 and "
       "datetime(NzpGvn)<datetime(pelvaro_now(),'start "
       "of day')) and datetime(NzpGbi)>datetime(pelvaro_now(),'start of day'))"},
      // A name at several places is one parameter; numbering follows first appearance.
      // The day of KeyDat, whose day and time texts the schema indexes as
      // one stamp, bounds the stamp besides the stored value: from the day
      // on, up to the day's end, or from and up to a time of the day
      // (STAMPLO/STAMPHI); a day text of another length bounds no stamp.
      {"select a from T where (x=:b3 and y=:b5) or (x=:b3 and z=:b8)", "KeyDat>=DAYLO(:b3)",
       "select a from T where (" STAMP ">=(case when length(?1)=8 then ?1 else '' end) and "
       "KeyDat>=(case when length(?1)=8 and ?1 "
       "not glob '*[^0-9]*' then substr(?1,1,4)||'-'||substr(?1,5,2)||'-'||substr(?1,7,2) else '' "
       "end)) "
       "and ((x=?1 and y=?2) or (x=?1 and z=?3))"},
      {"select a from T where x=:b3 or y=:b8", "KeyDat>=DAYLO(:b3) and KeyDat<DAYHI(:b8)",
       "select a from T where (" STAMP ">=(case when length(?1)=8 then ?1 else '' end) and "
       "KeyDat>=(case when length(?1)=8 and ?1 "
       "not glob '*[^0-9]*' then substr(?1,1,4)||'-'||substr(?1,5,2)||'-'||substr(?1,7,2) else '' "
       "end) "
       "and " STAMP "<(case when length(?2)=8 then ?2||'~' else '~' end) and "
       "KeyDat<(case when length(?2)=8 and ?2 not glob "
       "'*[^0-9]*' then substr(?2,1,4)||'-'||substr(?2,5,2)||'-'||substr(?2,7,2)||'~' else '~' "
       "end)) "
       "and (x=?1 or y=?2)"},
      {"select a from T where (x=:b3 and y>:b5) or (x=:b8 and y<:b10)",
       "KeyDat>=STAMPLO(:b3,:b5) and KeyDat<STAMPHI(:b8,:b10)",
       "select a from T where (" STAMP ">=(case when length(?1)=8 then ?1||?2 else '' end) and "
       "KeyDat>=(case when length(?1)=8 and ?1 "
       "not glob '*[^0-9]*' then substr(?1,1,4)||'-'||substr(?1,5,2)||'-'||substr(?1,7,2) else '' "
       "end) "
       "and " STAMP "<(case when length(?3)=8 then ?3||?4 else '~' end) and "
       "KeyDat<(case when length(?3)=8 and ?3 not glob "
       "'*[^0-9]*' then substr(?3,1,4)||'-'||substr(?3,5,2)||'-'||substr(?3,7,2)||'~' else '~' "
       "end)) "
       "and ((x=?1 and y>?2) or (x=?3 and y<?4))"},
      // Sorted by the day text and then the time text, both the same way:
      // by the stamp.
      {"select a from T where x=:b3 order by Keyapl,TO_CHAR(KeyDat,'yyyymmdd'),"
       "TO_CHAR(KeyUhr,'HH24MISS'),KeySek",
       nullptr, "select a from T where x=?1 order by Keyapl," STAMP ",KeySek"},
      {"select a from T where x=:b3 order by TO_CHAR(KeyDat,'yyyymmdd') desc ,"
       "TO_CHAR(KeyUhr,'HH24MISS') desc ,KeySek desc",
       nullptr, "select a from T where x=?1 order by " STAMP " desc ,KeySek desc"},
      // Another date column keeps the bound on its stored value only.
      {"select a from T where x=:b3", "NzaDtm>=DAYLO(:b3)",
       "select a from T where (NzaDtm>=(case when length(?1)=8 and ?1 not glob '*[^0-9]*' then "
       "substr(?1,1,4)||'-'||substr(?1,5,2)||'-'||substr(?1,7,2) else '' end)) and (x=?1)"},
      // Sorted by the indexed day and time texts, named as the index names
      // them; selected and compared through the backend's conversion.
      {"select TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS')  from Kvn560Mel where "
       "TO_CHAR(KeyDat,'yyyymmdd')>:b3 order by Keyapl,TO_CHAR(KeyDat,'yyyymmdd') desc ,"
       "TO_CHAR(KeyUhr,'HH24MISS'),TO_CHAR(KeyDat,'HH24MISS'),TO_CHAR(MapMdt,'yyyymmdd')",
       nullptr,
       "select pelvaro_to_char(KeyDat,'yyyymmdd') ,pelvaro_to_char(KeyUhr,'HH24MISS')  from "
       "Kvn560Mel "
       "where pelvaro_to_char(KeyDat,'yyyymmdd')>?1 order by Keyapl,strftime('%Y%m%d',KeyDat) desc "
       ","
       "strftime('%H%M%S',KeyUhr),pelvaro_to_char(KeyDat,'HH24MISS'),pelvaro_to_char(MapMdt,'"
       "yyyymmdd')"},
  };
  for (const auto& c : cases) {
    rt::Statement st{"T", c.original, c.range};
    EXPECT_EQ(rt::Translate(st, rt::Dialect::kSqlite).text, c.executed) << c.original;
  }
}

TEST(Translate, PostgresDialectTable) {
  // The day and timestamp texts are checked on a real server (pg_test).
  struct Case {
    const char* original;
    const char* executed;
    const char* range = nullptr;
  } cases[] = {
      {"COMMIT WORK", "COMMIT WORK"},
      // The schema stays; a name at two places is one parameter.
      {"select BakJhr into :b0:b1  from KvSystem.Kvn133Bak where BakJhr=:b3 or BakTag=:b3",
       "select BakJhr  from KvSystem.Kvn133Bak where BakJhr=$1 or BakTag=$1"},
      // Without a bound of day and time the order stays that of the texts.
      {"select a from T where x=:b3 order by TO_CHAR(KeyDat,'yyyymmdd') desc ,KeySek desc",
       "select a from T where x=$1 order by TO_CHAR(KeyDat,'yyyymmdd') desc ,KeySek desc"},
      {"update T set a=sysdate where b<trunc(sysdate)",
       "update T set a=date_trunc('second',statement_timestamp()::timestamp) where "
       "b<statement_timestamp()::date"},
  };
  for (const auto& c : cases) {
    rt::Statement st{"T", c.original, c.range};
    EXPECT_EQ(rt::Translate(st, rt::Dialect::kPostgres).text, c.executed) << c.original;
  }
  // A bound of day and time: on the message index's day and time of day, each
  // bound computed once, besides the bound of the day on the stored value (for
  // a database without that index); the order is the index's. The rows are
  // checked against the untranslated conditions on a real server (dbmel_test).
  const rt::Statement stamped{
      "T",
      "select a from T where x=:b3 and y>:b5 order by TO_CHAR(KeyDat,'yyyymmdd') desc "
      ",TO_CHAR(KeyUhr,'HH24MISS') desc ,KeySek desc",
      "KeyDat>=STAMPLO(:b3,:b5) and KeyDat<STAMPHI(:b8,:b10)"};
  const std::string text = rt::Translate(stamped, rt::Dialect::kPostgres).text;
  const std::string index =
      "(KeyDat::date,coalesce(date_trunc('second',KeyUhr)::time,'24:00:00'::time))";
  EXPECT_EQ(text.rfind("select a from T where (" + index + ">=(select ", 0), 0u) << text;
  EXPECT_NE(text.find(" and KeyDat>=(case when $1::text"), std::string::npos) << text;
  EXPECT_NE(text.find(" and " + index + "<(select "), std::string::npos) << text;
  EXPECT_NE(text.find(" and KeyDat<(case when $3::text"), std::string::npos) << text;
  const std::string tail =
      ") and (x=$1 and y>$2) order by KeyDat::date desc ,coalesce(date_trunc('second',KeyUhr)"
      "::time,'24:00:00'::time) desc ,KeySek desc";
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
}

}  // namespace

}  // namespace pelvaro
