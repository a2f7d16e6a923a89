// Texts at the edges that people and other programs read, on every backend:
// workplace, group and shift texts with characters of the code page beyond
// Latin-1 (€ – „ Š œ ™), a newline and a tab, read back identically from the
// CSV (parsed by Python's csv module; a guarded cell with its documented
// apostrophe, and without it under --raw), from the HTML as a browser parses
// it, and in their escaped form from show, status and log. Texts written by
// the stock sqlite3 shell reach the records and the report unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/AdminSite.h"
#include "tests/support/DbFixture.h"

namespace pelvaro {

namespace {

using support::Admin;
using support::AdminDemoSite;
using support::kBatch;
using support::ReadFile;
using support::Result;
using support::RunTool;
using support::Sql;
using support::WriteText;

// The texts, as a person types them (UTF-8). The workplace begins with a
// digit, as workplace numbers do, so that "all workplaces" takes it in.
const std::string kWp = "1\u20ac\u2013\u201e\u0160\n\t\u0153\u2122";  // 1€–„Š LF TAB œ™
const std::string kGroup = "=1+2";
const std::string kShiftFormula = "=2+5";
const std::string kShiftText = "Sc\u20ac\u2013\n\t\u0160\u0153\"x";  // Sc€– LF TAB Šœ"x
const std::string kShiftAt = "@SUM(A1)";
const std::string kModel = "-3S\u2122";
const std::string kDayType = "W\u2013";
const std::string kWp2 = "0000001002";
const std::string kGroup2 = "G\t\u201ex";

// Characters of a UTF-8 text: its width on a terminal.
std::size_t Characters(const std::string& utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Kind-12 records: three shifts of the first workplace over two days and
// one of the second.
std::string RecordsSql() {
  auto row = [](const std::string& apl, const std::string& pnr, const std::string& begin,
                const std::string& end, const std::string& emo, const std::string& ttp) {
    return "(12," + Quoted(apl) + ",' ',' '," + Quoted(pnr) + ",'" + begin + "','" + end + "'," +
           Quoted(emo) + ",'PELVAR'," + Quoted(ttp) +
           ",430.39,370.09,30.30,25.00,5.00,430.39,480,90,'2024-03-06 01:00:00')";
  };
  return "INSERT INTO Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaEdt,NzaEmo,NzaErf,"
         "NzaTtp,NzaBzA,NzaNza,NzaUza,NzaPza,NzaPzu,NzaIst,NzaSol,NzaPau,NzaDat) VALUES " +
         row(kWp, kShiftFormula, "2024-03-04 06:00:00", "2024-03-04 14:00:00", kModel, kDayType) +
         "," +
         row(kWp, kShiftText, "2024-03-04 22:00:00", "2024-03-05 06:00:00", kModel, kDayType) +
         "," + row(kWp, kShiftAt, "2024-03-05 06:00:00", "2024-03-05 14:00:00", "3S", "WT") + "," +
         row(kWp2, "Tag", "2024-03-05 07:00:00", "2024-03-05 15:30:00", "TS", "WT") +
         "; INSERT INTO Kvn531Apl (AplApl,AplApg) VALUES (" + Quoted(kWp) + "," + Quoted(kGroup) +
         "),(" + Quoted(kWp2) + "," + Quoted(kGroup2) + ")";
}

class EdgeTextsTest : public ::testing::TestWithParam<support::Backend> {
 protected:
  void SetUp() override {
    TESTDB_SKIP_UNLESS_AVAILABLE(db);
    db.Exec(RecordsSql());
  }
  Result Tool(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    if (db.pg()) {
      const support::PgServer& s = support::PgServer::Get();
      env = {"PGUSER=" + s.user, "PGPASSWORD=" + s.password};
    }
    std::vector<std::string> command = {args[0], db.odbc() ? db.net() : db.path()};
    command.insert(command.end(), args.begin() + 1, args.end());
    return Admin(command, db.dir(), env);
  }
  support::Db db{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Backends, EdgeTextsTest, support::AllBackends(),
                         support::BackendParamName());

// Python's csv module reads the file; the script compares every record's
// texts with those given after the file (workplace, group, model, shift and
// day type, five at a time) and prints "same" or what differs.
const char* const kCompareCsv =
    "import csv,sys\n"
    "rows=list(csv.DictReader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=sys.argv[2]))"
    "\n"
    "got=sorted((r['workplace'],r['group'],r['model'],r['shift'],r['day_type']) for r in rows)\n"
    "a=sys.argv[3:]\n"
    "want=sorted(tuple(a[i:i+5]) for i in range(0,len(a),5))\n"
    "print('same' if got==want else repr(got)+' != '+repr(want))\n";

TEST_P(EdgeTextsTest, CsvHoldsEveryCharacterAndGuardsWhatASpreadsheetWouldCompute) {
  const std::string file = db.dir() + "/r.csv";
  auto guarded = [](const std::string& s) {
    return s.empty() || std::string("=+-@'\t\r").find(s[0]) == std::string::npos ? s : "'" + s;
  };
  for (const bool raw : {false, true}) {
    for (const std::string sep : {",", ";", "\t"}) {
      SCOPED_TRACE((raw ? "raw, separator " : "guarded, separator ") + sep);
      std::vector<std::string> args = {"report", "20240304", "20240305", "--csv",
                                       file,     "--sep",    sep};
      if (raw) args.push_back("--raw");
      Result r = Tool(args);
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      auto g = [&](const std::string& s) { return raw ? s : guarded(s); };
      std::vector<std::string> command = {"python3", "-c", kCompareCsv, file, sep};
      for (const auto& [shift, model, dayType] :
           std::vector<std::tuple<std::string, std::string, std::string>>{
               {kShiftFormula, kModel, kDayType},
               {kShiftText, kModel, kDayType},
               {kShiftAt, "3S", "WT"}})
        command.insert(command.end(), {kWp, g(kGroup), g(model), g(shift), dayType});
      command.insert(command.end(), {kWp2, kGroup2, "TS", "Tag", "WT"});
      Result py = RunTool(command);
      ASSERT_EQ(py.exitStatus, 0) << py.err;
      EXPECT_EQ(py.out, "same\n") << ReadFile(file);
    }
  }
  // Numbers are never guarded, a negative one included.
  db.Exec("UPDATE Kvn590Nza SET NzaBzA = -1.30 WHERE NzaPnr = 'Tag'");
  Result r = Tool({"report", "20240304", "20240305", "--csv", file});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string csv = ReadFile(file);
  EXPECT_NE(csv.find(",-90,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",-0:01:30,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",'=1+2,"), std::string::npos) << csv;
}

// The page in Debian's chromium: the texts come back from the parsed page
// as they are, every workplace's link leads to its timeline, and nothing is
// reported on the console.
TEST_P(EdgeTextsTest, TheBrowserReadsTheTextsOfThePageBackUnchanged) {
  const char* path = std::getenv("PATH");
  if (support::FindProgram("chromium", path ? path : "").empty())
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
  const std::string html = db.dir() + "/r.html";
  Result r = Tool({"report", "20240304", "20240305", "--html", html});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The texts never stand raw in the file: control characters are references.
  const std::string page = ReadFile(html);
  EXPECT_EQ(page.find(kWp), std::string::npos);
  EXPECT_NE(page.find("1\u20ac\u2013\u201e\u0160&#xA;&#x9;\u0153\u2122"), std::string::npos);

  // The document as the browser parsed it, each text node's characters as
  // they are (only & < > escaped), and every link target with its element.
  const std::string script =
      "import sys,html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  def __init__(s):\n"
      "    super().__init__(convert_charrefs=True); s.texts=[]; s.ids=set(); s.hrefs=set(); "
      "s.cur=None\n"
      "  def handle_starttag(s,t,a):\n"
      "    d=dict(a)\n"
      "    if 'id' in d: s.ids.add(d['id'])\n"
      "    if 'href' in d and d['href'].startswith('#wp-'): s.hrefs.add(d['href'][1:])\n"
      "  def handle_data(s,d): s.texts.append(d)\n"
      "p=P(); p.feed(sys.stdin.read())\n"
      "text=''.join(p.texts)\n"
      "missing=[w for w in sys.argv[1:] if w not in text]\n"
      "print('links', len(p.hrefs), 'unmatched', sorted(p.hrefs-p.ids))\n"
      "print('missing', [repr(m) for m in missing])\n";
  const std::string profile = db.dir() + "/chromium-profile";
  Result dom = RunTool({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                        "--no-first-run", "--disable-background-networking",
                        "--disable-component-update", "--disable-sync", "--enable-logging=stderr",
                        "--v=0", "--user-data-dir=" + profile, "--dump-dom", "file://" + html});
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_EQ(dom.err.find("CONSOLE"), std::string::npos) << dom.err;
  const std::string domFile = db.dir() + "/dom.html";
  WriteText(domFile, dom.out);
  const std::string middot = "\u00b7";
  Result py = RunTool({"sh", "-c", "python3 -c \"$0\" \"$@\" < \"$DOM\"", script,
                       "Workplace " + kWp + " " + middot + " group " + kGroup + " " + middot,
                       "Workplace " + kWp2 + " " + middot + " group " + kGroup2 + " " + middot,
                       "shift " + kShiftText + " 2024-03-04 22:00:00 - 2024-03-05 06:00:00",
                       "shift " + kShiftFormula + " 2024-03-04", kModel + ": planned breaks",
                       "Tu 05.03. WT", "Mo 04.03. " + kDayType, kWp + " 2024-03-04: occupancy"},
                      "", {"DOM=" + domFile});
  ASSERT_EQ(py.exitStatus, 0) << py.err;
  EXPECT_EQ(py.out, "links 2 unmatched []\nmissing []\n") << dom.out;
}

// show: one line per record whatever a text holds, its control characters
// escaped, the columns aligned by characters; the workplace typed in UTF-8.
TEST_P(EdgeTextsTest, ShowPrintsTheTextsEscapedOneLineARecord) {
  Result r = Tool({"show", kWp, "20240304", "20240305"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string escapedWp = "1\u20ac\u2013\u201e\u0160\\n\\t\u0153\u2122";
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "workplace " + escapedWp + ", 2024-03-04 to 2024-03-05: 3 evaluation records");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_NE(lines[2].find("  " + kModel + "  "), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("  =2+5  "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("  Sc\u20ac\u2013\\n\\t\u0160\u0153\"x  "), std::string::npos)
      << lines[3];
  EXPECT_NE(lines[4].find("  @SUM(A1)  "), std::string::npos) << lines[4];
  // Right-aligned to the last column: every line of the table as wide.
  for (std::size_t i = 2; i < lines.size(); ++i)
    EXPECT_EQ(Characters(lines[i]), Characters(lines[1])) << lines[i];

  // A workplace that the database's texts cannot hold is refused by name.
  Result refused = Tool({"show", "\u4e2d1", "20240304", "20240305"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("Windows-1252"), std::string::npos) << refused.err;
  Result group =
      Tool({"report", "20240304", "20240305", "--group", kGroup2, "--csv", db.dir() + "/g.csv"});
  ASSERT_EQ(group.exitStatus, 0) << group.err;
  EXPECT_NE(group.out.find("group G\\t\u201ex, "), std::string::npos) << group.out;
  EXPECT_NE(group.out.find(", 1 workplaces, 1 records,"), std::string::npos) << group.out;
}

// The log listing and status: an entry's texts in UTF-8, their control
// characters escaped, each entry on one line; the stamp's user the same, and
// the texts of a failed pass that status shows from the run journal.
TEST(EdgeTextsLogTest, LogAndStatusShowTheTextsEscapedOneLineAnEntry) {
  AdminDemoSite site;
  // An entry as the program writes it: its texts in the code page.
  const std::string entry = std::string(1, '\xFE') +
                            "\r\nSystem-Date: 02.03.26\r\nSystem-Time: 06:00:01\r\nMsgArt_____: "
                            "FMSG \r\nMessage____: Fehler \x80\x96\x84 A\nB\tC\\D\r\nFunktion___: "
                            "Mel_\x8a\x9c\x99\r\nErrorCode__: -20001\r\n";
  WriteText(site.WorkDir() + "/Msg/Pelvaro.Txt", entry);
  Result log = Admin({"log", "--workdir", site.WorkDir()});
  ASSERT_EQ(log.exitStatus, 0) << log.err;
  EXPECT_NE(log.out.find("\n2026-03-02 06:00:01  -20001  Mel_\u0160\u0153\u2122: Fehler "
                         "\u20ac\u2013\u201e A\\nB\\tC\\\\D  -- "),
            std::string::npos)
      << log.out;

  Sql(site.Db(),
      "UPDATE Kvn591Nzp SET NzpAus = 'M\u00fc\tl\u20ac', NzpAdt = '2026-03-02 05:00:00' "
      "WHERE NzpAkz = 4");
  // The same texts in the journal (UTF-8, as it holds them): a failed pass.
  WriteText(site.WorkDir() + "/Msg/Pelvaro.jsonl",
            "{\"v\":1,\"rec\":\"pass\",\"run\":\"1-2\",\"at\":\"2026-03-02T05:00:01.000+00:00\","
            "\"mode\":\"X\",\"kind\":\"X\",\"workplace\":\"0000001001\",\"begin\":\"2026-03-01\","
            "\"end\":\"2026-03-02\",\"outcome\":\"failed\",\"committed\":false,\"deleted\":0,"
            "\"written\":0,\"failure\":{\"function\":\"Mel_\u0160\u0153\u2122\",\"message\":"
            "\"Fehler \u20ac\u2013\u201e A\\nB\\tC\\\\D\\u0085\",\"code\":-20001}}\n");
  Result status = Admin({"status", "--workdir", site.WorkDir()});
  EXPECT_EQ(status.exitStatus, 1) << status.err;
  EXPECT_NE(status.out.find("latest stamp: 2026-03-02 05:00:00 by M\u00fc\\tl\u20ac\n"),
            std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("  0000001001: mode X, 2026-03-02 05:00:01.000 UTC, days 2026-03-01 to "
                            "2026-03-02: -20001 Mel_\u0160\u0153\u2122: Fehler \u20ac\u2013\u201e "
                            "A\\nB\\tC\\\\D\\u0085  -- "),
            std::string::npos)
      << status.out;
}

// Master data entered with the stock sqlite3 shell, in UTF-8: the shift's
// text reaches the records as it was typed (cut by characters to the
// record's ten), and the report shows it so.
TEST(EdgeTextsShellTest, TextsOfTheStockSqliteShellReachRecordsAndReportUnchanged) {
  AdminDemoSite site;
  // A whole week, so that it holds working days whatever today's weekday.
  const std::string from = RunTool({"date", "-d", "-7 days", "+%Y%m%d"}).out.substr(0, 8);
  const std::string to = RunTool({"date", "-d", "-1 days", "+%Y%m%d"}).out.substr(0, 8);
  // Every shift of every model: one name in ten characters, one longer.
  Result shell =
      RunTool({"sqlite3", site.Db(),
               "UPDATE Kvn533Emo SET EmoTxt = CASE WHEN EmoBeg < 720 "
               "THEN 'Fr\u00fch\u2013Sch\u20ac\u2122' ELSE 'Sp\u00e4t\u2013Schicht\u20ac' END"});
  ASSERT_EQ(shell.exitStatus, 0) << shell.err;
  Result run = RunTool({kBatch, "QUORVELT", "APL", "0000000000", from, "00000000"}, site.WorkDir());
  ASSERT_EQ(run.exitStatus, 0);
  Result names =
      RunTool({"sqlite3", site.Db(),
               "SELECT DISTINCT NzaPnr FROM Kvn590Nza WHERE NzaEmo <> 'LMO00.00' ORDER BY 1"});
  ASSERT_EQ(names.exitStatus, 0) << names.err;
  EXPECT_EQ(names.out, "Fr\u00fch\u2013Sch\u20ac\u2122\nSp\u00e4t\u2013Schic\n");

  const std::string csv = site.Root() + "/r.csv";
  Result r = Admin({"report", site.Db(), from, to, "--csv", csv});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string text = ReadFile(csv);
  EXPECT_NE(text.find(",Fr\u00fch\u2013Sch\u20ac\u2122,"), std::string::npos) << text;
  EXPECT_NE(text.find(",Sp\u00e4t\u2013Schic,"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u00c3"), std::string::npos) << text;  // no UTF-8 read as the code page
}

}  // namespace

}  // namespace pelvaro
