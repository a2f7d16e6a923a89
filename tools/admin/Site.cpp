#include "tools/admin/Site.h"

#ifndef _WIN32
#include <libpq-fe.h>
#include <sqlite3.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "db/DbDb.h"
#include "db/OdbcBackend.h"
#include "db/PgBackend.h"
#include "db/SqliteBackend.h"
#include "db/Runtime.h"
#include "util/Config.h"
#include "util/DateTime.h"

namespace pelvaro::admin {

bool EnterWorkdir(const std::string& dir, std::string* error) {
  if (dir.empty() || ::chdir(dir.c_str()) == 0) return true;
  *error = "cannot change into the working directory " + dir + ": " + std::strerror(errno);
  return false;
}

std::string ConfigPath() { return pelvaro::ConfigFilePath(); }

Credentials ReadCredentials() {
  char user[52] = {}, password[52] = {}, net[52] = {};
  pelvaro::ReadDbCredentials(user, password, net);
  Credentials c{user, password, net};
  std::memset(password, 0, sizeof password);
  return c;
}

namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

#ifdef _WIN32
// The Windows build holds neither libpq nor SQLite.
constexpr const char* kOdbcOnly = "the Windows build reaches the database through ODBC only (NET8 = odbc:DSN=...)";
std::string PgMessage(const std::string&, const std::string&, const std::string&) { return kOdbcOnly; }
std::string SqliteMessage(const std::string& path) { return path + ": " + kOdbcOnly; }
#else
// libpq's own words for a connection that failed.
std::string PgMessage(const std::string& conninfo, const std::string& user,
                      const std::string& password) {
  std::vector<const char*> keys = {"dbname", "connect_timeout"};
  std::vector<const char*> values = {conninfo.c_str(), "10"};
  if (!user.empty()) {
    keys.push_back("user");
    values.push_back(user.c_str());
  }
  if (!password.empty()) {
    keys.push_back("password");
    values.push_back(password.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  std::string msg = conn ? Trimmed(PQerrorMessage(conn)) : "out of memory";
  if (conn && PQstatus(conn) == CONNECTION_OK) msg = "connected on a second try";
  PQfinish(conn);
  return msg;
}

// SQLite's own words for a file that does not open as a database.
std::string SqliteMessage(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::string("no database file ") + path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a file";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  std::string msg = rc == SQLITE_OK ? "opens read-only, but not for writing (file or folder not writable?)"
                                    : std::string(sqlite3_errmsg(db));
  sqlite3_close_v2(db);
  return path + ": " + msg;
}
#endif

}  // namespace

int ConnectAs(const Credentials& c, std::string* error) {
  db::ConnectString cs;
  if (!db::BuildConnectString(c.user.c_str(), c.password.c_str(), c.net.c_str(), &cs)) {
    *error = "status " + std::to_string(rt::kConnectStringTooLong) +
             ": login, password and database name are together longer than 100 characters";
    return rt::kConnectStringTooLong;
  }
  int status = rt::Connect(std::string_view(cs.arr, cs.len));
  std::memset(cs.arr, 0, sizeof cs.arr);
  if (status == rt::kOk) return status;
  std::string words;
  if (c.net.rfind("pg:", 0) == 0) {
    words = PgMessage(c.net.substr(3), c.user, c.password);
  } else if (c.net.rfind("odbc:", 0) == 0) {
    // The driver manager's and the driver's words, from a second try.
    std::unique_ptr<rt::Backend> again;
    if (rt::OpenOdbcBackend(c.net.substr(5), c.user, c.password, &again, &words) == rt::kOk)
      words = "connected on a second try";
  } else if (c.net.empty()) {
    words = "no database named (NET8 is empty)";
  } else {
    words = SqliteMessage(c.net);
  }
  *error = "status " + std::to_string(status) + ": " + words;
  return status;
}

bool ConnectDb(const std::string& db, std::string* error) {
  std::unique_ptr<rt::Backend> backend;
  int status;
  std::string words;
  if (db.rfind("pg:", 0) == 0) {
    Credentials file = ReadCredentials();
    status = rt::OpenPgBackend(db.substr(3), file.user, file.password, &backend);
    if (status != rt::kOk) words = PgMessage(db.substr(3), file.user, file.password);
  } else if (db.rfind("odbc:", 0) == 0) {
    Credentials file = ReadCredentials();
    status = rt::OpenOdbcBackend(db.substr(5), file.user, file.password, &backend, &words);
    std::fill(file.password.begin(), file.password.end(), '\0');
  } else {
    status = rt::OpenSqliteBackend(db, &backend);
    if (status != rt::kOk) words = SqliteMessage(db);
  }
  if (status != rt::kOk) {
    *error = "cannot open " + db + " (status " + std::to_string(status) + ": " + words + ")";
    return false;
  }
  rt::Install(std::move(backend));
  return true;
}

bool IsDay(const std::string& text) {
  return text.size() == 8 && pelvaro::IsCalendarDate(text.c_str());
}

std::string LocalDay(int n) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_mday += n;
  tm.tm_hour = 12;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

}  // namespace pelvaro::admin
