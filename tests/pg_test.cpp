// The PostgreSQL backend on a real server: failed connects and their codes,
// the login from the configuration file, Oracle's transaction behaviour over
// PostgreSQL's (implicit transaction, a failing statement undone alone,
// savepoints), status codes of failing statements, the index ranges of the
// message windows, and init-db.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbDb.h"
#include "db/DbMel.h"
#include "db/rt/pg/PgBackend.h"
#include "db/rt/Runtime.h"
#include "db/rt/Translate.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Hooks.h"
#include "tests/support/Process.h"
#include "tests/support/Site.h"
#include "util/Config.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

using support::Backend;

// Count() runs this through the runtime's own connection, so it also sees that connection's
// uncommitted writes; db.One goes through the fixture's separate connection and sees only
// committed rows, which is how the tests below tell pending from committed.
const rt::Statement kCountApl{"T_Count", "select count(*)  into :b0  from Kvn531Apl"};
const rt::Statement kInsApl{"T_Ins", "insert into Kvn531Apl (AplApl,AplApg) values (:b0,:b1)"};
// The insert paired with a savepoint statement and a rollback-to statement; the GuardedWrite tests
// show that a failing guarded insert leaves the table unchanged and that a succeeding one is
// already committed when read from the other connection.
const rt::WriteStatement kGuardedIns{kInsApl, "savepoint T_Ins_Sp", "rollback  to T_Ins_Sp"};

// Answers -1 when the select fails without writing n; the EXPECT marks the test failed but lets it
// go on.
int Count() {
  std::int32_t n = -1;
  EXPECT_EQ(rt::SelectOne(kCountApl, {}, {{rt::Int32(&n)}}), rt::kOk);
  return n;
}

// Returns the runtime's status unchecked, so each caller compares it; the group defaults to G1,
// the group of both seeded rows.
int Insert(const char* apl, const char* apg = "G1") {
  char a[11], g[11];
  pelvaro::CopyText(a, apl);
  pelvaro::CopyText(g, apg);
  return rt::Execute(kInsApl, {{rt::Text(a), rt::Text(g)}});
}

// ---------------------------------------------------------------------------
// Connect

TEST(PgConnect, ConnectionsThatReachNoServerFailWithTheirCodes) {
  // Each net text is prefixed with a login; only the part after '@' differs between cases.
  struct Case {
    const char* net;
    int status;
  } cases[] = {
      {"pg:host=/tmp/pelvaro-no-server-here dbname=x", -12541},  // stopped server
      {"pg:host", -12154},                                       // unreadable
      {"pg:nosuchoption=1", -12154},
  };
  // Every case must also leave no connection, so a later statement cannot run on a half-made one.
  for (const Case& c : cases) {
    EXPECT_EQ(rt::Connect(std::string("u/p@") + c.net), c.status) << c.net;
    EXPECT_FALSE(rt::Connected()) << c.net;
  }
}

// Each test starts with two committed rows and a connected runtime; tests that need no connection
// disconnect first.
class PgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(db);
    // Two rows sharing group G1 with statuses 1 and 2: a select by group then finds two rows, and
    // a select by status has a number column to compare text with.
    db.Exec("insert into Kvn531Apl (AplApl,AplApg,AplSts) values ('1','G1',1),('2','G1',2)");
    ASSERT_EQ(db.Connect(), rt::kOk);
  }
  // The shared server description gives the user, the password and a conninfo for another database
  // name.
  const support::PgServer& server() const { return support::PgServer::Get(); }
  support::Db db{Backend::kPostgres};
};

TEST_F(PgTest, RefusedLoginsAnswerTheirCodesAndLeaveNoConnection) {
  // Without this, Connected() after a refused login would still report the fixture's connection.
  rt::Disconnect();
  const std::string net = db.net();
  struct Case {
    std::string connect;
    int status;
  } cases[] = {
      {server().user + "/wrong-password@" + net, -1017},
      {"nosuchrole/x@" + net, -1017},
      {server().user + "/" + server().password + "@pg:" + server().WithDatabase("pv_missing"),
       -12514},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::Connect(c.connect), c.status) << c.connect;
    EXPECT_FALSE(rt::Connected());
  }
  // A good login after the refused ones still works and sees the two seeded rows.
  EXPECT_EQ(db.Connect(), rt::kOk);
  EXPECT_EQ(Count(), 2);
}

// The configuration file holds the login and a short net service name: a
// libpq service names the server and the database (a configuration value
// holds at most 40 characters).
TEST_F(PgTest, DbConnectTakesTheLoginFromTheConfigurationFile) {
  // Dropped so that dbConnect has to build its own connection from the files.
  rt::Disconnect();
  const std::string services = db.dir() + "/pg_service.conf";
  // The service entry takes the fixture's net text after its first three characters, the same
  // length as the "pg:" prefix used in the other connects.
  support::WriteFile(services, support::PgService("pelvaro_test", db.net().substr(3)));
  const std::string ini = db.dir() + "/korvane.ini";
  // Only the password changes between writes; the net service name stays the short one that fits a
  // configuration value.
  auto write = [&](const std::string& password) {
    support::WriteConfig(ini, "pg:service=pelvaro_test", server().user, password);
  };
  ::setenv(pelvaro::kConfigFileVariable, ini.c_str(), 1);
  ::setenv("PGSERVICEFILE", services.c_str(), 1);
  write("wrong");
  // A wrong password read from the file answers the same code as the refused login above.
  EXPECT_EQ(db::dbConnect(), -1017);
  write(server().password);
  EXPECT_EQ(db::dbConnect(), rt::kOk);
  ::unsetenv(pelvaro::kConfigFileVariable);
  ::unsetenv("PGSERVICEFILE");
  // Works only because dbConnect left the runtime connected; the variables were unset before,
  // since EXPECT never returns early.
  EXPECT_EQ(Count(), 2);
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(PgTest, WritesStayInTheImplicitTransactionUntilCommitWork) {
  EXPECT_EQ(Insert("3"), rt::kOk);
  // The fixture's connection cannot see the pending row yet.
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "2");  // not yet committed
  EXPECT_EQ(Count(), 3);                                     // seen by its own connection
  EXPECT_EQ(rt::Commit(), rt::kOk);
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "3");
  // A commit with nothing pending is no error; an uncommitted write goes with
  // the connection.
  EXPECT_EQ(rt::Commit(), rt::kOk);
  // Left uncommitted; dropping the connection discards it, so the other connection still counts 3.
  EXPECT_EQ(Insert("4"), rt::kOk);
  rt::Disconnect();
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "3");
}

// Every failing statement, in every state of the transaction before it: it
// answers its code, is undone alone, and the statements after it run.
TEST_F(PgTest, AFailingStatementIsUndoneAloneInEveryStateOfTheTransaction) {
  // Each statement is written in the program's Oracle form and fails with a different server
  // error.
  const rt::Statement noTable{"T_NoTab", "select X into :b0:b1  from Kvn999Xyz where X=:b0"};
  const rt::Statement noColumn{"T_NoCol",
                               "select AplNix into :b0:b1  from Kvn531Apl where AplApl=:b0"};
  const rt::Statement noSchema{"T_NoSchema", "select count(*)  into :b0  from KvNone.Kvn133Bak"};
  const rt::Statement byNumber{"T_Num",
                               "select AplApl into :b0:b1  from Kvn531Apl where AplSts=:b0"};
  const rt::Statement twoRows{"T_Two",
                              "select AplApl into :b0:b1  from Kvn531Apl where AplApg=:b0"};
  const rt::Statement nullKey{"T_Null", "insert into Kvn531Apl (AplApl) values (NULL)"};
  // Binding "99999999999999999999" to AplSts overflows the column (-1438); binding "x1" gives an
  // invalid number.
  const rt::Statement longKey{"T_Num2", "insert into Kvn531Apl (AplApl,AplSts) values ('9',:b0)"};
  // Shared by the lambdas; the cases that read arg as a value write it just before the call.
  char arg[32], out[16];
  struct Failure {
    const char* what;
    int status;
    std::function<int()> run;
  } failures[] = {
      {"unknown table", rt::kNoSuchTable,
       [&] { return rt::SelectOne(noTable, {{rt::Text(arg)}}, {{rt::Text(out)}}); }},
      {"unknown column", rt::kInvalidIdentifier,
       [&] { return rt::SelectOne(noColumn, {{rt::Text(arg)}}, {{rt::Text(out)}}); }},
      {"unknown schema", rt::kNoSuchTable,
       [&] { return rt::SelectOne(noSchema, {}, {{rt::Text(out)}}); }},
      {"text for a number", rt::kInvalidNumber,
       [&] {
         std::strcpy(arg, "abc");
         return rt::SelectOne(byNumber, {{rt::Text(arg)}}, {{rt::Text(out)}});
       }},
      {"number out of range", -1438,
       [&] {
         std::strcpy(arg, "99999999999999999999");
         return rt::Execute(longKey, {{rt::Text(arg)}});
       }},
      {"two rows", rt::kTooManyRows,
       [&] {
         std::strcpy(arg, "G1");
         return rt::SelectOne(twoRows, {{rt::Text(arg)}}, {{rt::Text(out)}});
       }},
      {"duplicate key", rt::kUniqueViolation, [&] { return Insert("1"); }},
      {"NULL key", rt::kNotNull, [&] { return rt::Execute(nullKey); }},
      {"text into a number column", rt::kInvalidNumber,
       [&] {
         std::strcpy(arg, "x1");
         return rt::Execute(longKey, {{rt::Text(arg)}});
       }},
  };
  // The states before the failure: nothing written, one insert pending, one insert pending with a
  // savepoint after it.
  enum State { kNothingPending, kWritePending, kAfterSavepoint };
  // Two keys are used per case, 3 states times 9 failures gives 54 distinct keys from 100 to 153,
  // none clashing with the seeded '1' and '2'.
  int key = 100;
  for (State state : {kNothingPending, kWritePending, kAfterSavepoint}) {
    for (Failure& f : failures) {
      SCOPED_TRACE(std::string(f.what) + " in state " + std::to_string(state));
      const std::string pending = std::to_string(key++);
      // Taken after the previous case's commit, so it equals the committed count.
      int expected = Count();
      if (state != kNothingPending) {
        ASSERT_EQ(Insert(pending.c_str()), rt::kOk);
        ++expected;
      }
      if (state == kAfterSavepoint) {
        // Set after the pending insert, so rolling back to it later keeps that insert.
        ASSERT_EQ(rt::Savepoint("T_Sp"), rt::kOk);
      }
      EXPECT_EQ(f.run(), f.status);
      // On PostgreSQL a failing statement would otherwise leave the whole transaction aborted and
      // this count would fail too.
      EXPECT_EQ(Count(), expected);  // the next statement runs
      const std::string later = std::to_string(key++);
      // Example, first case with nothing pending: expected 2, the failure leaves 2, this insert of
      // "101" makes 3, the commit shows "3" and "100" absent.
      EXPECT_EQ(Insert(later.c_str()), rt::kOk);
      if (state == kAfterSavepoint) {
        // The savepoint still stands: rolling back to it drops the later insert.
        EXPECT_EQ(rt::RollbackTo("T_Sp"), rt::kOk);
      } else {
        ++expected;
      }
      EXPECT_EQ(rt::Commit(), rt::kOk);
      EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), std::to_string(expected));
      // The pending insert survives the failure in both states that wrote it.
      EXPECT_EQ(db.One("select count(*) from Kvn531Apl where AplApl='" + pending + "'"),
                state == kNothingPending ? "0" : "1");
    }
  }
}

TEST_F(PgTest, RollbackToASavepointUndoesWhatFollowedItOnly) {
  ASSERT_EQ(Insert("a"), rt::kOk);
  ASSERT_EQ(rt::Savepoint("Sp1"), rt::kOk);
  ASSERT_EQ(Insert("b"), rt::kOk);
  ASSERT_EQ(rt::Savepoint("Sp2"), rt::kOk);
  ASSERT_EQ(Insert("c"), rt::kOk);
  // Undoes both "b" and "c", leaving 1, 2 and a.
  EXPECT_EQ(rt::RollbackTo("Sp1"), rt::kOk);
  // Sp2 went with the rollback; an unknown savepoint is refused, nothing else.
  EXPECT_EQ(rt::RollbackTo("Sp2"), rt::kUnknownSavepoint);
  // A name never set answers the same code as one rolled away.
  EXPECT_EQ(rt::RollbackTo("Never_Sp"), rt::kUnknownSavepoint);
  EXPECT_EQ(Count(), 3);
  EXPECT_EQ(rt::Commit(), rt::kOk);
  EXPECT_EQ(db.Rows("select AplApl from Kvn531Apl order by AplApl"),
            (std::vector<std::string>{"1", "2", "a"}));
  // Without an open transaction there is no savepoint either.
  EXPECT_EQ(rt::RollbackTo("Sp1"), rt::kUnknownSavepoint);
}

TEST_F(PgTest, GuardedWriteFailureLeavesTheTableAndALaterWriteCommits) {
  char apl[11] = "1", apg[11] = "G9";
  // Key "1" duplicates a seeded row.
  EXPECT_EQ(rt::GuardedWrite(kGuardedIns, {{rt::Text(apl), rt::Text(apg)}}), rt::kUniqueViolation);
  // The hook makes the next T_Ins answer -3113, as if the connection were lost.
  support::InjectFault("T_Ins", -3113);
  std::strcpy(apl, "5");
  EXPECT_EQ(rt::GuardedWrite(kGuardedIns, {{rt::Text(apl), rt::Text(apg)}}), -3113);
  // Neither failed guarded write left a row, seen from the committed side.
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "2");
  // The same values succeed once the injected status has been answered once.
  EXPECT_EQ(rt::GuardedWrite(kGuardedIns, {{rt::Text(apl), rt::Text(apg)}}), rt::kOk);
  EXPECT_EQ(db.One("select AplApg from Kvn531Apl where AplApl='5'"), "G9");  // committed
}

TEST_F(PgTest, AWriteThatWaitsTooLongForALockIsResourceBusyAndUndone) {
  // Committed so the setting belongs to the session; a SET inside a transaction that is later
  // rolled back would be undone with it.
  ASSERT_EQ(rt::Execute({"T_Set", "SET lock_timeout = 200"}), rt::kOk);
  ASSERT_EQ(rt::Commit(), rt::kOk);
  // The fixture's open transaction holds the lock until the COMMIT below.
  db.Exec("BEGIN; LOCK TABLE Kvn531Apl IN ACCESS EXCLUSIVE MODE");
  char apl[11] = "7", apg[11] = "G7";
  // The insert gives up after the 200 ms limit instead of waiting for the lock.
  EXPECT_EQ(rt::GuardedWrite(kGuardedIns, {{rt::Text(apl), rt::Text(apg)}}), rt::kResourceBusy);
  db.Exec("COMMIT");
  // With the lock released, the same insert goes through and is committed, making 3 rows.
  EXPECT_EQ(rt::GuardedWrite(kGuardedIns, {{rt::Text(apl), rt::Text(apg)}}), rt::kOk);
  EXPECT_EQ(db.One("select count(*) from Kvn531Apl"), "3");
}

TEST_F(PgTest, ALostConnectionAnswersNegativeStatusesAndNoMore) {
  // Ends every other session of the database, which is the runtime's, but not the one issuing it.
  db.Exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
      "AND pid <> pg_backend_pid()");
  EXPECT_LT(Insert("8"), 0);
  std::int32_t n = 0;
  EXPECT_LT(rt::SelectOne(kCountApl, {}, {{rt::Int32(&n)}}), 0);
  // Even the commit answers a negative status rather than succeeding with nothing pending.
  EXPECT_LT(rt::Commit(), 0);
}

// Day and timestamp texts: a real one keeps its time, an empty one is no
// date, and one that names no instant fails the statement (-1861) as TO_DATE
// does on the site's database, where the server's own to_date would read some
// leniently; the statement after it runs.
TEST_F(PgTest, DayAndTimestampTextsAreReadStrictly) {
  const rt::Statement day{"T_Day",
                          "select TO_CHAR(TO_DATE(:b0,'yyyymmdd'),'yyyymmddHH24MISS') into :b1:b2  "
                          "from Kvn531Apl where AplApl='1'"};
  const rt::Statement stamp{"T_Stamp",
                            "select TO_CHAR(TO_DATE(:b0,'yyyymmddHH24MISS'),'yyyymmddHH24MISS') "
                            "into :b1:b2  from Kvn531Apl where AplApl='1'"};
  struct Case {
    const rt::Statement* st;
    const char* text;
    int status;
    const char* read;  // "" for no date
  } cases[] = {
      {&day, "20240229", rt::kOk, "20240229000000"},
      {&day, "", rt::kOk, ""},
      {&day, "20230229", -1861, nullptr},
      {&day, "20240231", -1861, nullptr},
      {&day, "20241301", -1861, nullptr},
      {&day, "20240100", -1861, nullptr},
      {&day, "00000101", -1861, nullptr},
      {&day, "2024010", -1861, nullptr},
      {&day, " 2024010", -1861, nullptr},
      {&day, "abcdefgh", -1861, nullptr},
      {&day, "202401011", -1861, nullptr},
      {&stamp, "20240105235959", rt::kOk, "20240105235959"},
      {&stamp, "", rt::kOk, ""},
      {&stamp, "20240105240000", -1861, nullptr},
      {&stamp, "20240105 60000", -1861, nullptr},
      {&stamp, " 2024010060000", -1861, nullptr},
      {&stamp, "20240231060000", -1861, nullptr},
      {&stamp, "20240100600", -1861, nullptr},
      {&stamp, "20240105", -1861, nullptr},
  };
  for (const Case& c : cases) {
    // got starts as "x" so an empty result shows it was overwritten; in holds the 14-character
    // stamps with room to spare.
    char in[16], got[16] = "x";
    pelvaro::CopyText(in, c.text);
    EXPECT_EQ(rt::SelectOne(*c.st, {{rt::Text(in)}}, {{rt::Text(got)}}), c.status) << c.text;
    // A null read means the statement failed and got is left unchecked.
    if (c.read) {
      EXPECT_STREQ(got, c.read) << c.text;
    }
    // The statement after each failure still runs and sees both seeded rows.
    EXPECT_EQ(Count(), 2) << c.text;
  }
}

// The program's texts are single-byte (Windows-1252): the server's UTF-8
// reaches the buffers one byte per character, and goes back the same way.
TEST_F(PgTest, TextsTravelOneBytePerCharacter) {
  db.Exec("update Kvn531Apl set AplBez = 'Dr\u00e4hbank f\u00fcr \u20ac' where AplApl = '1'");
  const rt::Statement read{"T_Bez", "select AplBez into :b0:b1  from Kvn531Apl where AplApl=:b2"};
  // Room for 7 characters and the terminator: "Dr", the one byte of ä, then "hban".
  char apl[11] = "1", bez[8] = "";
  ASSERT_EQ(rt::SelectOne(read, {{rt::Text(apl)}}, {{rt::Text(bez)}}), rt::kOk);
  EXPECT_STREQ(bez, "Dr\xe4hban");  // cut to 7 characters, one byte each
  char wide[31] = "";
  ASSERT_EQ(rt::SelectOne(read, {{rt::Text(apl)}}, {{rt::Text(wide)}}), rt::kOk);
  // The euro sign arrives as the single Windows-1252 byte 0x80.
  EXPECT_STREQ(wide, "Dr\xe4hbank f\xfcr \x80");
  // Split into two literals so the hex escape stops after fc instead of swallowing the '1'.
  char key[11] =
      "\xfc"
      "1",
       group[11] = "G\xe4";
  ASSERT_EQ(Insert(key, group), rt::kOk);
  ASSERT_EQ(rt::Commit(), rt::kOk);
  // The fixture's connection reads the raw UTF-8, so ä comes back as two bytes.
  EXPECT_EQ(db.One("select AplApg from Kvn531Apl where AplApl = U&'\\00FC1'"), "G\xc3\xa4");
}

// ---------------------------------------------------------------------------
// Index ranges of the message windows

TEST_F(PgTest, MessageWindowsAndSpanDeletesAreIndexRangesOnTheDays) {
  // A year of messages of one workplace, some of another.
  db.Exec(
      "insert into Kvn560Mel (KeyApl,ObjTyp,KeyDat,KeyUhr,KeySek,MelMsk) "
      "select case when i % 10 = 0 then 'W2' else 'W1' end, 'M_A', "
      "date '2024-01-01' + (i / 60), timestamp '2024-01-01 00:00:00' + (i % 60) * interval "
      "'20 minutes', '00', 'AB' from generate_series(0, 60 * 366 - 1) i;"
      "insert into Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm) "
      "select 12, 'W1', ' ', ' ', ' ', timestamp '2024-01-01 00:00:00' + i * interval '8 hours' "
      "from generate_series(0, 3 * 366 - 1) i;"
      "ANALYZE Kvn560Mel; ANALYZE Kvn590Nza");
  // Finds the program's own statement by its op name; nullptr when absent, stopped by the ASSERT
  // below.
  auto statement = [](const char* op) -> const rt::Statement* {
    for (const rt::Statement* st : db::DbMelStatements())
      if (std::strcmp(st->op, op) == 0) return st;
    return nullptr;
  };
  struct Case {
    const char* op;
    const char* args;
    std::vector<const char*> conditions;
  } cases[] = {
      // The message cursors by either message index: of the stored day, or of
      // the day and time of day.
      {"Mel_Apl",
       "'W1','M_A','M__','20240610','060000','20240610','140000'",
       {"keyapl =", "keydat >=|row((keydat)::date", "keydat <|row((keydat)::date"}},
      {"Mel_AplDesc",
       "'M_A','M__','W1','20241225','000000','00'",
       {"keyapl =", "keydat >=|row((keydat)::date"}},
      {"Nza_Del_SA12", "12,'W1','20240609','20240611'", {"nzaapl =", "nzadtm >=", "nzadtm <"}},
  };
  for (const Case& c : cases) {
    const rt::Statement* st = statement(c.op);
    ASSERT_NE(st, nullptr) << c.op;
    const std::string name = std::string("plan_") + c.op;
    // The translated text is prepared under a fixed name so EXPLAIN EXECUTE can plan it with given
    // values.
    db.Exec("PREPARE " + name + " AS " + rt::Translate(*st, rt::Dialect::kPostgres).text);
    // The plan for these values, and the plan for any values that the server
    // may switch to after a few executions.
    for (const char* mode : {"force_custom_plan", "force_generic_plan"}) {
      // force_custom_plan plans for these values, force_generic_plan for any values, so both kinds
      // of plan must use the index.
      db.Exec(std::string("SET plan_cache_mode = ") + mode);
      std::string plan;
      for (const std::string& line : db.Rows("EXPLAIN EXECUTE " + name + "(" + c.args + ")"))
        plan += line + "\n";
      std::string lower;
      // Lowercased because the server folds unquoted identifiers and prints plan keywords in mixed
      // case.
      for (char ch : plan) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(lower.find("seq scan"), std::string::npos) << c.op << " " << mode << "\n" << plan;
      // Conditions are searched only from the first index condition onward, so a filter line above
      // it cannot satisfy them.
      const auto cond = lower.find("index cond");
      ASSERT_NE(cond, std::string::npos) << c.op << " " << mode << "\n" << plan;
      for (std::string_view part : c.conditions) {
        bool found = false;  // one of the alternatives split by '|'
        // Example: "keydat >=|row((keydat)::date" checks "keydat >=", then the text after the bar;
        // a part without a bar is checked once and the loop ends because at passes its length.
        for (std::size_t at = 0; at <= part.size() && !found;) {
          const std::size_t bar = std::min(part.find('|', at), part.size());
          found = lower.find(part.substr(at, bar - at), cond) != std::string::npos;
          at = bar + 1;
        }
        EXPECT_TRUE(found) << c.op << " " << mode << " lacks " << part << "\n" << plan;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// init-db

TEST(PgInitDb, CreatesTheTablesInAnExistingDatabaseOnceAndRefusesThen) {
  const support::PgServer& s = support::PgServer::Get();
  // Skips when no server was found, with its reason.
  if (!s.why.empty()) GTEST_SKIP() << s.why;
  // The pid keeps concurrent test runs on one server from clashing over the name.
  const std::string name = "pv_init_" + std::to_string(::getpid());
  PGconn* admin = s.ConnectTo(s.conninfo);
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  PQclear(PQexec(admin, ("CREATE DATABASE " + name + " TEMPLATE template0").c_str()));
  const std::string conninfo = s.WithDatabase(name);

  support::TempDir dir("pelvaro-initdb");
  // The login alone, enciphered, with no database: init-db must take the database from its
  // argument.
  const std::string ini = dir.File("korvane.ini");
  // The login alone: init-db takes the database from its argument.
  support::WriteFile(ini, ";DB;\r\n1;LOGIN;" + pelvaro::EncipherValue(s.user) +
                              "\r\n;DB;\r\n2;PASS;" + pelvaro::EncipherValue(s.password) + "\r\n");
  // Stores the tool's error output and answers its exit status.
  auto run = [&](std::string* err) {
    const support::ProcessResult r = support::RunTool(
        {support::kAdminProgram, "init-db", "pg:" + conninfo}, "", {"KORVANE_INI=" + ini});
    *err = r.err;
    return r.exitStatus;
  };
  std::string err;
  EXPECT_EQ(run(&err), 0) << err;
  PGconn* conn = s.ConnectTo(conninfo);
  // The equality counts kvn133 tables only inside kvsystem and every other kvn table only outside
  // it, so a table in the wrong schema is not counted.
  PGresult* r = PQexec(conn,
                       "select count(*) from pg_tables where tablename like 'kvn%' and "
                       "(schemaname = 'kvsystem') = (tablename like 'kvn133%')");
  EXPECT_STREQ(PQgetvalue(r, 0, 0), "12");
  PQclear(r);
  PQfinish(conn);
  // A second init-db on the same database fails and says the tables already exist.
  EXPECT_EQ(run(&err), 1);
  EXPECT_NE(err.find("exist"), std::string::npos) << err;

  // FORCE ends any session still connected, so the drop does not fail on one left open.
  PQclear(PQexec(admin, ("DROP DATABASE " + name + " WITH (FORCE)").c_str()));
  PQfinish(admin);
}

}  // namespace

}  // namespace pelvaro
