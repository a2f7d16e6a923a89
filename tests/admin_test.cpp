// pelvaro-admin run as its own process: init-db, the demo plant (its layout,
// configuration file, determinism and the consistency of its messages with
// the message buffer, and a real run of the batch program on it) and show.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/DbDb.h"
#include "db/DbMel.h"
#include "db/Dbstd.h"
#include "db/rt/Runtime.h"
#include "tests/support/AdminSite.h"
#include "tests/support/Files.h"
#include "tests/support/Rows.h"
#include "tests/support/Site.h"
#include "tools/demo/DemoPlant.h"
#include "util/Config.h"
#include "util/Text.h"

namespace pelvaro {

namespace {

namespace fs = std::filesystem;

using support::Admin;
using support::ReadFile;
using support::Result;
using support::RunTool;
using support::SiteLayout;
using support::TempDir;

// Rows of a query on a database file, columns joined by '|'.
std::vector<std::string> Rows(const std::string& db, const std::string& sql) {
  return support::FileRows(db, sql);
}

void Exec(const std::string& db, const std::string& sql) { support::FileExec(db, sql); }

const char* const kTables[] = {"Kvn133Bak", "Kvn133Kal", "Kvn531Apl", "Kvn532Aem",
                               "Kvn533Emo", "Kvn535Pms", "Kvn536Pmz", "Kvn560Mel",
                               "Kvn563Mrk", "Kvn565Map", "Kvn590Nza", "Kvn591Nzp"};

// ---------------------------------------------------------------------------
// init-db

TEST(AdminInitDbTest, RefusesAnExistingFileAndLeavesItAsItWas) {
  TempDir dir;
  const std::string path = dir.File("x.db");
  support::WriteFile(path, "operator data");
  Result r = Admin({"init-db", path});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(path), "operator data");
}

TEST(AdminInitDbTest, RefusalsWithoutCreatingAnything) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* stderrHas;
  } cases[] = {
      {{"init-db", "pg:dbname=plant"}, 1, "PostgreSQL"},
      // The server's own words, not only the status.
      {{"init-db", "pg:host=/tmp/pelvaro-no-server dbname=x"}, 1, "-12541: connection to server"},
      {{"init-db"}, 2, "init-db --help"},
      {{"init-db", dir.File("a.db"), dir.File("b.db")}, 2, "init-db --help"},
      {{"init-db", dir.File("missing/folder.db")}, 1, "pelvaro-admin init-db"},
  };
  for (const Case& c : cases) {
    Result r = Admin(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.args.back() << ": " << r.err;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(AdminInitDbTest, CreatesADatabaseThatTheSqliteShellReadsAndWrites) {
  TempDir dir;
  const std::string path = dir.File("x.db");
  Result r = Admin({"init-db", path});
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  Result tables = RunTool({"sqlite3", path, ".tables"});
  ASSERT_EQ(tables.exitStatus, 0) << tables.err;
  std::istringstream words(tables.out);
  std::set<std::string> listed{std::istream_iterator<std::string>(words), {}};
  for (const char* t : kTables) EXPECT_EQ(listed.count(t), 1u) << t << " in " << tables.out;

  Result shell =
      RunTool({"sqlite3", path,
               "INSERT INTO Kvn531Apl (AplApl,AplApg,AplBez) VALUES "
               "('0000000042','G9','Presse'); SELECT AplApg||'/'||AplBez FROM Kvn531Apl;"});
  ASSERT_EQ(shell.exitStatus, 0) << shell.err;
  EXPECT_EQ(shell.out, "G9/Presse\n");
  // A booking message too, whose table carries an index of built-in SQL.
  Result message = RunTool({"sqlite3", path,
                            "INSERT INTO Kvn560Mel (KeyApl,ObjTyp,KeyDat,KeyUhr,KeySek,MelMsk) "
                            "VALUES ('0000000042','M_A','2024-06-10','13:45:07','00','AB');"});
  ASSERT_EQ(message.exitStatus, 0) << message.err;

  // The rows the shell wrote, read by the program's own operations.
  ASSERT_EQ(rt::Connect("u/p@" + path), 0);
  db::Kvn531Apl apl{};
  pelvaro::CopyText(apl.AplApl, "0000000042");
  EXPECT_EQ(db::Apl_PKeySel(&apl), 0);
  EXPECT_STREQ(apl.AplApg, "G9");
  db::Kvn560Mel mel{};
  ASSERT_EQ(db::Mel_Apl_Open("0000000042", "20240610", "000000", "20240611", "000000"), 0);
  EXPECT_EQ(db::Mel_Apl_Read(&mel), 0);
  EXPECT_STREQ(mel.KeyUhr, "134507");
  EXPECT_STREQ(mel.MelMsk, "AB");
  EXPECT_EQ(db::Mel_Apl_Read(&mel), rt::kNoData);
  db::Mel_Apl_Close();
  rt::Disconnect();
}

// ---------------------------------------------------------------------------
// demo

const std::vector<std::string> kSmall = {
    "--workplaces", "5",  "--groups", "2", "--days",  "12",      "--positions", "2",
    "--messages",   "10", "--seed",   "7", "--today", "20240307"};

Result Demo(const std::string& dir, std::vector<std::string> options = kSmall) {
  options.insert(options.begin(), {"demo", dir});
  return Admin(options);
}

// Every table, every row, every column, in a fixed order.
std::string Dump(const std::string& db) {
  std::string out;
  for (const char* t : kTables) {
    std::string order;
    const auto cols = Rows(db, std::string("SELECT count(*) FROM pragma_table_info('") + t + "')");
    const int n = std::stoi(cols.at(0));
    for (int c = 1; c <= n; ++c) order += (c > 1 ? "," : "") + std::to_string(c);
    out += std::string("== ") + t + "\n";
    for (const auto& row : Rows(db, std::string("SELECT * FROM ") + t + " ORDER BY " + order))
      out += row + "\n";
  }
  return out;
}

TEST(AdminDemoTest, SameOptionsBuildTheSameTablesAndAnotherSeedOtherMessages) {
  TempDir dir;
  ASSERT_EQ(Demo(dir.File("a")).exitStatus, 0);
  ASSERT_EQ(Demo(dir.File("b")).exitStatus, 0);
  std::vector<std::string> otherSeed = kSmall;
  otherSeed[11] = "8";
  ASSERT_EQ(Demo(dir.File("c"), otherSeed).exitStatus, 0);

  const std::string a = Dump(dir.File("a/plant.db"));
  EXPECT_EQ(a, Dump(dir.File("b/plant.db")));
  EXPECT_EQ(ReadFile(SiteLayout(dir.File("a")).ConfigPath()),
            ReadFile(SiteLayout(dir.File("b")).ConfigPath()));
  for (const char* t : kTables) {
    if (std::string(t) == "Kvn590Nza") continue;  // the evaluation writes it
    EXPECT_NE(Rows(dir.File("a/plant.db"), std::string("SELECT count(*) FROM ") + t).at(0), "0")
        << t;
  }
  const std::string messages =
      "SELECT KeyApl, KeyUhr, KeySek, MelMsk FROM Kvn560Mel ORDER BY 1,2,3";
  EXPECT_NE(Rows(dir.File("a/plant.db"), messages), Rows(dir.File("c/plant.db"), messages));
}

TEST(AdminDemoTest, ConfigurationFileDeciphersToTheDatabaseFromTheWorkingDirectory) {
  TempDir dir;
  const std::string root = dir.File("plant");
  Result r = Demo(root);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const SiteLayout site(root);
  const std::string runDir = site.WorkDir();
  EXPECT_TRUE(fs::is_directory(runDir + "/Msg"));
  EXPECT_NE(r.out.find("cd " + runDir), std::string::npos) << r.out;

  char user[52], password[52], net[52];
  ASSERT_EQ(setenv(pelvaro::kConfigFileVariable, site.ConfigPath().c_str(), 1), 0);
  pelvaro::ReadDbCredentials(user, password, net);
  unsetenv(pelvaro::kConfigFileVariable);
  EXPECT_STREQ(user, "pelvaro");
  EXPECT_STREQ(password, "demo");
  EXPECT_STREQ(net, "../../../../plant.db");

  // From the working directory the fixed relative paths reach the file and
  // the database: the program's own connect.
  const fs::path before = fs::current_path();
  fs::current_path(runDir);
  const int status = db::dbConnect();
  db::Kvn531Apl apl{};
  pelvaro::CopyText(apl.AplApl, demo::WorkplaceNumber(0));
  const int read = db::Apl_PKeySel(&apl);
  rt::Disconnect();
  fs::current_path(before);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read, 0);
  EXPECT_STREQ(apl.AplApg, "G1");
}

TEST(AdminDemoTest, RefusesANonEmptyDirectoryAndOptionsOutOfRange) {
  TempDir dir;
  fs::create_directories(dir.File("full"));
  support::WriteFile(dir.File("full/keep.txt"), "x");
  Result full = Demo(dir.File("full"));
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_NE(full.err.find("not empty"), std::string::npos) << full.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("full")), fs::directory_iterator()), 1);

  // Values out of range fail (1); what is no option or no number is wrong
  // usage (2).
  const std::vector<std::pair<std::vector<std::string>, int>> bad = {
      {{"--workplaces", "0"}, 1},   {{"--groups", "6", "--workplaces", "5"}, 1},
      {{"--days", "0"}, 1},         {{"--positions", "3", "--messages", "5"}, 1},
      {{"--today", "20240230"}, 1}, {{"--today", "2024037"}, 1},
      {{"--seed", "-1"}, 2},        {{"--days", "12x"}, 2},
      {{"--colour", "red"}, 2},     {{"--days"}, 2},
  };
  for (const auto& [options, status] : bad) {
    Result r = Demo(dir.File("new"), options);
    EXPECT_EQ(r.exitStatus, status) << options[0];
    EXPECT_FALSE(r.err.empty()) << options[0];
    EXPECT_FALSE(fs::exists(dir.File("new"))) << options[0];
  }
  EXPECT_EQ(Admin({"demo"}).exitStatus, 2);
}

// A dense plant: machine-fed workplaces, all on the three-shift model, booked
// every day of the week (the weekend too) at even steps round the clock; more
// than 400 messages a day only with --dense, and at most 2880.
TEST(AdminDemoTest, DensePlantBooksEveryDayAtEvenSteps) {
  TempDir dir;
  const std::vector<std::string> dense = {
      "--workplaces", "2",   "--groups", "1",       "--days",  "9", "--positions", "2",
      "--messages",   "100", "--dense",  "--today", "20240307"};
  ASSERT_EQ(Demo(dir.File("d"), dense).exitStatus, 0);
  const std::string db = dir.File("d/plant.db");
  // Nine days back from Thursday 7 March: 27 February to 6 March, with a weekend.
  EXPECT_EQ(Rows(db,
                 "SELECT KeyApl, count(DISTINCT date(KeyDat)), min(date(KeyDat)), "
                 "max(date(KeyDat)) FROM Kvn560Mel GROUP BY KeyApl"),
            (std::vector<std::string>{"0000001001|9|2024-02-27|2024-03-06",
                                      "0000001002|9|2024-02-27|2024-03-06"}));
  // 100 a day, 864 seconds apart (86400 / 100), each day from 06:00 on at the
  // workplace's own offset; the last day's after midnight never happened.
  for (const char* apl : {"0000001001", "0000001002"}) {
    SCOPED_TRACE(apl);
    const std::string steps =
        "SELECT min(d), max(d), count(*) FROM (SELECT strftime('%s',KeyUhr) - "
        "lag(strftime('%s',KeyUhr)) OVER (ORDER BY KeyUhr, KeySek) AS d FROM Kvn560Mel "
        "WHERE KeyApl='" +
        std::string(apl) + "') WHERE d IS NOT NULL";
    const std::vector<std::string> r = Rows(db, steps);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].substr(0, 8), "864|864|") << r[0];
    const int n = std::stoi(r[0].substr(8)) + 1;
    EXPECT_GT(n, 8 * 100);
    EXPECT_LE(n, 9 * 100);
  }
  EXPECT_EQ(Rows(db, "SELECT DISTINCT AemEmo FROM Kvn532Aem"), std::vector<std::string>{"3S"});

  // The limits: 400 without --dense, 2880 with it.
  auto with = [&](const char* messages, bool denseFlag) {
    std::vector<std::string> o = {"--workplaces", "1",      "--groups", "1",       "--days", "2",
                                  "--messages",   messages, "--today",  "20240307"};
    if (denseFlag) o.push_back("--dense");
    return o;
  };
  Result over = Demo(dir.File("over"), with("401", false));
  EXPECT_EQ(over.exitStatus, 1);
  EXPECT_NE(over.err.find("at most 400"), std::string::npos) << over.err;
  EXPECT_EQ(Demo(dir.File("ok"), with("2880", true)).exitStatus, 0);
  Result overDense = Demo(dir.File("over2"), with("2881", true));
  EXPECT_EQ(overDense.exitStatus, 1);
  EXPECT_NE(overDense.err.find("at most 2880 with --dense"), std::string::npos) << overDense.err;
}

// The message buffer holds exactly the order positions whose last message is
// not an end, with Map00U "1" where that message is an interruption; and the
// messages of a workplace form one occupation at a time, interruptions only
// inside it.
TEST(AdminDemoTest, MessageBufferHoldsThePositionsTheMessagesLeaveRunning) {
  TempDir dir;
  Result r = Demo(dir.File("p"),
                  {"--workplaces", "7", "--groups", "3", "--days", "16", "--today", "20240307"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string db = dir.File("p/plant.db");

  const auto expected =
      Rows(db,
           "WITH ranked AS (SELECT KeyApl, KeyApk, KeyApp, MelMsk, ROW_NUMBER() OVER (PARTITION BY "
           "KeyApl, KeyApk, KeyApp ORDER BY KeyUhr DESC, KeySek DESC) AS n FROM Kvn560Mel) "
           "SELECT KeyApl, KeyApk, KeyApp, CASE MelMsk WHEN 'AU' THEN '1' ELSE '0' END FROM ranked "
           "WHERE n = 1 AND MelMsk NOT IN ('AE','AT','RE') ORDER BY 1,2,3");
  const auto buffer = Rows(
      db, "SELECT MapApl, MapApk, MapApp, Map00U FROM Kvn565Map WHERE MapObj='M_A' ORDER BY 1,2,3");
  EXPECT_EQ(buffer, expected);
  // Not vacuous: some positions run on, some of them interrupted.
  ASSERT_FALSE(buffer.empty());
  EXPECT_NE(std::count_if(buffer.begin(), buffer.end(),
                          [](const std::string& row) { return row.back() == '1'; }),
            0);
  EXPECT_NE(r.out.find(std::to_string(buffer.size()) + " positions running"), std::string::npos)
      << r.out;

  std::map<std::string, std::pair<std::string, bool>> open;  // workplace: position, interrupted
  std::map<std::string, std::string> lastInstant;
  for (const auto& row :
       Rows(db,
            "SELECT KeyApl, KeyApk||'/'||KeyApp, MelMsk, KeyUhr||KeySek, KeyDat, KeyUhr "
            "FROM Kvn560Mel ORDER BY KeyApl, KeyUhr, KeySek")) {
    std::vector<std::string> f;
    std::stringstream ss(row);
    for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
    ASSERT_EQ(f.size(), 6u) << row;
    const std::string &apl = f[0], &pos = f[1], &code = f[2];
    EXPECT_EQ(f[5].substr(0, 10), f[4]) << row;  // KeyDat is the day of KeyUhr
    EXPECT_LT(lastInstant[apl], f[3]) << row;    // no two messages at one instant
    lastInstant[apl] = f[3];
    auto it = open.find(apl);
    if (code == "AB" || code == "RB") {
      EXPECT_TRUE(it == open.end()) << "second occupation at once: " << row;
      open[apl] = {pos, false};
    } else {
      ASSERT_TRUE(it != open.end() && it->second.first == pos) << "not running: " << row;
      if (code == "AU" || code == "AW") {
        EXPECT_EQ(it->second.second, code == "AW") << row;
        it->second.second = code == "AU";
      } else {
        EXPECT_TRUE(code == "AE" || code == "AT" || code == "RE") << row;
        EXPECT_FALSE(it->second.second) << "ended while interrupted: " << row;
        open.erase(it);
      }
    }
  }
  EXPECT_EQ(open.size(), buffer.size());
  const std::string count = Rows(db, "SELECT count(*) FROM Kvn560Mel").at(0);
  EXPECT_NE(r.out.find(count + " booking messages"), std::string::npos) << r.out;
}

TEST(AdminDemoTest, CalendarShiftModelsAndParameterRowAroundToday) {
  TempDir dir;
  ASSERT_EQ(Demo(dir.File("p")).exitStatus, 0);
  const std::string db = dir.File("p/plant.db");
  // 1 January of the previous year to 31 December of the next, every day.
  EXPECT_EQ(Rows(db, "SELECT min(BakDtm), max(BakDtm), count(*) FROM Kvn133Bak"),
            std::vector<std::string>{"2023-01-01|2025-12-31|1096"});
  EXPECT_EQ(Rows(db, "SELECT count(*) FROM Kvn133Kal WHERE KalNum='K1'"),
            std::vector<std::string>{"1096"});
  EXPECT_EQ(Rows(db,
                 "SELECT KalDtm, KalBtp FROM Kvn133Kal WHERE KalDtm BETWEEN '2024-03-08' "
                 "AND '2024-03-11' ORDER BY 1"),
            (std::vector<std::string>{"2024-03-08|WT", "2024-03-09|SA", "2024-03-10|SO",
                                      "2024-03-11|WT"}));
  // Week and day numbers of a Sunday at the turn of the year.
  EXPECT_EQ(Rows(db,
                 "SELECT BakJhr, BakMon, BakTag, BakWch, BakWtg, BakJtg FROM Kvn133Bak "
                 "WHERE BakDtm='2023-01-01'"),
            std::vector<std::string>{"2023|1|1|52|7|1"});

  EXPECT_EQ(Rows(db, "SELECT AemApg, AemKng, AemEmo, AemGbi IS NULL FROM Kvn532Aem ORDER BY 1"),
            (std::vector<std::string>{"0000001005|2|3S|1", "G1|1|3S|1", "G2|1|TS|1"}));
  // Every break assignment has an end of validity: one without is never valid.
  EXPECT_EQ(Rows(db,
                 "SELECT count(*) FROM Kvn536Pmz WHERE PmzGbi IS NULL OR PmzGbi <= "
                 "'2024-03-07' OR PmzGvo > '2024-03-06'"),
            std::vector<std::string>{"0"});
  // The parameter row of kind 4: begun before today, ending after, at midnight.
  EXPECT_EQ(Rows(db,
                 "SELECT count(*) FROM Kvn591Nzp WHERE NzpAkz=4 AND NzpGvn < '2024-03-07' "
                 "AND NzpGbi > '2024-03-07' AND time(NzpGvn)='00:00:00' AND "
                 "time(NzpGbi)='00:00:00'"),
            std::vector<std::string>{"1"});
  // Markers of kind LZM within the history.
  EXPECT_EQ(Rows(db,
                 "SELECT count(*) = sum(MrkKng='LZM' AND MrkMdt >= '2024-02-24' AND "
                 "MrkMdt < '2024-03-07') AND count(*) > 0 FROM Kvn563Mrk"),
            std::vector<std::string>{"1"});

  // A history that reaches into an older year takes the calendar back with it.
  ASSERT_EQ(Demo(dir.File("long"), {"--workplaces", "1", "--groups", "1", "--days", "500",
                                    "--positions", "1", "--messages", "2", "--today", "20240307"})
                .exitStatus,
            0);
  EXPECT_EQ(Rows(dir.File("long/plant.db"),
                 "SELECT min(BakDtm), min(KeyDat) FROM Kvn133Bak, "
                 "(SELECT min(KeyDat) AS KeyDat FROM Kvn560Mel)"),
            std::vector<std::string>{"2022-01-01|2022-10-24"});
}

// The batch program on the demo: mode X over the history with a frozen clock,
// every workplace evaluated by the shift model its assignments give it.
TEST(AdminDemoTest, BatchRunFromTheWorkingDirectoryEvaluatesEveryWorkplace) {
  TempDir dir;
  const std::string root = dir.File("plant");
  ASSERT_EQ(
      Demo(root, {"--workplaces", "4", "--groups", "2", "--days", "14", "--today", "20240307"})
          .exitStatus,
      0);
  const SiteLayout site(root);
  support::BatchOptions frozen;
  frozen.clock = "20240307100000";
  Result run = support::RunBatch(site.WorkDir(),
                                 {"QUORVELT", "APL", "0000000000", "20240222", "00000000"}, frozen);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(site.LogPath())) << site.Log();

  const std::string db = site.InRoot("plant.db");
  // Shift records per workplace on the working days 2024-02-26 to 2024-03-06:
  // G1 works three shifts, G2 the day shift, and the last workplace, in G2,
  // three shifts by its own assignment; every shift saw occupied time.
  const auto shifts =
      Rows(db,
           "SELECT NzaApl, NzaEmo, count(*), sum(NzaSol), sum(NzaBzA > 0) FROM Kvn590Nza WHERE "
           "NzaEmo <> 'LMO00.00' AND NzaDtm >= '2024-02-26' AND NzaDtm < '2024-03-07' "
           "GROUP BY NzaApl, NzaEmo ORDER BY 1");
  EXPECT_EQ(shifts,
            (std::vector<std::string>{"0000001001|3S|24|11520.0|24", "0000001002|3S|24|11520.0|24",
                                      "0000001003|TS|8|4080.0|8", "0000001004|3S|24|11520.0|24"}));
  EXPECT_EQ(Rows(db, "SELECT count(*) FROM Kvn563Mrk"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows(db, "SELECT NzpAus, NzpAdt FROM Kvn591Nzp WHERE NzpAkz=4"),
            std::vector<std::string>{"QUORVELT|2024-03-07 10:00:00"});
}

// ---------------------------------------------------------------------------
// show

class AdminShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Admin({"init-db", db}).exitStatus, 0);
    // A shift, a gap and a closing record on the 5th, and rows that the
    // selection leaves out: the days before and after, another workplace,
    // another record kind.
    Exec(db,
         "INSERT INTO Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaEdt,NzaEmo,NzaErf,"
         "NzaBzA,NzaNza,NzaUza,NzaPza,NzaPzu,NzaSol,NzaPau) VALUES "
         "(12,'0000001001',' ',' ','22:0006:00','2024-03-05 22:00:00','2024-03-06 06:00:00',"
         "'LMO00.00','',0.01,0,0,0,0,0,0),"
         "(12,'0000001001',' ',' ','Frueh','2024-03-05 06:00:00','2024-03-05 14:00:00',"
         "'3S','PELVAR',62.05,480,-1.3,0.59,125.07,480,45),"
         "(12,'0000001001',' ',' ','14:0022:00','2024-03-05 14:00:00','2024-03-05 22:00:00',"
         "'LMO00.00','PELVAR',0.01,0,0,0,0,0,0),"
         "(12,'0000001001',' ',' ','Frueh','2024-03-04 06:00:00','2024-03-04 14:00:00',"
         "'3S','PELVAR',1,1,0,0,0,480,45),"
         "(12,'0000001001',' ',' ','Frueh','2024-03-06 06:00:00','2024-03-06 14:00:00',"
         "'3S','PELVAR',1,1,0,0,0,480,45),"
         "(12,'0000001002',' ',' ','Frueh','2024-03-05 06:00:00','2024-03-05 14:00:00',"
         "'3S','PELVAR',1,1,0,0,0,480,45),"
         "(11,'0000001001',' ',' ','Frueh','2024-03-05 06:00:00','2024-03-05 14:00:00',"
         "'3S','PELVAR',1,1,0,0,0,480,45)");
  }
  TempDir dir;
  std::string db = dir.File("x.db");
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), {}};
}

TEST_F(AdminShowTest, PrintsTheRecordsOfTheSpanOrderedByBeginWithDurationsAsHMmSs) {
  Result r = Admin({"show", db, "0000001001", "20240305", "20240305"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0], "workplace 0000001001, 2024-03-05 to 2024-03-05: 3 evaluation records");
  EXPECT_EQ(Words(lines[1]), (std::vector<std::string>{"begin", "end", "kind", "model", "shift",
                                                       "occupied", "working", "interrupted",
                                                       "break", "int.break", "target", "breaks"}));
  EXPECT_EQ(Words(lines[2]),
            (std::vector<std::string>{"2024-03-05", "06:00:00", "2024-03-05", "14:00:00", "shift",
                                      "3S", "Frueh", "1:02:05", "8:00:00", "-0:01:30", "0:00:59",
                                      "2:05:07", "8:00", "0:45"}));
  EXPECT_EQ(Words(lines[3]),
            (std::vector<std::string>{"2024-03-05", "14:00:00", "2024-03-05", "22:00:00", "gap",
                                      "LMO00.00", "14:0022:00", "0:00:01", "0:00:00", "0:00:00",
                                      "0:00:00", "0:00:00", "0:00", "0:00"}));
  EXPECT_EQ(Words(lines[4])[4], "closing");
  EXPECT_EQ(Words(lines[4])[0] + " " + Words(lines[4])[1], "2024-03-05 22:00:00");
  // Aligned: the durations end under the end of their heading.
  const std::size_t occupiedEnd = lines[1].find("occupied") + std::string("occupied").size();
  EXPECT_EQ(lines[2].find("1:02:05") + 7, occupiedEnd);
  EXPECT_EQ(lines[3].find("0:00:01") + 7, occupiedEnd);
}

TEST_F(AdminShowTest, SpanOfSeveralDaysAndAnEmptySpan) {
  Result r = Admin({"show", db, "0000001001", "20240304", "20240306"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  std::vector<std::string> begins;
  for (std::size_t i = 2; i < lines.size(); ++i)
    begins.push_back(Words(lines[i])[0] + " " + Words(lines[i])[1]);
  EXPECT_EQ(begins, (std::vector<std::string>{"2024-03-04 06:00:00", "2024-03-05 06:00:00",
                                              "2024-03-05 14:00:00", "2024-03-05 22:00:00",
                                              "2024-03-06 06:00:00"}));

  Result none = Admin({"show", db, "0000001001", "20240307", "20240310"});
  EXPECT_EQ(none.exitStatus, 0);
  EXPECT_EQ(none.out, "workplace 0000001001, 2024-03-07 to 2024-03-10: 0 evaluation records\n");
}

TEST_F(AdminShowTest, WrongArgumentsAndAMissingDatabaseFail) {
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"show", db, "0000001001", "20240305"}, 2},
      {{"show", db, "0000001001", "20240305", "20240305", "x"}, 2},
      {{"show", dir.File("none.db"), "0000001001", "20240305", "20240305"}, 1},
      {{"show", db, "0000001001", "20240230", "20240305"}, 1},
      {{"show", db, "", "20240305", "20240305"}, 1},
  };
  for (const auto& [args, status] : cases) {
    Result r = Admin(args);
    EXPECT_EQ(r.exitStatus, status) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_FALSE(fs::exists(dir.File("none.db")));
}

}  // namespace

}  // namespace pelvaro
