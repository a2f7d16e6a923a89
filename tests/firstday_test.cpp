// The first day of a pass is evaluated like any other: its shift records do
// not depend on where the span began, and the demonstration plant's records
// never show negative working, interrupted or break time.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "main/Evaluate.h"
#include "tests/support/DemoSite.h"
#include "tests/support/FakeEnv.h"
#include "util/MsgLog.h"
#include "util/Text.h"

namespace pelvaro {
namespace {

using support::Backend;
using support::DayAfter;
using support::DemoSite;

demo::PlantOptions FirstDayPlant() {
  demo::PlantOptions o;
  o.workplaces = 16;
  o.groups = 3;
  o.days = 28;
  o.positions = 3;
  o.messages = 30;
  o.seed = 23;
  o.today = support::RealToday();
  return o;
}

class FirstDay : public ::testing::TestWithParam<Backend> {};

INSTANTIATE_TEST_SUITE_P(Backends, FirstDay,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         support::BackendParamName());

// Why the counts walked back from a workplace's message buffer may differ
// from those walked forward from the first message: the walk back hits the
// floor at 0, or does not end with nothing running. Empty when they agree.
std::string BufferDisagrees(support::Db& db, const std::string& apl) {
  int running = 0, interrupted = 0;
  for (const std::string& row :
       db.Rows("SELECT MapObj, Map00U FROM Kvn565Map WHERE MapApl='" + apl + "'")) {
    if (row.rfind("M_A|", 0) != 0) continue;
    ++running;
    if (row == "M_A|1") ++interrupted;
  }
  const std::vector<std::string> codes =
      db.Rows("SELECT MelMsk FROM Kvn560Mel WHERE KeyApl='" + apl +
              "' AND ObjTyp IN ('M_A','M__') ORDER BY KeyDat DESC, KeyUhr DESC, KeySek DESC");
  for (const std::string& code : codes) {
    if (code == "AB" || code == "RB") {
      if (running == 0) return "a begin walked back below no running position";
      --running;
    } else if (code == "AT" || code == "AE" || code == "RE") {
      ++running;
    } else if (code == "AU") {
      if (interrupted == 0) return "an interruption walked back below none";
      --interrupted;
    } else if (code == "AW") {
      ++interrupted;
    }
  }
  if (running != 0 || interrupted != 0) return "positions left running before the first message";
  return "";
}

// The shift records of a workplace from a day on, every figure exactly.
std::vector<std::string> ShiftRecords(support::Db& db, const std::string& apl,
                                      const std::string& fromDay) {
  return db.Rows("SELECT " + db.Ts14("NzaDtm") + ", " + db.Ts14("NzaEdt") +
                     ", NzaPnr, NzaEmo, NzaBzA, NzaNza, NzaUza, NzaPza, NzaPzu, NzaIst, NzaSol, "
                     "NzaPau FROM Kvn590Nza WHERE NzaApl='" +
                     apl + "' AND NzaEmo <> 'LMO00.00' AND " + db.Day8("NzaDtm") + " >= '" +
                     fromDay + "' ORDER BY NzaDtm, NzaPnr",
                 /*exact=*/true);
}

// Mode A's pass of one workplace from `begin` to today, in this process.
void Pass(const std::string& apl, const std::string& begin, const std::string& today) {
  support::FakeEnv clock;
  clock.SetNow(support::LocalTimeOf(today + "120000"));
  support::ScopedEnv guard(&clock);
  char b[9], e[9];
  CopyText(b, begin);
  CopyText(e, today);
  EvaluateWorkplace(apl.c_str(), b, e);
}

TEST_P(FirstDay, ShiftRecordsDoNotDependOnWhereTheSpanBegan) {
  const demo::PlantOptions options = FirstDayPlant();
  DemoSite site(GetParam(), options);
  if (!site.db().available()) GTEST_SKIP() << site.db().why();
  ASSERT_FALSE(HasFatalFailure());
  support::Db& db = site.db();
  ASSERT_EQ(db.Connect(), 0);
  const std::string log = db.dir() + "/firstday.log";
  MsgResetForTest();
  MsgInit(7, log.c_str());

  const std::string first = site.summary().firstDay;
  // Later first days: a Monday to Sunday spread, each compared with the
  // same day in the middle of the pass from the first history day.
  const std::vector<std::string> laterBegins = {DayAfter(first, 6), DayAfter(first, 10),
                                                DayAfter(first, 15), DayAfter(first, 19)};
  std::vector<std::string> compared, leftOut;
  for (const std::string& apl : db.Rows("SELECT AplApl FROM Kvn531Apl ORDER BY AplApl")) {
    if (std::string why = BufferDisagrees(db, apl); !why.empty()) {
      leftOut.push_back(apl + ": " + why);
      continue;
    }
    compared.push_back(apl);
    Pass(apl, first, options.today);
    for (const std::string& begin : laterBegins) {
      const std::vector<std::string> inTheMiddle = ShiftRecords(db, apl, begin);
      ASSERT_FALSE(inTheMiddle.empty()) << apl << " from " << begin;
      Pass(apl, begin, options.today);
      EXPECT_EQ(ShiftRecords(db, apl, begin), inTheMiddle) << apl << " first day " << begin;
    }
  }
  for (const std::string& w : leftOut) std::printf("[ left out ] %s\n", w.c_str());
  EXPECT_GE(compared.size(), 12u) << "most workplaces' buffers agree with their messages";
  EXPECT_EQ(support::ReadFile(log), "");
  MsgResetForTest();
  rt::Disconnect();
}

// The plant evaluated as the README schedules it: mode X up to yesterday,
// then mode M serves the markers up to today.
TEST_P(FirstDay, ModeXThenModeMLeaveNoNegativeFigures) {
  const demo::PlantOptions options = FirstDayPlant();
  DemoSite site(GetParam(), options);
  if (!site.db().available()) GTEST_SKIP() << site.db().why();
  ASSERT_FALSE(HasFatalFailure());
  const std::string first = site.summary().firstDay;
  site.Run({"QUORVELT", "APL", "0000000000", first, site.summary().lastDay}, "nightly");
  ASSERT_FALSE(site.Markers().empty());
  site.Run({"OP", "APL", "0000000000"}, "recalc");
  EXPECT_EQ(site.Log("nightly"), "");
  EXPECT_EQ(site.Log("recalc"), "");
  EXPECT_TRUE(site.Markers().empty());
  support::Db& db = site.db();
  EXPECT_GT(db.Rows("SELECT NzaApl FROM Kvn590Nza").size(), 500u);
  EXPECT_EQ(db.Rows("SELECT NzaApl, " + db.Ts14("NzaDtm") +
                    ", NzaPnr, NzaNza, NzaUza, NzaPza, NzaPzu FROM Kvn590Nza WHERE NzaNza < 0 OR "
                    "NzaUza < 0 OR NzaPza < 0 OR NzaPzu < 0 OR NzaBzA < 0 ORDER BY 1, 2"),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace pelvaro
