// Rows of a query as texts, the same way on SQLite and on PostgreSQL: the
// columns of a row joined by '|', NULL as kNull (never confused with an empty
// text), numbers with a fraction as SQLite shows them (15 digits) or, exact,
// in the shortest form that reads back as the same double.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace pelvaro::support {

inline constexpr const char* kNull = "<null>";

// Rows, lines or arguments: a list of texts.
using Texts = std::vector<std::string>;

enum class Reals { kAsSqlite, kExact };

struct RowSet {
  std::vector<std::string> rows;  // those read before a failure too
  std::string error;              // empty when the statement succeeded
  bool ok() const { return error.empty(); }
};

RowSet QueryRows(sqlite3* db, const std::string& sql, Reals reals = Reals::kAsSqlite);
RowSet QueryRows(PGconn* conn, const std::string& sql, Reals reals = Reals::kAsSqlite);

// A number as SQLite shows a REAL: 15 digits, and ".0" when it is whole.
std::string RealText(double d);

// A connection to a SQLite database file, closed with the object; it waits
// for other writers up to 10 seconds.
class DbFile {
 public:
  enum class Mode { kReadOnly, kReadWrite, kCreate };
  explicit DbFile(const std::string& path, Mode mode = Mode::kReadWrite);
  ~DbFile();
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;
  bool ok() const { return db_ != nullptr; }
  const std::string& error() const { return error_; }

  RowSet Query(const std::string& sql, Reals reals = Reals::kAsSqlite);
  // The rows; a failing statement adds a last row "<error> ..." instead of
  // failing the test (usable from any thread).
  std::vector<std::string> Rows(const std::string& sql);
  // The first row, "<no row>" without one.
  std::string One(const std::string& sql);
  bool Exec(const std::string& sql, std::string* error = nullptr);

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// The rows of a query on a database file opened for reading; a file that
// does not open or a failing statement fails the test.
std::vector<std::string> FileRows(const std::string& path, const std::string& sql);
// Runs SQL on a database file (created when missing); a failure fails the test.
void FileExec(const std::string& path, const std::string& sql);

}  // namespace pelvaro::support
