/*
 * Gives the admin commands a shared way into a site: entering the working directory, reading the
 * login values from the configuration file, connecting the runtime, and forming local yyyymmdd
 * days. ConnectAs connects with given credentials as the batch program does, and ConnectDb opens a
 * backend from a database spec. Both put the status and the backend's text into the caller's error
 * string. Local copies of the password are zeroed once they have been passed on.
 */
#include "tools/admin/Site.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "db/DbDb.h"
#include "db/rt/Door.h"
#include "db/rt/Runtime.h"
#include "util/Config.h"
#include "util/DateTime.h"

namespace pelvaro::admin {

bool EnterWorkdir(const std::string& dir, std::string* error) {
  // An empty dir means staying in the current directory, which counts as success; errno is read
  // only after chdir has failed.
  if (dir.empty() || ::chdir(dir.c_str()) == 0) return true;
  *error = "cannot change into the working directory " + dir + ": " + std::strerror(errno);
  return false;
}

std::string ConfigPath() { return pelvaro::ConfigFilePath(); }

Credentials ReadCredentials() {
  // Zero-initialised, so each buffer starts as an empty, terminated string.
  char user[52] = {}, password[52] = {}, net[52] = {};
  pelvaro::ReadDbCredentials(user, password, net);
  Credentials c{user, password, net};
  std::memset(password, 0, sizeof password);
  return c;
}

int ConnectAs(const Credentials& c, std::string* error) {
  db::ConnectString cs;
  if (!db::BuildConnectString(c.user.c_str(), c.password.c_str(), c.net.c_str(), &cs)) {
    *error = "status " + std::to_string(rt::kConnectStringTooLong) +
             ": login, password and database name are together longer than 100 characters";
    return rt::kConnectStringTooLong;
  }
  std::string words;
  const int status = rt::Connect(std::string_view(cs.arr, cs.len), &words);
  // The connect string holds the password, so it is zeroed right after the connect, whether or not
  // the connect succeeded.
  std::memset(cs.arr, 0, sizeof cs.arr);
  if (status != rt::kOk) *error = "status " + std::to_string(status) + ": " + words;
  return status;
}

bool ConnectDb(const std::string& db, std::string* error) {
  // A database server takes the login of the configuration file.
  Credentials file;
  // For a SQLite file the login stays empty, and OpenBackend gets an empty user and password.
  if (rt::KindOf(db) != rt::NetKind::kSqliteFile) file = ReadCredentials();
  std::unique_ptr<rt::Backend> backend;
  std::string words;
  const int status = rt::OpenBackend(db, file.user, file.password, &backend, &words);
  std::fill(file.password.begin(), file.password.end(), '\0');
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
  // mktime normalises the shifted day of month, so month and year ends roll over: for example, the
  // 30th of January plus 3 gives the 2nd of February. Setting noon keeps a daylight-saving shift
  // from moving the date.
  tm.tm_mday += n;
  tm.tm_hour = 12;
  std::mktime(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

}  // namespace pelvaro::admin
