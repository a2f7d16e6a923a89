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
  for (std::string_view part : {std::string_view(user), std::string_view("/"),
                                std::string_view(password), std::string_view("@"),
                                std::string_view(net)}) {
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
  if (!fits) return rt::kConnectStringTooLong;
  int status = rt::Connect(std::string_view(cs.arr, cs.len));
  std::memset(cs.arr, 0, sizeof cs.arr);
  return status;
}

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A libpq URI: the password after "user:" in the authority, and a password
// parameter of the query.
std::string UriWithoutPassword(std::string_view uri) {
  std::string out;
  const std::size_t scheme = uri.find("://");
  const std::size_t authority = scheme + 3;
  std::size_t end = uri.find_first_of("/?", authority);
  if (end == std::string_view::npos) end = uri.size();
  const std::size_t at = uri.substr(authority, end - authority).rfind('@');
  out = std::string(uri.substr(0, authority));
  if (at != std::string_view::npos) {
    const std::string_view userinfo = uri.substr(authority, at);
    out += std::string(userinfo.substr(0, userinfo.find(':')));
    out += std::string(uri.substr(authority + at, end - authority - at));
  } else {
    out += std::string(uri.substr(authority, end - authority));
  }
  std::string_view rest = uri.substr(end);
  const std::size_t query = rest.find('?');
  out += std::string(rest.substr(0, query));
  if (query == std::string_view::npos) return out;
  std::string params;
  std::string_view q = rest.substr(query + 1);
  while (!q.empty()) {
    const std::size_t amp = q.find('&');
    const std::string_view param = q.substr(0, amp);
    if (Lower(param.substr(0, param.find('='))) != "password")
      params += (params.empty() ? "" : "&") + std::string(param);
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  if (!params.empty()) out += "?" + params;
  return out;
}

// A libpq keyword/value list: every pair but password, values quoted as
// written.
std::string ConninfoWithoutPassword(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && Space(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t start = i;
    while (i < s.size() && s[i] != '=' && !Space(s[i])) ++i;
    const std::string key = Lower(s.substr(start, i - start));
    while (i < s.size() && Space(s[i])) ++i;
    if (i < s.size() && s[i] == '=') {
      ++i;
      while (i < s.size() && Space(s[i])) ++i;
      if (i < s.size() && s[i] == '\'') {
        for (++i; i < s.size() && s[i] != '\''; ++i)
          if (s[i] == '\\' && i + 1 < s.size()) ++i;
        if (i < s.size()) ++i;
      } else {
        while (i < s.size() && !Space(s[i])) {
          if (s[i] == '\\' && i + 1 < s.size()) ++i;
          ++i;
        }
      }
    }
    if (key == "password") continue;
    if (!out.empty()) out += ' ';
    out += std::string(s.substr(start, i - start));
  }
  return out;
}

// An ODBC connection string: every attribute but PWD and Password.
std::string OdbcWithoutPassword(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    std::size_t eq = s.find('=', i);
    std::size_t end;
    if (eq != std::string_view::npos && eq + 1 < s.size() && s[eq + 1] == '{') {
      // A braced value may hold ';' ("}}" is a brace within it).
      end = eq + 2;
      while (end < s.size()) {
        if (s[end] == '}' && end + 1 < s.size() && s[end + 1] == '}') {
          end += 2;
        } else if (s[end] == '}') {
          ++end;
          break;
        } else {
          ++end;
        }
      }
      end = s.find(';', end);
    } else {
      end = s.find(';', i);
    }
    if (end == std::string_view::npos) end = s.size();
    std::string_view attribute = s.substr(start, end - start);
    std::string key = Lower(attribute.substr(0, attribute.find('=')));
    while (!key.empty() && Space(key.front())) key.erase(key.begin());
    while (!key.empty() && Space(key.back())) key.pop_back();
    if (key != "pwd" && key != "password" && !attribute.empty())
      out += (out.empty() ? "" : ";") + std::string(attribute);
    i = end + 1;
  }
  return out;
}

}  // namespace

std::string NetWithoutCredentials(std::string_view net) {
  if (net.rfind("pg:", 0) == 0) {
    const std::string_view conninfo = net.substr(3);
    if (conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0)
      return "pg:" + UriWithoutPassword(conninfo);
    return "pg:" + ConninfoWithoutPassword(conninfo);
  }
  if (net.rfind("odbc:", 0) == 0) return "odbc:" + OdbcWithoutPassword(net.substr(5));
  return std::string(net);
}

void dbDisconnect() { rt::Commit(); }

}  // namespace pelvaro::db
