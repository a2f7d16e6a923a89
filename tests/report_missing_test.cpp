// The report tells what is missing: a day on which the works calendar and
// the workplace's shift-model assignment plan shifts but no record exists is
// marked in the heat map and the timeline, counted in the head and left out
// of occupancy; with the run journal (--workdir) the head lists the passes
// that failed over days of the span until a later pass mended them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/Hooks.h"
#include "tests/support/TwoShiftPlant.h"

namespace pelvaro {
namespace {

using support::Backend;
using support::CleanExit;
using support::E2eSite;
using support::RunResult;
using Texts = std::vector<std::string>;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class ReportMissingTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(site);
    support::TwoShiftPlant(site);
  }
  RunResult Report(Texts args) {
    args.insert(args.begin(), {"report", site.AbsoluteNet(), "20040314", "20040320"});
    return site.Admin(args);
  }
  E2eSite site{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, ReportMissingTest, support::AllBackends(),
                         support::BackendParamName());

TEST_P(ReportMissingTest, DaysWithPlannedShiftsAndNoRecordAreMissingAndFailedPassesListed) {
  ASSERT_TRUE(CleanExit(site.Run(support::kModeX)));
  const std::string html = site.dir() + "/r.html";
  RunResult r = Report({"--html", html});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::string page = support::ReadFile(html);
  EXPECT_NE(page.find("data-missing-days=\"0\"><b>Missing: 0 days</b>"), std::string::npos);
  EXPECT_EQ(Count(page, "class=\"missing-day\""), 0u);
  EXPECT_EQ(page.find("Run journal"), std::string::npos);  // not asked for

  // The 17th of 4711 lost its records; a pass of 4712 fails (nothing of it kept).
  site.Exec(
      "DELETE FROM Kvn590Nza WHERE NzaApl='4711' AND NzaDtm >= '2004-03-17' AND NzaDtm < "
      "'2004-03-18'");
  ASSERT_TRUE(CleanExit(
      site.Run({"MEIER", "APL", "4712", "20040318", "00000000"},
               {support::kClock,
                {support::FaultOp("Nza_PKeyIns", -1031), support::FrozenUtc("20040320100000")},
                false})));
  r = Report({"--html", html, "--workdir", site.WorkDir()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  page = support::ReadFile(html);
  // The head: one day, two planned shifts missing; occupancy over the rest.
  EXPECT_NE(
      page.find("data-missing-days=\"1\"><b>Missing: 1 day</b> of a workplace with planned "
                "shifts and no record (2 of 28 planned shifts); occupancy is computed over the 26 "
                "shifts with records"),
      std::string::npos)
      << page.substr(0, 3000);
  // The heat map and the timeline mark the day, with the word.
  EXPECT_EQ(Count(page, "<g class=\"missing-day\" data-day=\"20040317\">"), 2u);
  EXPECT_EQ(Count(page, ">missing</text>"), 1u);
  EXPECT_NE(page.find(">missing: 2 planned shifts, no record</text>"), std::string::npos);
  // The summary and the workplace's line say over how many shifts.
  EXPECT_NE(
      page.find(
          "<td class=\"n\" data-planned=\"14\">14</td><td class=\"n\" data-missing=\"1\">1</td>"),
      std::string::npos);
  EXPECT_NE(
      page.find(
          "over 12 shifts with records, 14 planned, <span class=\"trouble\">1 day missing</span>"),
      std::string::npos);
  // The failed pass of 4712, in the head.
  EXPECT_NE(
      page.find(
          "<li class=\"failed-pass\">workplace 4712, days 2004-03-17 to 2004-03-20: the pass of "
          "mode A 4712 at 2004-03-20T10:00:00 UTC failed: -1031 Nza_PKeyIns(): Nza_PKeyIns "
          "(table Kvn590Nza) (nothing of it kept)</li>"),
      std::string::npos)
      << page.substr(0, 4000);

  // A later pass of 4712 over those days mends it; 4711's day stays missing.
  ASSERT_TRUE(CleanExit(
      site.Run({"MEIER", "APL", "4712", "20040317", "00000000"}, {support::kClock, {}, false})));
  r = Report({"--html", html, "--workdir", site.WorkDir()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  page = support::ReadFile(html);
  EXPECT_NE(page.find("Run journal: no pass failed or left unfinished over days of the span."),
            std::string::npos);
  EXPECT_NE(page.find("data-missing-days=\"1\""), std::string::npos);
  // A journal that cannot be read: the report fails and writes nothing.
  support::WriteFile(html, "old");
  r = Report({"--html", html, "--workdir", "/dev/null"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("the run journal cannot be read"), std::string::npos) << r.err;
  EXPECT_EQ(support::ReadFile(html), "old");
}

// Only days that are due count: today and the days after it are missing only
// once they are past, while a day of them that holds records counts as any.
// A span far longer than the works calendar looks up only the calendar's
// days: the days shown are cut to those that hold records or miss them.
TEST_P(ReportMissingTest, OnlyDaysBeforeTodayAreMissingAndALongSpanIsCutToTheCalendar) {
  ASSERT_TRUE(CleanExit(site.Run(support::kModeX)));
  site.Exec(
      "DELETE FROM Kvn590Nza WHERE NzaApl='4711' AND NzaDtm >= '2004-03-17' AND NzaDtm < "
      "'2004-03-18'");
  site.Exec(
      "DELETE FROM Kvn590Nza WHERE NzaApl='4711' AND NzaDtm >= '2004-03-19' AND NzaDtm < "
      "'2004-03-20'");
  const std::string html = site.dir() + "/r.html";
  struct Case {
    const char* clock;  // the report's local clock; "" the real one (years later)
    std::vector<std::string> missing;
    int planned;  // the shifts of the days that are due or hold records
  } cases[] = {
      // Today the 19th: 4711's day counts not yet; the 20th holds records.
      {"2004-03-19 10:00:00", {"20040317"}, 26},
      {"2004-03-20 10:00:00", {"20040317", "20040319"}, 28},
      {"", {"20040317", "20040319"}, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    Texts env;
    if (*c.clock) env.push_back(support::FrozenClock(c.clock));
    const RunResult r =
        site.Admin({"report", site.AbsoluteNet(), "20040314", "20040320", "--html", html}, env);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string page = support::ReadFile(html);
    EXPECT_EQ(Count(page, "<g class=\"missing-day\" data-day=\""), 2 * c.missing.size())
        << page.substr(0, 3000);
    for (const std::string& day : c.missing)
      EXPECT_EQ(Count(page, "<g class=\"missing-day\" data-day=\"" + day + "\">"), 2u) << day;
    EXPECT_NE(page.find("(" + std::to_string(2 * c.missing.size()) + " of " +
                        std::to_string(c.planned) + " planned shifts)"),
              std::string::npos)
        << page.substr(0, 3000);
  }

  // A span to the year 2999: only March 2004 is in the works calendar; its
  // other days plan shifts and hold no record, for both workplaces.
  const RunResult r =
      site.Admin({"report", site.AbsoluteNet(), "20040101", "29991231", "--html", html});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("2004-01-01 to 2999-12-31 (cut to the days that hold records or miss them: "
                       "2004-03-01 to 2004-03-31, 31 days), 2 workplaces"),
            std::string::npos)
      << r.out;
  const std::string page = support::ReadFile(html);
  EXPECT_NE(page.find("data-missing-days=\"50\"><b>Missing: 50 days</b>"), std::string::npos)
      << page.substr(0, 3000);
  EXPECT_NE(page.find("(100 of 124 planned shifts)"), std::string::npos) << page.substr(0, 3000);
}

}  // namespace
}  // namespace pelvaro
