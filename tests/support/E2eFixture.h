// The batch program run as its own process, in a scratch folder laid out as
// on a site: ROOT/files/korvane.ini with enciphered credentials, the working
// directory four levels below ROOT with its Msg folder, and the database
// filled through the Plant builder: on SQLite the file ROOT/test.db, on
// PostgreSQL a database of its own on the test server, named through a libpq
// service file (ROOT/pg_service.conf) because a configuration value holds at
// most 40 characters; through ODBC the same database, named by a data source
// of the site's DSN file (ROOT/odbc.ini). The clock of the process is stopped by its test hook
// (for the program and its embedded database) and the time zone fixed, stdin
// is /dev/null, and the console output is captured.
//
// The server's clock is not the process's: on PostgreSQL sysdate is the real
// time. The parameter rows are therefore laid out around the database's today
// (DbDay), and a stamp's time is checked to lie within the run (StampTime).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/PlantFixture.h"
#include "tests/support/Process.h"
#include "tests/support/Site.h"

namespace pelvaro::support {

// The frozen clock of a run ('YYYY-MM-DD HH:MM:SS'), and the same moment in
// the forms the program and the log show.
inline constexpr const char* kClock = "2004-03-20 10:00:00";
inline constexpr const char* kToday = "20040320";
inline constexpr const char* kLogDate = "20.03.04";
inline constexpr const char* kLogTime = "10:00:00";
inline constexpr const char* kDbNow = "2004-03-20 10:00:00";
// How ParameterRows shows, on PostgreSQL, a time that lies within the last run.
inline constexpr const char* kDuringTheRun = "<during the run>";

using RunResult = ProcessResult;

struct RunOptions {
  std::string clock = kClock;
  std::vector<std::string> env;  // further "NAME=value" entries
  // PostgreSQL: ask the server for the time around the run, to know a stamp
  // of the run by its time; off when the server may be gone at the end.
  bool stampWindow = true;
};

// One FMSG entry of the message log, byte for byte.
inline std::string LogEntryText(const std::string& date, const std::string& time,
                                const std::string& message, const std::string& funktion,
                                const std::string& code) {
  return std::string(1, '\xFE') + "\r\nSystem-Date: " + date + "\r\nSystem-Time: " + time +
         "\r\nMsgArt_____: FMSG \r\nMessage____: " + message + "\r\nFunktion___: " + funktion +
         "\r\nErrorCode__: " + code + "\r\n";
}

// An entry written at the frozen clock of a run.
inline std::string Entry(const std::string& message, const std::string& funktion, int code) {
  return LogEntryText(kLogDate, kLogTime, message, funktion, std::to_string(code));
}

// "-N" and the line end, N a number without leading zeros: the code line of
// an entry whose status is negative.
inline bool NegativeCodeLine(const std::string& t) {
  return t.size() >= 4 && t[0] == '-' && t[1] >= '1' && t[1] <= '9' &&
         t.compare(t.size() - 2, 2, "\r\n") == 0 &&
         t.find_first_not_of("0123456789", 1) == t.size() - 2;
}

class E2eSite : public Plant {
 public:
  // The service of the site's PostgreSQL database, and one whose database
  // the server does not have.
  static constexpr const char* kService = "pelvaro_e2e";
  static constexpr const char* kMissingService = "pelvaro_e2e_missing";

  // Without a reachable server a PostgreSQL site is not available (see
  // TESTDB_SKIP_UNLESS_AVAILABLE) and gets no configuration file.
  explicit E2eSite(Backend backend = Backend::kSqlite) : Plant(backend), layout_(dir()) {
    layout_.Create();
    if (!available()) return;
    if (pg()) {
      WriteServiceFile();
      if (odbc()) WriteDsnFile();
      today_ = TodayText();
    } else {
      today_ = kToday;
    }
    Configure(ConfigPath(), Net());
  }

  const SiteLayout& layout() const { return layout_; }
  std::string WorkDir() const { return layout_.WorkDir(); }
  std::string ConfigPath() const { return layout_.ConfigPath(); }
  std::string LogPath() const { return layout_.LogPath(); }
  std::string ServiceFile() const { return dir() + "/pg_service.conf"; }
  std::string DsnFile() const { return dir() + "/odbc.ini"; }

  // The net service name of the configuration file: the database file
  // relative to the working directory, or the service of the database.
  std::string Net() const {
    if (odbc()) return std::string("odbc:DSN=") + kService;
    return pg() ? std::string("pg:service=") + kService : SiteLayout::FromWorkDir("test.db");
  }
  // The same database from any working directory.
  std::string AbsoluteNet() const { return pg() ? Net() : path(); }
  // A database that is not there.
  std::string MissingNet() const {
    if (odbc()) return std::string("odbc:DSN=") + kMissingService;
    return pg() ? std::string("pg:service=") + kMissingService
                : SiteLayout::FromWorkDir("missing.db");
  }

  // A configuration file naming `net`, with the login of the backend: the
  // test server's on PostgreSQL.
  void Configure(const std::string& path, const std::string& net) const {
    if (!pg()) return WriteConfig(path, net);
    const PgServer& s = PgServer::Get();
    WriteConfig(path, net, s.user, s.password);
  }

  // The database's today plus `days`, as 'YYYY-MM-DD': on SQLite the frozen
  // day of the runs (the program's sysdate), on PostgreSQL the server's day.
  std::string DbDay(int days) const {
    using namespace std::chrono;
    if (today_.size() != 8) return "<no day>";
    const year_month_day ymd{
        sys_days{year{std::stoi(today_.substr(0, 4))} / std::stoi(today_.substr(4, 2)) /
                 std::stoi(today_.substr(6, 2))} +
        std::chrono::days{days}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return buf;
  }

  // The time a stamp of the last run holds, as ParameterRows shows it: the
  // frozen clock on SQLite; on PostgreSQL the server's time, shown as
  // kDuringTheRun when it lies between the start and the end of the run.
  std::string StampTime() const { return pg() ? kDuringTheRun : kDbNow; }

  // Runs the program with the arguments (the program itself not included) in
  // the working directory.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    BatchOptions batch;
    batch.clock = options.clock;
    batch.env = DbEnv();
    if (pg() && options.stampWindow) runFrom_ = NowText();
    batch.env.insert(batch.env.end(), options.env.begin(), options.env.end());
    RunResult r = RunBatch(WorkDir(), args, batch);
    if (!r.started) return r;
    if (r.hung) ADD_FAILURE() << "the run did not end and was killed";
    if (!r.error.empty()) ADD_FAILURE() << r.error;
    if (r.hung || !r.error.empty()) return r;
    if (pg() && options.stampWindow) runTo_ = NowText();
    return r;
  }

  // What a program needs in its environment to reach the site's database:
  // on PostgreSQL the service file (and through ODBC the driver and DSN
  // files) and the server's time zone as this process's sessions see it.
  std::vector<std::string> DbEnv() const {
    std::vector<std::string> env;
    if (!pg()) return env;
    env.push_back("PGSERVICEFILE=" + ServiceFile());
    if (odbc()) {
      env.push_back("ODBCSYSINI=" + OdbcDriver::Get().sysini);
      env.push_back("ODBCINI=" + DsnFile());
    }
    if (const char* tz = std::getenv("PGTZ")) env.push_back(std::string("PGTZ=") + tz);
    return env;
  }

  // pelvaro-admin (with the test hooks) in the working directory, with the
  // environment of a run (the time zone UTC, a fixed PATH, the database's
  // entries) and `env`.
  RunResult Admin(const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}) const {
    Command c;
    c.workDir = WorkDir();
    c.env = {"TZ=UTC", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
    const std::vector<std::string> db = DbEnv();
    c.env.insert(c.env.end(), db.begin(), db.end());
    c.env.insert(c.env.end(), env.begin(), env.end());
    c.argv.push_back(kAdminProgram);
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    return RunProcess(c);
  }

  // The run journal of the working directory; empty when none was written.
  std::string Journal() const { return ReadFile(WorkDir() + "/Msg/Pelvaro.jsonl"); }

  // The message log of the working directory; empty when none was written.
  std::string Log() const { return layout_.Log(); }

  // ---- rows of the scenario

  // A recalculation marker at yyyymmddHHMMSS.
  void Marker(const std::string& apl, const std::string& ts, const std::string& apk = "A1",
              const std::string& kng = "LZM") {
    Exec(
        "INSERT INTO Kvn563Mrk (MrkKng,MrkApl,MrkApk,MrkApp,MrkPnr,MrkBnr,MrkMdt,MrkObj,MrkEsb) "
        "VALUES ('" +
        kng + "','" + apl + "','" + apk + "','10','P1',1,'" + IsoTs(ts) + "','M_A','E1')");
  }
  // The markers left, each as "workplace yyyymmddHHMMSS kind", in order.
  std::vector<std::string> Markers() {
    return Rows("SELECT MrkApl||' '||" + Ts14("MrkMdt") +
                "||' '||MrkKng FROM Kvn563Mrk "
                "ORDER BY MrkApl, MrkMdt, MrkKng");
  }

  // A parameter row; the counters get distinct values so that a field written
  // back from the wrong place shows.
  void ParameterRow(int akz, const std::string& gvn, const std::string& gbi,
                    const std::string& aus = "ALT") {
    Exec(
        "INSERT INTO Kvn591Nzp (NzpAkz,NzpGvn,NzpGbi,NzpAak,NzpAwt,NzpKjh,NzpKmn,NzpKwo,NzpKtg,"
        "NzpAan,NzpVfh,NzpNfh,NzpMrk,NzpAdt,NzpAus) VALUES (" +
        std::to_string(akz) + ",'" + gvn + "','" + gbi +
        "',1,2,3,4,5,6,7,11,12,9,'2004-01-02 03:04:05','" + aus + "')");
  }
  // Every parameter row, all columns, in key order. SQLite shows the texts
  // as written; PostgreSQL shows days without a time as 'YYYY-MM-DD', and a
  // stamp time within the last run as kDuringTheRun.
  std::vector<std::string> ParameterRows() {
    if (!pg())
      return Rows(
          "SELECT NzpAkz,NzpGvn,NzpGbi,NzpAak,NzpAwt,NzpKjh,NzpKmn,NzpKwo,NzpKtg,NzpAan,"
          "NzpVfh,NzpNfh,NzpMrk,NzpAdt,NzpAus FROM Kvn591Nzp ORDER BY NzpAkz, NzpGvn");
    auto day = [](const std::string& c) {
      return "CASE WHEN " + c + "=date_trunc('day'," + c + ") THEN to_char(" + c +
             ",'YYYY-MM-DD') ELSE to_char(" + c + ",'YYYY-MM-DD HH24:MI:SS') END";
    };
    std::string stamp = "to_char(NzpAdt,'YYYY-MM-DD HH24:MI:SS')";
    if (!runFrom_.empty() && !runTo_.empty())
      stamp = "CASE WHEN NzpAdt BETWEEN '" + runFrom_ + "' AND '" + runTo_ + "' THEN '" +
              kDuringTheRun + "' ELSE " + stamp + " END";
    return Rows("SELECT NzpAkz," + day("NzpGvn") + "," + day("NzpGbi") +
                ",NzpAak,NzpAwt,NzpKjh,NzpKmn,NzpKwo,NzpKtg,NzpAan,NzpVfh,NzpNfh,NzpMrk," + stamp +
                ",NzpAus FROM Kvn591Nzp ORDER BY NzpAkz, NzpGvn");
  }

  // An evaluation record of kind 12 left by an earlier run.
  void OldRecord(const std::string& apl, const std::string& ts) {
    Exec("INSERT INTO Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaBzA) VALUES (12,'" +
         apl + "',' ',' ','OLD','" + IsoTs(ts) + "',99)");
  }

  // The days a workplace's records cover: "first..last n" by their begin
  // days, n the number of records; "" without records.
  std::string Covered(const std::string& apl) {
    auto rows = Results(apl);
    if (rows.empty()) return "";
    return rows.front().dtm.substr(0, 8) + ".." + rows.back().dtm.substr(0, 8) + " " +
           std::to_string(rows.size());
  }

  // The tables of the database; on PostgreSQL as schema.table.
  std::vector<std::string> Tables() {
    if (pg())
      return Rows(
          "SELECT schemaname||'.'||tablename FROM pg_tables WHERE schemaname NOT IN "
          "('pg_catalog','information_schema') ORDER BY 1");
    return Rows("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY name");
  }
  // The columns of a table that Tables names, in their order.
  std::vector<std::string> Columns(const std::string& table) {
    if (pg())
      return Rows(
          "SELECT column_name FROM information_schema.columns WHERE "
          "table_schema||'.'||table_name='" +
          table + "' ORDER BY ordinal_position");
    return Rows("SELECT name FROM pragma_table_info('" + table + "')");
  }
  // The number of indexes of the database (keys included).
  std::string Indexes() {
    return One(pg() ? "SELECT count(*) FROM pg_indexes WHERE schemaname NOT IN "
                      "('pg_catalog','information_schema')"
                    : "SELECT count(*) FROM sqlite_schema WHERE type='index'");
  }

 private:
  // The service file: the site's database, and the same server without it.
  void WriteServiceFile() const {
    const std::string conninfo = path().substr(3);
    WriteFile(ServiceFile(),
              PgService(kService, conninfo) + PgService(kMissingService, conninfo, "_missing"));
  }

  // The DSN file: the site's database, and the same server without it.
  void WriteDsnFile() const {
    std::string text;
    for (const std::string name : {kService, kMissingService}) {
      text += "[" + name + "]\n";
      for (const std::string& a : OdbcAttributes())
        text +=
            (a.rfind("Database=", 0) == 0 && name == kMissingService ? a + "_missing" : a) + "\n";
    }
    WriteFile(DsnFile(), text);
  }

  SiteLayout layout_;
  std::string today_;            // the database's today, yyyymmdd
  std::string runFrom_, runTo_;  // PostgreSQL: the server's time around the last run
};

}  // namespace pelvaro::support
