/*
 * Reads query results from SQLite and PostgreSQL into the same row texts, so tests compare either
 * backend against one expected list. Both QueryRows overloads fill a RowSet, keeping rows read
 * before an error beside its message. DbFile owns a SQLite connection and builds Query, Rows, One
 * and Exec on the SQLite overload. FileRows and FileExec open one for a single call and turn its
 * failures into test failures.
 */
#include "tests/support/Rows.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace pelvaro::support {

namespace {
// Type numbers of PostgreSQL's float4 and float8.
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
}  // namespace

// %.15g drops trailing zeros, so 2.0 prints as "2" and becomes "2.0"; a text with '.', an exponent
// or the letters of nan and inf, such as "1e+20", is kept as it is.
std::string RealText(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string t = buf;
  if (t.find_first_of(".eni") == std::string::npos) t += ".0";
  return t;
}

RowSet QueryRows(sqlite3* db, const std::string& sql, Reals reals) {
  RowSet out;
  if (db == nullptr) {
    out.error = "no database";
    return out;
  }
  sqlite3_stmt* st = nullptr;
  // Only the first statement of sql is prepared; finalizing a null statement is a no-op, so the
  // call is harmless when preparing set nothing.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out.error = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    return out;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (c) row += '|';
      if (reals == Reals::kExact && sqlite3_column_type(st, c) == SQLITE_FLOAT) {
        char buf[32];
        // std::to_chars without a precision writes the shortest text that reads back as the same
        // double.
        auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_double(st, c));
        row.append(buf, r.ptr);
        continue;
      }
      const unsigned char* t = sqlite3_column_text(st, c);
      row += t != nullptr ? reinterpret_cast<const char*>(t) : kNull;
    }
    out.rows.push_back(row);
  }
  // Rows stepped before a failing step stay in out.rows.
  if (rc != SQLITE_DONE) out.error = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return out;
}

RowSet QueryRows(PGconn* conn, const std::string& sql, Reals reals) {
  RowSet out;
  if (conn == nullptr) {
    out.error = "no connection";
    return out;
  }
  PGresult* r = PQexec(conn, sql.c_str());
  // A statement without a result set, such as an INSERT, fails here too; the status name stands in
  // when libpq gives no message, so ok() still turns false.
  if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    out.error = PQresultErrorMessage(r);
    if (out.error.empty()) out.error = PQresStatus(PQresultStatus(r));
    PQclear(r);
    return out;
  }
  for (int i = 0; i < PQntuples(r); ++i) {
    std::string row;
    for (int c = 0; c < PQnfields(r); ++c) {
      if (c) row += '|';
      if (PQgetisnull(r, i, c)) {
        row += kNull;
        continue;
      }
      const char* v = PQgetvalue(r, i, c);
      const Oid type = PQftype(r, c);
      // Reprinted by RealText, PostgreSQL's "2" becomes "2.0" as SQLite shows it; kExact keeps the
      // server's text.
      if ((type == kFloat8 || type == kFloat4) && reals == Reals::kAsSqlite)
        row += RealText(std::strtod(v, nullptr));
      else
        row += v;
    }
    out.rows.push_back(row);
  }
  PQclear(r);
  return out;
}

DbFile::DbFile(const std::string& path, Mode mode) {
  const int flags = mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY
                    : mode == Mode::kCreate ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                            : SQLITE_OPEN_READWRITE;
  // A failed open may still return a handle, which must be closed; it is null only when SQLite
  // could not allocate one.
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    error_ = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "no memory");
    sqlite3_close_v2(db_);
    db_ = nullptr;
  } else {
    sqlite3_busy_timeout(db_, 10000);
  }
}

DbFile::~DbFile() { sqlite3_close_v2(db_); }

RowSet DbFile::Query(const std::string& sql, Reals reals) {
  if (db_ == nullptr) return RowSet{{}, "not open"};
  return QueryRows(db_, sql, reals);
}

std::vector<std::string> DbFile::Rows(const std::string& sql) {
  RowSet set = Query(sql);
  if (!set.ok()) set.rows.push_back("<error> " + set.error);
  return set.rows;
}

std::string DbFile::One(const std::string& sql) {
  std::vector<std::string> rows = Rows(sql);
  // After a failure with no rows read, the first row is the "<error> ..." row.
  return rows.empty() ? "<no row>" : rows[0];
}

bool DbFile::Exec(const std::string& sql, std::string* error) {
  if (db_ == nullptr) {
    if (error) *error = error_;
    return false;
  }
  char* msg = nullptr;
  // Runs every statement of sql until one fails; msg is allocated by SQLite and freed either way.
  const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK;
  if (!ok && error) *error = msg ? msg : sqlite3_errmsg(db_);
  sqlite3_free(msg);
  return ok;
}

std::vector<std::string> FileRows(const std::string& path, const std::string& sql) {
  DbFile db(path, DbFile::Mode::kReadOnly);
  if (!db.ok()) {
    ADD_FAILURE() << db.error();
    return {};
  }
  RowSet set = db.Query(sql);
  EXPECT_TRUE(set.ok()) << set.error << "\n" << sql;
  return set.rows;
}

void FileExec(const std::string& path, const std::string& sql) {
  DbFile db(path, DbFile::Mode::kCreate);
  ASSERT_TRUE(db.ok()) << db.error();
  std::string error;
  EXPECT_TRUE(db.Exec(sql, &error)) << error << "\n" << sql;
}

}  // namespace pelvaro::support
