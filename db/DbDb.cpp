/*
 * Builds a "user/password@net" connect string from the configured credentials, connects once and
 * ends the run with a commit. BuildConnectString fills a fixed 100-character buffer or leaves it
 * empty, and dbConnect clears the password and the string once they are used.
 */
#include "db/DbDb.h"

#include <cstring>
#include <string_view>

#include "db/rt/Runtime.h"
#include "util/Config.h"

namespace pelvaro::db {

bool BuildConnectString(const char* user, const char* password, const char* net,
                        ConnectString* out) {
  *out = ConnectString();
  std::size_t len = 0;
  for (std::string_view part :
       {std::string_view(user), std::string_view("/"), std::string_view(password),
        std::string_view("@"), std::string_view(net)}) {
    // Checked before each copy so arr never overflows; one part too many resets out to empty
    // rather than leaving part of a string.
    if (len + part.size() > sizeof out->arr) {
      *out = ConnectString();
      return false;
    }
    std::memcpy(out->arr + len, part.data(), part.size());
    len += part.size();
  }
  out->len = static_cast<std::uint16_t>(len);
  return true;
}

int dbConnect() {
  char user[52] = {}, password[52] = {}, net[52] = {};
  pelvaro::ReadDbCredentials(user, password, net);
  ConnectString cs;
  bool fits = BuildConnectString(user, password, net, &cs);
  std::memset(password, 0, sizeof password);
  // The password is already cleared here, so this early return leaves no copy of it behind.
  if (!fits) return rt::kConnectStringTooLong;
  int status = rt::Connect(std::string_view(cs.arr, cs.len));
  std::memset(cs.arr, 0, sizeof cs.arr);
  return status;
}

void dbDisconnect() { rt::Commit(); }

}  // namespace pelvaro::db
