// The report's timelines drawn at the times the evaluation counted: the
// evaluation replayed read-only, its intervals adding up to each record's
// figures on every backend, a hand-computed table of intervals drawn exactly,
// and a replay that writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "db/DbMel.h"
#include "db/rt/Runtime.h"
#include "main/Evaluate.h"
#include "main/PassState.h"
#include "main/Replay.h"
#include "tests/support/AdminSite.h"
#include "tests/support/DemoSite.h"
#include "tests/support/FakeEnv.h"
#include "util/MsgLog.h"
#include "util/Text.h"

namespace pelvaro {

// The check that a report's CSV adds up to its page (admin_report_test.cpp).
extern const char* const kColumnsAddUp;

namespace {

using support::Backend;
using support::DayAfter;
using support::DemoSite;

// pelvaro-admin report on the site's database, in its folder (where its
// configuration file lies); on PostgreSQL with the server's login.
support::Result Report(support::Db& db, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  if (db.pg()) {
    const support::PgServer& s = support::PgServer::Get();
    env = {"PGUSER=" + s.user, "PGPASSWORD=" + s.password};
  }
  std::vector<std::string> command = {"report", db.odbc() ? db.net() : db.path()};
  command.insert(command.end(), args.begin(), args.end());
  return support::Admin(command, db.dir(), env);
}

// One drawn record of the page: its group's attributes and its bars.
struct DrawnRecord {
  std::string kind, begin, end, drawn;
  std::vector<std::int64_t> figures;  // occupied, working, interrupted, breaks working, interrupted
  struct Bar {
    std::string cls;
    double y;
    std::int64_t x, width;
  };
  std::vector<Bar> bars;
};

std::vector<DrawnRecord> DrawnRecords(const std::string& html) {
  static const std::regex group(
      "<g class=\"rec rec-(\\w+)\" data-begin=\"(\\d+)\" data-end=\"(\\d+)\" "
      "data-drawn=\"([a-z-]+)\" "
      "data-f=\"([-\\d ]+)\">(.*?)</g>");
  // A part: a stroke "M<second of the day> <y>h<seconds>" of its kind's path.
  static const std::regex path("<path class=\"(\\w+)\" d=\"([^\"]*)\"/>");
  static const std::regex bar("M(-?\\d+) ([\\d.]+)h(-?\\d+)");
  std::vector<DrawnRecord> out;
  for (std::sregex_iterator g(html.begin(), html.end(), group), end; g != end; ++g) {
    DrawnRecord r{(*g)[1], (*g)[2], (*g)[3], (*g)[4], {}, {}};
    std::istringstream f((*g)[5].str());
    for (std::int64_t v; f >> v;) r.figures.push_back(v);
    const std::string body = (*g)[6];
    for (std::sregex_iterator p(body.begin(), body.end(), path); p != end; ++p) {
      const std::string d = (*p)[2];
      for (std::sregex_iterator b(d.begin(), d.end(), bar); b != end; ++b)
        r.bars.push_back({(*p)[1], std::stod((*b)[2]), std::stoll((*b)[1]), std::stoll((*b)[3])});
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The parts of a record by kind, as the page draws them: class -> the figure
// it stands for (an index into DrawnRecord::figures).
const std::map<std::string, std::size_t> kShiftParts = {
    {"work", 1}, {"intr", 2}, {"brk", 3}, {"brki", 4}};
const std::map<std::string, std::size_t> kGapParts = {{"outs", 1}, {"outi", 2}};

demo::PlantOptions TimesPlant(Backend backend) {
  demo::PlantOptions o;
  o.workplaces = backend == Backend::kSqlite ? 12 : 8;
  o.groups = 4;
  o.days = 21;
  o.positions = 3;
  o.messages = 24;
  o.seed = 28;
  o.today = support::RealToday();
  return o;
}

class ReportTimes : public ::testing::TestWithParam<Backend> {};

INSTANTIATE_TEST_SUITE_P(Backends, ReportTimes, support::AllBackends(),
                         support::BackendParamName());

// The plant evaluated as the README schedules it: every night at 01:30 mode X
// over the day before, then mode M up to today. A report over a span that
// begins and ends mid-history draws each record at its times; the parts of
// each add up per kind to its stored figures within a second. The few records
// not drawn at times are named. The replay writes nothing.
TEST_P(ReportTimes, DrawnIntervalsAddUpToEachRecordsFigures) {
  const demo::PlantOptions options = TimesPlant(GetParam());
  DemoSite site(GetParam(), options);
  if (!site.db().available()) GTEST_SKIP() << site.db().why();
  ASSERT_FALSE(HasFatalFailure());
  support::Db& db = site.db();
  const std::string first = site.summary().firstDay;
  for (std::string night = DayAfter(first, 1); night <= options.today; night = DayAfter(night, 1)) {
    const std::string yesterday = DayAfter(night, -1);
    site.Run({"QUORVELT", "APL", "0000000000", yesterday, yesterday}, "nightly", night + "013000");
  }
  site.Run({"OPERATOR", "APL", "0000000000"}, "recalc");
  EXPECT_EQ(site.Log("nightly"), "");
  EXPECT_EQ(site.Log("recalc"), "");

  const std::vector<std::string> records = site.Records();
  const std::vector<std::string> markers = site.Markers();
  const std::vector<std::string> stamp = site.Stamp();
  const std::string from = DayAfter(first, 6), to = DayAfter(options.today, -5);
  const std::string file = db.dir() + "/times.html";
  support::Result r = Report(db, {from, to, "--html", file});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string html = support::ReadFile(file);
  const std::vector<DrawnRecord> drawn = DrawnRecords(html);
  const std::string dayFrom = from.substr(0, 4) + "-" + from.substr(4, 2) + "-" + from.substr(6, 2);
  const std::string dayTo = to.substr(0, 4) + "-" + to.substr(4, 2) + "-" + to.substr(6, 2);
  const std::vector<std::string> inSpan =
      db.Rows("SELECT NzaApl FROM Kvn590Nza WHERE NzaSa=12 AND " + db.Day8("NzaDtm") + " >= '" +
              from + "' AND " + db.Day8("NzaDtm") + " <= '" + to + "'");
  ASSERT_EQ(drawn.size(), inSpan.size()) << dayFrom << " " << dayTo;
  ASSERT_GT(drawn.size(), 120u);

  std::vector<std::string> notAtTimes;
  std::size_t atTimes = 0, gapsWithWork = 0, breaksDrawn = 0, interruptionsDrawn = 0;
  for (const DrawnRecord& d : drawn) {
    SCOPED_TRACE(d.kind + " " + d.begin + " - " + d.end);
    ASSERT_EQ(d.figures.size(), 5u);
    if (d.drawn != "times") {
      notAtTimes.push_back(d.kind + " " + d.begin + " - " + d.end + ": " + d.drawn);
      continue;
    }
    ++atTimes;
    const auto& parts = d.kind == "shift" ? kShiftParts : kGapParts;
    std::map<std::string, std::int64_t> sums;
    for (const DrawnRecord::Bar& b : d.bars) {
      if (!parts.count(b.cls)) continue;
      EXPECT_GE(b.width, 0);
      sums[b.cls] += b.width;
    }
    std::int64_t occupied = 0;
    for (const auto& [cls, figure] : parts) {
      EXPECT_LE(std::llabs(sums[cls] - d.figures[figure]), 1) << cls;
      occupied += sums[cls];
    }
    EXPECT_LE(std::llabs(occupied - d.figures[0]), 1);
    if (d.kind != "shift" && sums["outs"] > 0) ++gapsWithWork;
    if (sums["brk"] + sums["brki"] > 0) ++breaksDrawn;
    if (sums["intr"] > 0) ++interruptionsDrawn;
  }
  for (const std::string& n : notAtTimes) std::printf("[ not at times ] %s\n", n.c_str());
  // Few are not drawn at times, and all of them are named above.
  EXPECT_LE(notAtTimes.size() * 20, drawn.size());
  EXPECT_NE(html.find("records drawn at their times"), std::string::npos);
  EXPECT_NE(html.find("data-at-times=\"" + std::to_string(atTimes) + "\""), std::string::npos);
  EXPECT_GT(gapsWithWork, 0u);
  EXPECT_GT(breaksDrawn, 0u);
  EXPECT_GT(interruptionsDrawn, 0u);

  // The CSV of the same span adds up to the page, column by column.
  const std::string csv = db.dir() + "/times.csv";
  ASSERT_EQ(Report(db, {from, to, "--csv", csv}).exitStatus, 0);
  support::Result py = support::RunTool({"python3", "-c", kColumnsAddUp, csv, file});
  EXPECT_EQ(py.exitStatus, 0) << py.err;

  // Nothing written: records, markers, the stamp as before; no log.
  EXPECT_EQ(site.Records(), records);
  EXPECT_EQ(site.Markers(), markers);
  EXPECT_EQ(site.Stamp(), stamp);
  EXPECT_FALSE(support::PathExists(db.dir() + "/Msg"));
}

// In the replay's transaction the database itself refuses a write; after it
// the connection writes again, and a pass runs as before.
TEST_P(ReportTimes, TheReplaysTransactionRefusesWrites) {
  demo::PlantOptions options = support::DemoOptions();
  DemoSite site(GetParam(), options);
  if (!site.db().available()) GTEST_SKIP() << site.db().why();
  ASSERT_FALSE(HasFatalFailure());
  support::Db& db = site.db();
  ASSERT_EQ(db.Connect(), 0);
  support::FakeEnv clock;
  clock.SetNow(support::LocalTimeOf(options.today + "120000"));
  support::ScopedEnv guard(&clock);
  CopyText(gPass.PassWorkplace, "0000001001");
  db::Kvn590Nza rec;
  InitResultRecord(&rec);
  CopyText(rec.NzaDtmDay, options.today);
  CopyText(rec.NzaEdtDay, options.today);
  ASSERT_EQ(rt::BeginReadOnly(), 0);
  EXPECT_NE(db::Nza_PKeyIns(&rec), 0);
  EXPECT_EQ(rt::EndReadOnly(), 0);
  EXPECT_EQ(db.Rows("SELECT NzaApl FROM Kvn590Nza").size(), 0u);

  Replay replay;
  const std::string first = site.summary().firstDay;
  EXPECT_EQ(ReplayWorkplace("0000001001", first.c_str(), options.today.c_str(), &replay), 0);
  EXPECT_FALSE(replay.windows.empty());
  EXPECT_EQ(db.Rows("SELECT NzaApl FROM Kvn590Nza").size(), 0u);
  EXPECT_EQ(gRecorder, nullptr);
  // A replay that fails (its transaction not had, a read of its walk)
  // answers the status and reports nothing: no log entry.
  const std::string log = db.dir() + "/replay.log";
  MsgResetForTest();
  MsgInit(7, log.c_str());
  for (const auto& [op, status] : std::vector<std::pair<std::string, int>>{
           {"BeginReadOnly", rt::kResourceBusy}, {"Mel_Apl", rt::kPrivilege}}) {
    SCOPED_TRACE(op);
    support::InjectFault(op, status);
    EXPECT_EQ(ReplayWorkplace("0000001001", first.c_str(), options.today.c_str(), &replay), status);
    support::ClearFaults();
    EXPECT_EQ(gRecorder, nullptr);
  }
  EXPECT_FALSE(support::PathExists(log));
  MsgResetForTest();

  char b[9], e[9];
  CopyText(b, first);
  CopyText(e, options.today);
  EXPECT_EQ(EvaluateWorkplace("0000001001", b, e), 0);
  EXPECT_GT(db.Rows("SELECT NzaApl FROM Kvn590Nza").size(), 10u);
  rt::Disconnect();
}

// Intervals computed by hand from the messages of workplace 0000001003 (day
// shift Tag 07:00-15:30, break 12:00-12:30) on Monday 2024-03-11:
//   06:59:52 AB  (in the gap before)   10:58:48 AU   13:25:05 AB
//   07:31:51 AU  07:38:20 AW           11:15:48 AW   13:53:11 AU
//   08:56:33 AU  09:09:11 AW           12:18:01 AU   14:06:27 AW
//   10:16:40 AE  10:40:02 AB           12:29:55 AW   15:53:54 AT (after the shift)
//   13:25:05 AE
// and on Tuesday RB 06:42:20, AU 06:57:23. The shift begins with the
// occupation carried in from the gap before; the interruption 12:18:01 to
// 12:29:55 lies in the break. The gap after it holds the work up to 15:53:54
// and, the next morning, from 06:42:20, interrupted from 06:57:23 to the
// shift's begin.
struct Part {
  const char* cls;
  const char* from;
  const char* to;
};
const std::vector<std::tuple<std::string, std::string, std::vector<Part>>> kHandComputed = {
    {"20240311070000",
     "20240311153000",
     {{"work", "20240311070000", "20240311073151"},
      {"intr", "20240311073151", "20240311073820"},
      {"work", "20240311073820", "20240311085633"},
      {"intr", "20240311085633", "20240311090911"},
      {"work", "20240311090911", "20240311101640"},
      {"work", "20240311104002", "20240311105848"},
      {"intr", "20240311105848", "20240311111548"},
      {"work", "20240311111548", "20240311120000"},
      {"brk", "20240311120000", "20240311121801"},
      {"brki", "20240311121801", "20240311122955"},
      {"brk", "20240311122955", "20240311123000"},
      {"work", "20240311123000", "20240311135311"},
      {"intr", "20240311135311", "20240311140627"},
      {"work", "20240311140627", "20240311153000"}}},
    {"20240311153000",
     "20240312070000",
     {{"outs", "20240311153000", "20240311155354"},
      {"outs", "20240312064220", "20240312065723"},
      {"outi", "20240312065723", "20240312070000"}}},
};

std::string Stamp(const std::string& day, std::int64_t second) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld%02lld%02lld", static_cast<long long>(second / 3600),
                static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60));
  return day + buf;
}

TEST(ReportTimesByHand, TheDrawnIntervalsAreTheHandComputedOnes) {
  demo::PlantOptions options = support::DemoOptions();
  options.today = "20240315";
  DemoSite site(Backend::kSqlite, options);
  ASSERT_FALSE(HasFatalFailure());
  site.Run({"QUORVELT", "APL", "0000000000", site.summary().firstDay, "20240314"}, "nightly");
  site.Run({"OPERATOR", "APL", "0000000000"}, "recalc");
  const std::string file = site.db().dir() + "/byhand.html";
  support::Result r =
      Report(site.db(), {"20240311", "20240311", "--workplace", "0000001003", "--html", file});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The rows: Monday, and Tuesday into which the gap runs.
  const std::vector<std::string> rowDays = {"20240311", "20240312"};
  const std::vector<DrawnRecord> drawn = DrawnRecords(support::ReadFile(file));
  for (const auto& [begin, end, parts] : kHandComputed) {
    SCOPED_TRACE(begin);
    auto d = std::find_if(drawn.begin(), drawn.end(), [b = begin, e = end](const DrawnRecord& x) {
      return x.begin == b && x.end == e;
    });
    ASSERT_NE(d, drawn.end());
    EXPECT_EQ(d->drawn, "times");
    // The bars of its parts at their times, joined across midnight.
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    for (const DrawnRecord::Bar& b : d->bars) {
      if (!kShiftParts.count(b.cls) && !kGapParts.count(b.cls)) continue;
      const std::size_t row = static_cast<std::size_t>((b.y - 14) / 13);  // y: the row's middle
      ASSERT_LT(row, rowDays.size());
      const std::string from = Stamp(rowDays[row], b.x);
      const std::string to = b.x + b.width == 86400 && row + 1 < rowDays.size()
                                 ? Stamp(rowDays[row + 1], 0)
                                 : Stamp(rowDays[row], b.x + b.width);
      if (!got.empty() && std::get<0>(got.back()) == b.cls && std::get<2>(got.back()) == from)
        std::get<2>(got.back()) = to;
      else
        got.emplace_back(b.cls, from, to);
    }
    std::vector<std::tuple<std::string, std::string, std::string>> expected;
    for (const Part& p : parts) expected.emplace_back(p.cls, p.from, p.to);
    auto inTime = [](const auto& a, const auto& b) {
      return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    };
    std::sort(got.begin(), got.end(), inTime);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace pelvaro

namespace pelvaro {
namespace {

// Where chromium draws the parts of a kind in a record of the page (its
// path's box) as [from, to) in seconds of the day, measured on the screen against the
// timeline's 0:00 and 24:00 lines. A script added to a copy of the page (the
// page has none) writes them into it, and chromium's DOM dump carries them.
std::vector<std::string> MeasuredBars(const std::string& html, const std::string& dir) {
  const std::string script =
      "<script>addEventListener('load',()=>{const out=[];"
      "for(const svg of document.querySelectorAll('svg[aria-label^=\"timeline\"]')){"
      "const g=[...svg.querySelectorAll('line.grid')];"
      "const x0=g[0].getBoundingClientRect().left,x24=g[g.length-1].getBoundingClientRect().left;"
      "for(const r of svg.querySelectorAll('g.rec path')){"
      "const b=r.getBoundingClientRect(),s=x=>Math.round((x-x0)/(x24-x0)*86400);"
      "out.push(r.getAttribute('class')+' '+s(b.left)+' '+s(b.right));}}"
      "const p=document.createElement('pre');p.id='measured';p.textContent=out.join('\\n');"
      "document.body.appendChild(p);});</script>";
  std::string page = support::ReadFile(html);
  page.replace(page.find("</body>"), 7, script + "</body>");
  const std::string copy = dir + "/measured.html";
  support::WriteFile(copy, page);
  support::Result dom = support::RunTool(
      {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--disable-background-networking", "--disable-component-update", "--disable-sync",
       "--user-data-dir=" + dir + "/chromium-profile", "--window-size=4000,1000",
       "--virtual-time-budget=5000", "--dump-dom", "file://" + copy});
  EXPECT_EQ(dom.exitStatus, 0) << dom.err;
  std::vector<std::string> out;
  const std::size_t at = dom.out.find("<pre id=\"measured\">");
  if (at == std::string::npos) return out;
  std::istringstream lines(dom.out.substr(at + 19, dom.out.find("</pre>", at) - at - 19));
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// A workplace of the day-shift group (07:00 to 15:30, break 12:00 to 12:30):
// an order position booked from 08:00 to 11:30, interrupted from 10:00 to
// 10:45, and one booked from 16:00 to 18:30, between two shifts. Chromium
// draws the interruption from 10:00 to 10:45 and the position between shifts
// from 16:00 to 18:30 (within 40 seconds: a pixel is 25 of them).
TEST(ReportTimesBrowser, ChromiumDrawsThePartsAtTheirTimes) {
  const char* path = std::getenv("PATH");
  if (support::FindProgram("chromium", path ? path : "").empty())
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  support::AdminDemoSite site({"--workplaces", "4", "--groups", "2", "--days", "9"});
  const std::string day =
      support::RunTool({"date", "-d", "last wednesday", "+%Y-%m-%d"}).out.substr(0, 10);
  const std::string ymd = day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
  const std::string next = DayAfter(ymd, 1);
  std::string messages;
  int n = 0;
  for (const auto& [time, position, code] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"08:00:00", "0010", "AB"},
                                                                      {"10:00:00", "0010", "AU"},
                                                                      {"10:45:00", "0010", "AW"},
                                                                      {"11:30:00", "0010", "AE"},
                                                                      {"16:00:00", "0020", "AB"},
                                                                      {"18:30:00", "0020", "AE"}})
    messages += std::string(n++ ? "," : "") + "('0000009001','M_A','FA9','" + position + "','" +
                day + "','" + day + " " + time + "','00','" + code + "')";
  support::Sql(site.Db(),
               "INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES ('0000009001','G2');"
               "INSERT INTO Kvn560Mel (KeyApl,ObjTyp,KeyApk,KeyApp,KeyDat,KeyUhr,KeySek,"
               "MelMsk) VALUES " +
                   messages);
  support::Result run = support::RunTool(
      {support::kBatch, "OPERATOR", "APL", "0000009001", ymd, next}, site.WorkDir(), {},
      {pelvaro::kConfigFileVariable});  // the site's own, not another test's
  ASSERT_EQ(run.exitStatus, 0);
  const std::string html = site.Root() + "/times.html";
  support::Result r =
      support::Admin({"report", site.Db(), ymd, ymd, "--workplace", "0000009001", "--html", html});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string page = support::ReadFile(html);
  ASSERT_NE(page.find("data-at-times=\"2\""), std::string::npos) << page;

  std::map<std::string, std::vector<std::pair<int, int>>> bars;
  for (const std::string& line : MeasuredBars(html, site.Root())) {
    std::istringstream words(line);
    std::string cls;
    int from = 0, to = 0;
    words >> cls >> from >> to;
    bars[cls].emplace_back(from, to);
  }
  auto near = [](const std::vector<std::pair<int, int>>& got, int from, int to) {
    for (const auto& [f, t] : got)
      if (std::abs(f - from) <= 40 && std::abs(t - to) <= 40) return true;
    return false;
  };
  ASSERT_EQ(bars["intr"].size(), 1u);
  EXPECT_TRUE(near(bars["intr"], 10 * 3600, 10 * 3600 + 45 * 60))
      << bars["intr"][0].first << " " << bars["intr"][0].second;
  ASSERT_EQ(bars["outs"].size(), 1u);
  EXPECT_TRUE(near(bars["outs"], 16 * 3600, 18 * 3600 + 30 * 60))
      << bars["outs"][0].first << " " << bars["outs"][0].second;
  // Working before and after the interruption: one path from 08:00 to 11:30.
  EXPECT_TRUE(near(bars["work"], 8 * 3600, 11 * 3600 + 30 * 60));
}

}  // namespace
}  // namespace pelvaro

namespace pelvaro {
namespace {

// The part of the page that shows one workplace: its heading and timeline.
std::string WorkplacePart(const std::string& html, const std::string& apl) {
  const std::size_t at = html.find("<div class=\"wp\" id=\"wp-" + apl + "\">");
  if (at == std::string::npos) return "";
  return html.substr(at, html.find("</div>", at) - at);
}

// Records that cannot be drawn at their times are drawn with their figures
// and say why: a record whose messages changed after it was written is out
// of date; a window whose accounting counts interrupted time while nothing is
// occupied (an occupation ended while interrupted, and a new one begun) is
// not at times; a workplace whose message buffer disagrees with its messages
// (a begin without an end, and no buffer row) is not replayed, and its
// heading says so. The others of the same workplace are drawn at times.
TEST(ReportTimesStates, RecordsNotDrawnAtTheirTimesSayWhy) {
  support::AdminDemoSite site({"--workplaces", "2", "--groups", "2", "--days", "9"});
  const std::string day =
      support::RunTool({"date", "-d", "last tuesday -7 days", "+%Y-%m-%d"}).out.substr(0, 10);
  const std::string ymd = day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
  const std::string next = DayAfter(ymd, 1);
  const std::string nextDay = next.substr(0, 4) + "-" + next.substr(4, 2) + "-" + next.substr(6, 2);
  auto messages = [](const std::string& apl, const std::string& date,
                     const std::vector<std::tuple<std::string, std::string, std::string>>& rows) {
    std::string sql;
    for (const auto& [time, position, code] : rows)
      sql += std::string(sql.empty() ? "" : ",") + "('" + apl + "','M_A','FA9','" + position +
             "','" + date + "','" + date + " " + time + "','00','" + code + "')";
    return "INSERT INTO Kvn560Mel (KeyApl,ObjTyp,KeyApk,KeyApp,KeyDat,KeyUhr,KeySek,MelMsk) "
           "VALUES " +
           sql + ";";
  };
  support::Sql(site.Db(),
               "INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES ('0000009001','G2'),"
               "('0000009002','G2');" +
                   messages("0000009001", day,
                            {{"08:00:00", "0010", "AB"},
                             {"11:00:00", "0010", "AE"},
                             {"16:00:00", "0020", "AB"},
                             {"16:30:00", "0020", "AU"},
                             {"17:00:00", "0020", "AE"},
                             {"17:30:00", "0030", "AB"},
                             {"18:00:00", "0030", "AE"}}) +
                   messages("0000009001", nextDay,
                            {{"08:00:00", "0040", "AB"}, {"09:00:00", "0040", "AE"}}) +
                   messages("0000009002", day, {{"08:00:00", "0010", "AB"}}));
  for (const char* apl : {"0000009001", "0000009002"}) {
    support::Result run = support::RunTool({support::kBatch, "OPERATOR", "APL", apl, ymd, next},
                                           site.WorkDir(), {}, {pelvaro::kConfigFileVariable});
    ASSERT_EQ(run.exitStatus, 0);
  }
  // A late booking on the next day, after the records were written.
  support::Sql(site.Db(), messages("0000009001", nextDay,
                                   {{"08:15:00", "0040", "AU"}, {"08:30:00", "0040", "AW"}}));
  const std::string html = site.Root() + "/states.html";
  support::Result r = support::Admin({"report", site.Db(), ymd, next, "--html", html});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string page = support::ReadFile(html);

  std::map<std::string, std::string> drawn;  // begin -> how
  for (const DrawnRecord& d : DrawnRecords(WorkplacePart(page, "0000009001")))
    drawn[d.kind + " " + d.begin + " " + d.end] = d.drawn;
  EXPECT_EQ(drawn, (std::map<std::string, std::string>{
                       {"shift " + ymd + "070000 " + ymd + "153000", "times"},
                       {"gap " + ymd + "153000 " + next + "070000", "not-at-times"},
                       {"shift " + next + "070000 " + next + "153000", "out-of-date"}}));
  const std::string other = WorkplacePart(page, "0000009002");
  EXPECT_NE(other.find("not replayed: its message buffer disagrees with its booking messages"),
            std::string::npos)
      << other;
  const std::vector<DrawnRecord> notReplayed = DrawnRecords(other);
  ASSERT_FALSE(notReplayed.empty());
  for (const DrawnRecord& d : notReplayed) EXPECT_EQ(d.drawn, "not-replayed") << d.begin;
  // Figures only: the window shaded, no parts; the figures on hover.
  EXPECT_NE(page.find("(out of date: its figures only)"), std::string::npos);
  EXPECT_NE(page.find("(not at times: its figures only)"), std::string::npos);
  EXPECT_NE(page.find("class=\"stale\""), std::string::npos);
  EXPECT_NE(page.find("class=\"nott\""), std::string::npos);
  EXPECT_NE(page.find("class=\"norep\""), std::string::npos);
}

}  // namespace
}  // namespace pelvaro
