// pelvaro-admin report, run as its own process: the figures of a small
// hand-computed set of evaluation records on every backend, in the HTML
// summary and in the CSV as a CSV parser (Python's) reads it back; the HTML
// page of a demonstration plant opened in a real headless browser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/AdminSite.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Hooks.h"

namespace pelvaro {

namespace {

using support::Admin;
using support::AdminDemoSite;
using support::kBatch;
using support::Result;
using support::RunTool;

using support::ReadFile;

// The records, stored as the evaluation stores them: durations minutes.seconds
// (430.39 is 430 min 39 s), target and model breaks whole minutes.
//   0000001001 (G1): a morning shift, a gap, a night shift over midnight and
//   a closing record; 0000001002 (G1): one shift whose name needs quoting in
//   CSV; 0000002001 (G2): a day shift. Left out: another record kind and a
//   day after the span.
constexpr const char* kRecords =
    "INSERT INTO Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaEdt,NzaEmo,NzaErf,NzaTtp,"
    "NzaBzA,NzaNza,NzaUza,NzaPza,NzaPzu,NzaIst,NzaSol,NzaPau,NzaDat) VALUES "
    "(12,'0000001001',' ',' ','Frueh','2024-03-04 06:00:00','2024-03-04 "
    "14:00:00','3S','PELVAR','WT',"
    "430.39,370.09,30.30,25.00,5.00,430.39,480,90,'2024-03-06 01:00:00'),"
    "(12,'0000001001',' ',' ','14:0022:00','2024-03-04 14:00:00','2024-03-04 22:00:00','LMO00.00',"
    "'PELVAR','WT',12.05,12.05,0,0,0,12.05,0,0,'2024-03-06 01:00:00'),"
    "(12,'0000001001',' ',' ','Nacht','2024-03-04 22:00:00','2024-03-05 "
    "06:00:00','3S','PELVAR','WT',"
    "480.00,420.00,0,60.00,0,480.00,480,90,'2024-03-06 01:00:01'),"
    "(12,'0000001001',' ',' ','06:0023:59','2024-03-05 06:00:00','2024-03-05 23:59:59','LMO00.00',"
    "'','',0.59,0.59,0,0,0,0.59,0,0,'2024-03-06 01:00:01'),"
    "(12,'0000001002',' ',' ','Sp\"t;a','2024-03-05 06:00:00','2024-03-05 14:00:00','3S','PELVAR',"
    "'WT',240.30,200.00,40.30,0,0,240.30,480,90,'2024-03-06 01:00:02'),"
    "(12,'0000002001',' ',' ','Tag','2024-03-04 07:00:00','2024-03-04 15:30:00','TS','PELVAR','WT',"
    "100.00,70.00,20.00,10.00,0,100.00,510,30,'2024-03-06 01:00:03'),"
    "(11,'0000001001',' ',' ','Frueh','2024-03-04 06:00:00','2024-03-04 "
    "14:00:00','3S','PELVAR','WT',"
    "1,1,0,0,0,1,480,90,'2024-03-06 01:00:00'),"
    "(12,'0000001001',' ',' ','Frueh','2024-03-06 06:00:00','2024-03-06 "
    "14:00:00','3S','PELVAR','WT',"
    "1,1,0,0,0,1,480,90,'2024-03-06 01:00:00')";

// Figures in seconds, computed by hand from the records above.
struct Expected {
  std::int64_t target, occupied, working, interrupted, inbreaks, breaksWorking, breaksInterrupted,
      notOccupied, outside;
  const char* occupancy;
  const char* interruption;
  const char* breaks;
};
const std::map<std::string, Expected> kExpected = {
    // 25839 + 28800 occupied of 2 x 480 min; breaks 1500 + 300 + 3600; not
    // occupied 28800 - 25839.
    {"0000001001",
     {57600, 54639, 47409, 1830, 5400, 5100, 300, 2961, 784, "94.9%", "3.3%", "9.9%"}},
    {"0000001002", {28800, 14430, 12000, 2430, 0, 0, 0, 14370, 0, "50.1%", "16.8%", "0.0%"}},
    {"0000002001", {30600, 6000, 4200, 1200, 600, 600, 0, 24600, 0, "19.6%", "20.0%", "10.0%"}},
    {"all", {117000, 75069, 63609, 5460, 6000, 5700, 300, 41931, 784, "64.2%", "7.3%", "8.0%"}},
};

}  // namespace

// The check of a CSV against its page (argv 1 and 2): each column that ends
// in _s sums to the page's total row cell of its name without _s (data-s),
// the cell shows that sum cut to h:mm, and its h:mm:ss column, where there
// is one, sums to the same; prints name=sum for each.
extern const char* const kColumnsAddUp =
    "import csv,re,sys\n"
    "rows=list(csv.DictReader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
    "page=open(sys.argv[2],encoding='utf-8').read()\n"
    "m=re.search(r'<tr class=\"total\">.*?</tr>',page) or re.search(r'<tr "
    "class=\"wp-row\">.*?</tr>',page)\n"
    "cells={k:(int(v),t) for k,v,t in re.findall(r'data-k=\"(\\w+)\" "
    "data-s=\"(-?\\d+)\">([^<]*)<',m.group(0))}\n"
    "def hms(t):\n"
    "  n=t.startswith('-'); h,mi,x=t.lstrip('-').split(':'); v=int(h)*3600+int(mi)*60+int(x)\n"
    "  return -v if n else v\n"
    "out=[]\n"
    "for c in rows[0].keys():\n"
    "  if not c.endswith('_s'): continue\n"
    "  name=c[:-2]; total=sum(int(r[c]) for r in rows)\n"
    "  assert name in cells,(name,cells)\n"
    "  assert cells[name][0]==total,(name,cells[name],total)\n"
    "  a=abs(total); shown=('-' if total<=-60 else '')+'%d:%02d'%(a//3600,a//60%60)\n"
    "  assert cells[name][1]==shown,(name,cells[name],shown)\n"
    "  if name in rows[0]: assert sum(hms(r[name]) for r in rows)==total,name\n"
    "  out.append('%s=%d'%(name,total))\n"
    "assert len(out)>=9\n"
    "print(' '.join(sorted(out)))\n";

namespace {

class ReportTest : public ::testing::TestWithParam<support::Backend> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(db);
    db.Exec(kRecords);
    db.Exec(
        "INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES ('0000001001','G1'),('0000001002','G1'),"
        "('0000002001','G2')");
  }
  // pelvaro-admin report on the database; on PostgreSQL (also through ODBC)
  // with the server's login from libpq's environment.
  Result Report(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    if (db.pg()) {
      const support::PgServer& s = support::PgServer::Get();
      env = {"PGUSER=" + s.user, "PGPASSWORD=" + s.password};
    }
    std::vector<std::string> command = {"report", db.odbc() ? db.net() : db.path()};
    command.insert(command.end(), args.begin(), args.end());
    return Admin(command, db.dir(), env);
  }
  support::Db db{GetParam()};
};

// The summary cells of a row: data-k="name" data-s="seconds".
std::map<std::string, std::int64_t> Cells(const std::string& html, const std::string& rowStart) {
  std::map<std::string, std::int64_t> out;
  const std::size_t at = html.find(rowStart);
  if (at == std::string::npos) return out;
  const std::size_t end = html.find("</tr>", at);
  for (std::size_t p = html.find("data-k=\"", at); p < end; p = html.find("data-k=\"", p + 1)) {
    const std::size_t k = p + 8;
    const std::string key = html.substr(k, html.find('"', k) - k);
    const std::size_t s = html.find("data-s=\"", p) + 8;
    out[key] = std::stoll(html.substr(s, html.find('"', s) - s));
  }
  return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_P(ReportTest, HtmlSummaryHoldsTheHandComputedFigures) {
  const std::string file = db.dir() + "/r.html";
  Result r = Report({"20240304", "20240305", "--html", file});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("3 workplaces, 6 records"), std::string::npos) << r.out;
  const std::string html = ReadFile(file);
  for (const auto& [apl, e] : kExpected) {
    SCOPED_TRACE(apl);
    const std::string rowStart = apl == "all" ? "<tr class=\"total\"><td>all</td>"
                                              : "<tr class=\"wp-row\"><td><a href=\"#wp-" + apl;
    const auto cells = Cells(html, rowStart);
    EXPECT_EQ(cells,
              (std::map<std::string, std::int64_t>{{"target", e.target},
                                                   {"occupied", e.occupied},
                                                   {"working", e.working},
                                                   {"interrupted", e.interrupted},
                                                   {"in_breaks", e.inbreaks},
                                                   {"breaks_working", e.breaksWorking},
                                                   {"breaks_interrupted", e.breaksInterrupted},
                                                   {"not_occupied", e.notOccupied},
                                                   {"outside_shifts", e.outside}}));
    const std::size_t at = html.find(rowStart);
    ASSERT_NE(at, std::string::npos);
    const std::string row = html.substr(at, html.find("</tr>", at) - at);
    for (const char* share : {e.occupancy, e.interruption, e.breaks})
      EXPECT_NE(row.find(std::string(">") + share + "<"), std::string::npos)
          << share << " in " << row;
  }
  // Every record is one drawn record; the shift's own breaks are its time in
  // breaks, the model's 1:30 only the day's planned total.
  EXPECT_EQ(Count(html, "<g class=\"rec "), 6u);
  EXPECT_NE(html.find("shift Frueh 2024-03-04 06:00:00 - 2024-03-04 14:00:00: occupied 7:10, "
                      "working 6:10, interrupted 0:30, in breaks 0:30, target 8:00"),
            std::string::npos);
  EXPECT_NE(html.find("3S: planned breaks of all its shifts that day 1:30"), std::string::npos);
  // Self-contained: no script, nothing fetched.
  for (const char* word : {"<script", "src=", "http:", "https:", "@import", "url("})
    EXPECT_EQ(html.find(word), std::string::npos) << word;

  // A group, and one workplace.
  Result g = Report({"20240304", "20240305", "--group", "G1", "--html", file});
  ASSERT_EQ(g.exitStatus, 0) << g.err;
  const std::string group = ReadFile(file);
  EXPECT_EQ(Count(group, "<g class=\"rec "), 5u);
  EXPECT_EQ(Cells(group, "<tr class=\"total\"><td>all</td>")["occupied"], 54639 + 14430);
  Result w = Report({"20240304", "20240305", "--workplace", "0000002001", "--html", file});
  ASSERT_EQ(w.exitStatus, 0) << w.err;
  const std::string one = ReadFile(file);
  EXPECT_EQ(Count(one, "<g class=\"rec "), 1u);
  EXPECT_EQ(one.find("Pareto"), std::string::npos);  // a ranking needs more than one
}

// Python's csv module reads the file back: the header, the quoted field, and
// the seconds of every row summing to the records' totals, with no filter: a
// gap's or closing record's time counts only outside shifts.
TEST_P(ReportTest, CsvReadBackByACsvParserSumsToTheRecordsTotals) {
  for (const std::string sep : {",", ";"}) {
    SCOPED_TRACE(sep);
    const std::string file = db.dir() + "/r.csv";
    std::vector<std::string> args = {"20240304", "20240305", "--csv", file};
    if (sep == ";") args.insert(args.end(), {"--sep", ";"});
    Result r = Report(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string csv = ReadFile(file);
    EXPECT_EQ(csv.find("\r\n"), csv.find('\n') - 1);  // CR LF line ends
    const std::string script =
        "import csv,sys\n"
        "rows=list(csv.DictReader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=sys.argv["
        "2]))\n"
        "assert {r['kind'] for r in rows}=={'shift','gap','closing'}\n"
        "def s(k,rs=rows): return sum(int(r[k]) for r in rs)\n"
        "def hms(t):\n"
        "  h,m,x=t.split(':'); return int(h)*3600+int(m)*60+int(x)\n"
        "assert all(hms(r['occupied'])==int(r['occupied_s']) for r in rows)\n"
        "print(len(rows),s('target_s'),s('occupied_s'),s('working_s'),"
        "s('interrupted_s'),s('in_breaks_s'),s('outside_shifts_s'),"
        "s('breaks_working_s')+s('breaks_interrupted_s')==s('in_breaks_s'),"
        "[r['shift'] for r in rows if r['workplace']=='0000001002'][0])\n";
    Result py = RunTool({"python3", "-c", script, file, sep});
    ASSERT_EQ(py.exitStatus, 0) << py.err << csv;
    const Expected& e = kExpected.at("all");
    EXPECT_EQ(py.out, "6 " + std::to_string(e.target) + " " + std::to_string(e.occupied) + " " +
                          std::to_string(e.working) + " " + std::to_string(e.interrupted) + " " +
                          std::to_string(e.inbreaks) + " " + std::to_string(e.outside) +
                          " True Sp\"t;a\n");
  }
}

// Every duration column of the CSV, read back by Python's csv module, sums
// over all rows to the page's total of the same name, which the page carries
// in seconds (data-s) and shows cut to minutes; the h:mm:ss columns too.
TEST_P(ReportTest, EveryCsvDurationColumnSumsToThePagesTotalOfThatName) {
  const std::string html = db.dir() + "/r.html", csv = db.dir() + "/r.csv";
  ASSERT_EQ(Report({"20240304", "20240305", "--html", html}).exitStatus, 0);
  ASSERT_EQ(Report({"20240304", "20240305", "--csv", csv}).exitStatus, 0);
  Result py = RunTool({"python3", "-c", kColumnsAddUp, csv, html});
  ASSERT_EQ(py.exitStatus, 0) << py.err;
  EXPECT_EQ(py.out,
            "breaks_interrupted=300 breaks_working=5700 in_breaks=6000 interrupted=5460 "
            "not_occupied=41931 occupied=75069 outside_shifts=784 target=117000 working=63609\n");
}

TEST_P(ReportTest, WrongSpansAndMissingWorkplacesFailAndWriteNothing) {
  const std::string file = db.dir() + "/none.html";
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"20240305", "20240304", "--html", file}, 1},
      {{"20240230", "20240304", "--html", file}, 1},
      {{"20240304", "20240305", "--workplace", "0000009999", "--html", file}, 1},
      {{"20240304", "20240305"}, 2},
      {{"20240304", "20240305", "--html", file, "--csv", file}, 2},
      {{"20240304", "20240305", "--group", "G1", "--workplace", "0000001001", "--html", file}, 2},
      {{"20240304", "20240305", "--html", file, "--sep", ";"}, 2},
  };
  for (const auto& [args, status] : cases) {
    Result r = Report(args);
    EXPECT_EQ(r.exitStatus, status) << args.size() << r.err;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // Not a part of the report, nor the records put aside, stays behind.
  for (const auto& e : std::filesystem::directory_iterator(db.dir()))
    EXPECT_EQ(e.path().filename().string().find("none.html"), std::string::npos) << e.path();
}

// A typo in the span (TO in the year 2999) costs nothing: the days shown are
// cut to those that hold records, and the head says so; so is a stray record
// far from the others, with the days between left out. A span whose every
// day holds records is shown whole, as asked for.
TEST_P(ReportTest, ASpanFarTooLongIsCutToTheDaysThatHoldRecords) {
  const std::string file = db.dir() + "/r.html";
  Result r = Report({"20240101", "29991231", "--html", file});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("2024-01-01 to 2999-12-31 (cut to the days that hold records: 2024-03-04 "
                       "to 2024-03-06, 3 days), 3 workplaces, 7 records"),
            std::string::npos)
      << r.out;
  const std::string html = ReadFile(file);
  EXPECT_NE(html.find("2024-01-01 to 2999-12-31 &middot; <span class=\"cut\">cut to the days that "
                      "hold records: 2024-03-04 to 2024-03-06, 3 days</span>"),
            std::string::npos);
  EXPECT_LT(html.size(), 100000u);
  // The heat map: three day columns; each of the three timelines a row for
  // each of the three days (a label each, besides the heat map's three).
  EXPECT_EQ(Count(html, "y=\"21\" text-anchor=\"middle\">"), 3u);
  EXPECT_EQ(Count(html, "<text class=\"lbl\" x=\"2\" y="), 3u + 3u * 3u);
  EXPECT_EQ(Count(html, "<g class=\"rec "), 7u);

  // A stray record near the end of the span, and one four days after the
  // others: the stretch of four days between is shown, the long one not.
  db.Exec(
      "INSERT INTO Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaEdt,NzaEmo,NzaErf,"
      "NzaTtp,NzaBzA,NzaSol,NzaDat) VALUES "
      "(12,'0000002001',' ',' ','Tag','2999-12-30 07:00:00','2999-12-30 15:30:00','TS','PELVAR',"
      "'WT',1,510,'2024-03-06 01:00:03'),"
      "(12,'0000002001',' ',' ','Tag','2024-03-11 07:00:00','2024-03-11 15:30:00','TS','PELVAR',"
      "'WT',1,510,'2024-03-06 01:00:03')");
  Result stray = Report({"20240101", "29991231", "--html", file});
  ASSERT_EQ(stray.exitStatus, 0) << stray.err;
  EXPECT_NE(stray.out.find("(cut to the days that hold records: 2024-03-04 to 2999-12-30, 9 days, "
                           "without 356404 days between them that hold none)"),
            std::string::npos)
      << stray.out;
  const std::string strayHtml = ReadFile(file);
  EXPECT_EQ(Count(strayHtml, "y=\"21\" text-anchor=\"middle\">"), 9u);
  EXPECT_EQ(Count(strayHtml, "<g class=\"rec "), 9u);
  EXPECT_LT(strayHtml.size(), 150000u);

  Result whole = Report({"20240304", "20240306", "--html", file});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  EXPECT_NE(whole.out.find("2024-03-04 to 2024-03-06 (3 days), 3 workplaces, 7 records"),
            std::string::npos)
      << whole.out;
  EXPECT_NE(ReadFile(file).find("2024-03-04 to 2024-03-06 (3 days)"), std::string::npos);
  Result none = Report({"20250101", "29981231", "--html", file});
  ASSERT_EQ(none.exitStatus, 0) << none.err;
  EXPECT_NE(ReadFile(file).find("no day of it holds records"), std::string::npos);
  EXPECT_EQ(Count(ReadFile(file), "<g class=\"rec "), 0u);
  // Nothing but the report is left in its folder.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(db.dir()))
    if (e.path().filename().string().rfind("r.html", 0) == 0) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"r.html"});
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportTest, support::AllBackends(), support::BackendParamName());

// The page of a demonstration plant in Debian's chromium: it parses without a
// console message, every record is one drawn record group, a missing day is
// marked in the heat map and the timeline, a failed pass is listed in the
// head, and a screenshot is left in the build folder (report-screenshot.png).
TEST(ReportBrowserTest, ChromiumDrawsOneBarPerRecordWithoutConsoleErrors) {
  const char* path = std::getenv("PATH");
  if (support::FindProgram("chromium", path ? path : "").empty())
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  AdminDemoSite site({"--workplaces", "6", "--groups", "2", "--days", "9"});
  const std::string from = RunTool({"date", "-d", "-8 days", "+%Y%m%d"}).out.substr(0, 8);
  const std::string today = RunTool({"date", "+%Y%m%d"}).out.substr(0, 8);
  Result run = RunTool({kBatch, "QUORVELT", "APL", "0000000000", from, "00000000"}, site.WorkDir());
  ASSERT_EQ(run.exitStatus, 0);
  // A working day of the span whose records of one workplace are gone: it is
  // missing; a pass of another workplace fails, and is listed in the head.
  std::string missing;
  for (int back = 7; back >= 1 && missing.empty(); --back) {
    const std::string day =
        RunTool({"date", "-d", "-" + std::to_string(back) + " days", "+%Y-%m-%d %u"}).out;
    if (day.size() >= 12 && day[11] <= '5') missing = day.substr(0, 10);
  }
  ASSERT_FALSE(missing.empty());
  ASSERT_EQ(RunTool({"sqlite3", site.Db(),
                     "DELETE FROM Kvn590Nza WHERE NzaApl='0000001001' AND NzaDtm >= '" + missing +
                         "' AND NzaDtm < date('" + missing + "', '+1 day')"})
                .exitStatus,
            0);
  ASSERT_EQ(RunTool({kBatch, "OPERATOR", "APL", "0000001002", from, "00000000"}, site.WorkDir(),
                    {support::FaultOp("Nza_PKeyIns", -1031)})
                .exitStatus,
            0);
  const std::string html = site.Root() + "/report.html";
  Result r = Admin({"report", site.Db(), from, today, "--html", html, "--workdir", site.WorkDir()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  Result count =
      RunTool({"sqlite3", site.Db(),
               "SELECT count(*) FROM Kvn590Nza WHERE NzaSa=12 AND NzaDtm >= '" + from.substr(0, 4) +
                   "-" + from.substr(4, 2) + "-" + from.substr(6, 2) + "'"});
  ASSERT_EQ(count.exitStatus, 0) << count.err;
  const long records = std::stol(count.out);
  ASSERT_GT(records, 50);

  // A browser that does not end within the time limit is killed.
  const std::string profile = site.Root() + "/chromium-profile";
  const std::vector<std::string> chromium = {"chromium",
                                             "--headless",
                                             "--no-sandbox",
                                             "--disable-gpu",
                                             "--disable-quic",
                                             "--no-first-run",
                                             "--disable-background-networking",
                                             "--disable-component-update",
                                             "--disable-sync",
                                             "--enable-logging=stderr",
                                             "--v=0",
                                             "--user-data-dir=" + profile};
  auto browse = [&](std::vector<std::string> options) {
    std::vector<std::string> argv = chromium;
    argv.insert(argv.end(), options.begin(), options.end());
    return RunTool(argv);
  };
  Result dom = browse({"--dump-dom", "file://" + html});
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_EQ(static_cast<long>(Count(dom.out, "<g class=\"rec ")), records);
  EXPECT_EQ(Count(dom.err, "CONSOLE"), 0u) << dom.err;
  // The missing day in the heat map and in its workplace's timeline, counted
  // in the head; the failed pass listed there.
  const std::string day = missing.substr(0, 4) + missing.substr(5, 2) + missing.substr(8, 2);
  EXPECT_EQ(Count(dom.out, "<g class=\"missing-day\" data-day=\"" + day + "\">"), 2u);
  EXPECT_EQ(Count(dom.out, "class=\"missing-day\""), 2u);
  EXPECT_NE(dom.out.find("data-missing-days=\"1\""), std::string::npos);
  EXPECT_EQ(Count(dom.out, "<li class=\"failed-pass\">workplace 0000001002, "), 1u);

  const std::string shot = PELVARO_BIN_DIR "/report-screenshot.png";
  std::filesystem::remove(shot);
  Result png = browse(
      {"--hide-scrollbars", "--window-size=1400,1800", "--screenshot=" + shot, "file://" + html});
  ASSERT_EQ(png.exitStatus, 0) << png.err;
  EXPECT_EQ(Count(png.err, "CONSOLE"), 0u) << png.err;
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_GT(std::filesystem::file_size(shot), 20000u);
  EXPECT_EQ(ReadFile(shot).substr(1, 3), "PNG");
}

}  // namespace

}  // namespace pelvaro
