// The SQLite backend's own functions against SQLite itself: pelvaro_to_char,
// the translation of TO_CHAR, gives exactly what strftime() gives for every
// value a column can hold, on a real connection.
#include <sqlite3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/rt/sqlite/SqliteBackend.h"

namespace pelvaro {

namespace {

// A private in-memory database with the backend's functions.
class Connection {
 public:
  Connection() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    rt::RegisterSqliteFunctions(db_);
  }
  ~Connection() { sqlite3_close_v2(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return db_; }

  // The first column of every row of a statement, NULL as "<null>"; a
  // failing statement gives "<error> message".
  std::vector<std::string> Rows(const std::string& sql) const {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out.push_back(std::string("<error> ") + sqlite3_errmsg(db_));
      return out;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
    }
    if (rc != SQLITE_DONE) out.push_back(std::string("<error> ") + sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    return out;
  }
  std::string One(const std::string& sql) const {
    const std::vector<std::string> rows = Rows(sql);
    return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
  }

 private:
  sqlite3* db_ = nullptr;
};

struct Format {
  const char* oracle;
  const char* strftime;
};
constexpr Format kFormats[] = {
    {"yyyymmdd", "%Y%m%d"}, {"HH24MISS", "%H%M%S"}, {"yyyymmddHH24MISS", "%Y%m%d%H%M%S"}};

// Both conversions of the SQL value `v`, each as quote() shows it (type and value).
std::string Both(const Connection& c, const std::string& v, const Format& f) {
  return c.One(std::string("SELECT quote(pelvaro_to_char(") + v + ",'" + f.oracle +
               "'))||' / '||quote(strftime('" + f.strftime + "'," + v + "))");
}

TEST(PelvaroToChar, GivesWhatStrftimeGivesForEveryKindOfValue) {
  Connection c;
  // SQL expressions of the values a date or time column can hold.
  const char* values[] = {
      // The stored forms, valid.
      "'2024-06-10 13:45:07'",
      "'2024-06-10'",
      "'13:45:07'",
      "'2024-02-29 23:59:59'",
      "'2000-02-29'",
      "'1970-01-01 00:00:00'",
      "'0001-01-01 00:00:00'",
      "'9999-12-31 23:59:59'",
      "'1582-10-10 12:00:00'",
      "'00:00:00'",
      "'23:59:59'",
      // Days that do not exist: strftime moves them on or refuses them.
      "'2024-02-30'",
      "'2023-02-29 10:00:00'",
      "'1900-02-29'",
      "'2024-04-31 06:00:00'",
      "'2024-06-31'",
      "'2024-06-32'",
      "'2024-06-00'",
      "'2024-00-10'",
      "'2024-13-01'",
      "'0000-01-01'",
      "'0000-02-29 00:00:00'",
      // Times out of their range.
      "'2024-06-10 24:00:00'",
      "'2024-06-10 23:60:00'",
      "'2024-06-10 23:59:60'",
      "'24:00:00'",
      "'25:00:00'",
      "'12:60:00'",
      // Other forms strftime reads, and forms it refuses.
      "'2024-06-10T13:45:07'",
      "'2024-06-10 13:45'",
      "'2024-06-10 13:45:07.123'",
      "'2024-06-10 13:45:07Z'",
      "'2024-06-10 13:45:07+02:00'",
      "'2024-06-10 13:45:07 '",
      "' 2024-06-10'",
      "'2024-06-10 '",
      "'13:45'",
      "'13:45:07.5'",
      "'2024-6-10'",
      "'20240610'",
      "'12345678'",
      "'1234567890'",
      "'2024/06/10'",
      "'2024-06-10x13:45:07'",
      "'+2024-06-10'",
      "'-2024-06-10'",
      "'abc'",
      "''",
      "'2024-06-10 13:45:07' || char(0)",
      "'2024-06-1' || char(228)",
      "'１３:45:07'",
      // Numbers: Julian day numbers, as numbers and as texts.
      "2460000",
      "2460000.5",
      "'2460000.5'",
      "'2460000'",
      "0",
      "-1",
      "1e300",
      "5373484.5",
      "5373484.49",
      // No value at all, and a blob.
      "NULL",
      "x'323032342d30362d3130'",
      "x''",
  };
  for (const char* v : values) {
    for (const Format& f : kFormats) {
      const std::string both = Both(c, v, f);
      const std::size_t mid = both.find(" / ");
      ASSERT_NE(mid, std::string::npos) << v << " " << f.oracle << ": " << both;
      EXPECT_EQ(both.substr(0, mid), both.substr(mid + 3)) << v << " " << f.oracle;
    }
  }
  // The fast conversion is the one taken for the stored forms.
  EXPECT_EQ(c.One("SELECT pelvaro_to_char('2024-06-10 13:45:07','yyyymmddHH24MISS')"),
            "20240610134507");
  EXPECT_EQ(c.One("SELECT pelvaro_to_char('13:45:07','yyyymmdd')"), "20000101");
}

TEST(PelvaroToChar, AgreesWithStrftimeOverWholeRangesOfDaysAndTimes) {
  Connection c;
  // Each sweep counts the values where the two differ in type or value.
  auto mismatches = [&](const std::string& values, const Format& f) {
    return c.One("WITH RECURSIVE " + values + " SELECT count(*) FROM v WHERE pelvaro_to_char(x,'" +
                 f.oracle + "') IS NOT strftime('" + f.strftime +
                 "',x) OR typeof(pelvaro_to_char(x,'" + f.oracle + "')) <> typeof(strftime('" +
                 f.strftime + "',x))");
  };
  const std::string sweeps[] = {
      // Every day from 1899-12-01 to 2101-01-31, bare and with a time of day
      // that moves through the day.
      "n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<73800), "
      "v(x) AS (SELECT date('1899-12-01','+'||i||' days') FROM n UNION ALL "
      "SELECT datetime('1899-12-01','+'||i||' days','+'||(i*7919%86400)||' seconds') FROM n)",
      // Every second of a day, bare.
      "n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<86399), "
      "v(x) AS (SELECT time(i,'unixepoch') FROM n)",
      // Every day text with a month from 00 to 13 and a day from 00 to 32,
      // through the leap years and the centuries, with and without a time.
      "r(y) AS (SELECT 1896 UNION ALL SELECT y+1 FROM r WHERE y<1904), "
      "y(y) AS (SELECT y FROM r UNION ALL SELECT column1 FROM "
      "(VALUES (1996),(2000),(2023),(2024),(2100),(2400),(0),(1),(4))), "
      "m(m) AS (SELECT 0 UNION ALL SELECT m+1 FROM m WHERE m<13), "
      "d(d) AS (SELECT 0 UNION ALL SELECT d+1 FROM d WHERE d<32), "
      "v(x) AS (SELECT printf('%04d-%02d-%02d',y,m,d) FROM y,m,d UNION ALL "
      "SELECT printf('%04d-%02d-%02d 23:59:59',y,m,d) FROM y,m,d)",
      // The first of January and the 29th of February of every year.
      "y(y) AS (SELECT 0 UNION ALL SELECT y+1 FROM y WHERE y<9999), "
      "v(x) AS (SELECT printf('%04d-01-01 00:00:00',y) FROM y UNION ALL "
      "SELECT printf('%04d-02-29',y) FROM y)",
      // Times with every hour, minute and second from 00 to 99.
      "t(t) AS (SELECT 0 UNION ALL SELECT t+1 FROM t WHERE t<99), "
      "v(x) AS (SELECT printf('%02d:%02d:%02d',a.t,b.t%61,b.t) FROM t a, t b UNION ALL "
      "SELECT printf('2024-06-10 %02d:%02d:%02d',b.t,a.t,a.t%62) FROM t a, t b)",
  };
  for (const std::string& values : sweeps)
    for (const Format& f : kFormats)
      EXPECT_EQ(mismatches(values, f), "0") << f.oracle << "\n" << values;
}

TEST(PelvaroToChar, WorksWithinAStatementOverMixedRowsAndRefusesAnUnknownFormat) {
  Connection c;
  // Rows whose conversions take both ways, sorted and compared by them, as
  // the message cursors do.
  ASSERT_EQ(c.One("CREATE TABLE t (k INTEGER, d TEXT)"), "<0 rows>");
  ASSERT_EQ(c.One("INSERT INTO t VALUES (1,'2024-06-10 13:45:07'),(2,'2024-02-30'),(3,NULL),"
                  "(4,'2024-06-10'),(5,'13:45:07'),(6,'2024-06-10T01:00:00'),(7,2460000.5),"
                  "(8,'garbage'),(9,'2024-03-01 00:00:00')"),
            "<0 rows>");
  const std::vector<std::string> ours = c.Rows(
      "SELECT k||':'||ifnull(pelvaro_to_char(d,'yyyymmddHH24MISS'),'-') FROM t "
      "WHERE pelvaro_to_char(d,'yyyymmdd')>='2000' ORDER BY pelvaro_to_char(d,'yyyymmdd'),"
      "pelvaro_to_char(d,'HH24MISS') DESC,k");
  const std::vector<std::string> theirs = c.Rows(
      "SELECT k||':'||ifnull(strftime('%Y%m%d%H%M%S',d),'-') FROM t "
      "WHERE strftime('%Y%m%d',d)>='2000' ORDER BY strftime('%Y%m%d',d),"
      "strftime('%H%M%S',d) DESC,k");
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(ours.size(), 7u);

  EXPECT_EQ(c.One("SELECT pelvaro_to_char('2024-06-10','dd.mm.yyyy')"),
            "<error> pelvaro_to_char: unknown format");
  EXPECT_EQ(c.One("SELECT pelvaro_to_char('2024-06-10',NULL)"),
            "<error> pelvaro_to_char: unknown format");
}

TEST(SqliteSetup, MemoryStatisticsAreOff) {
  // Turned off before the library initialized; with them off the library
  // counts no memory at all.
  EXPECT_TRUE(rt::SqliteMemoryStatisticsOff());
  Connection c;
  EXPECT_EQ(c.One("SELECT count(*) FROM (SELECT randomblob(1000) FROM (WITH RECURSIVE n(i) AS "
                  "(SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<999) SELECT i FROM n))"),
            "1000");
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

}  // namespace

}  // namespace pelvaro
