/*
 * Picks the database backend from the prefix of a net service name, splits a user/password@net
 * connect string, and renders a net service name with its password removed. One scheme table
 * holds, for each kind, its prefix, its open and table-creation functions and its
 * password-stripping function. SchemeOf picks the first entry whose prefix starts the name, and
 * every public function here dispatches through it with that prefix cut off. The three stripping
 * parsers follow the libpq URI, libpq keyword/value and ODBC attribute syntaxes.
 */
#include "db/rt/Door.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "db/rt/odbc/OdbcBackend.h"
#include "db/rt/pg/PgBackend.h"
#include "db/rt/sqlite/SqliteBackend.h"

namespace pelvaro::rt {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A libpq URI: the password after "user:" in the authority, and a password
// parameter of the query.
std::string UriWithoutPassword(std::string_view uri) {
  std::string out;
  const std::size_t scheme = uri.find("://");
  const std::size_t authority = scheme + 3;
  std::size_t end = uri.find_first_of("/?", authority);
  if (end == std::string_view::npos) end = uri.size();
  // rfind, so an '@' inside the password stays in the part that is dropped.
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
  // For "host=h password='a b' dbname=d" this gives "host=h dbname=d"; a quoted value is scanned
  // to its closing quote, so its space does not split the pair.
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
    // i already stands past the value, so skipping here drops key, '=' and value together.
    if (key == "password") continue;
    if (!out.empty()) out += ' ';
    out += std::string(s.substr(start, i - start));
  }
  return out;
}

// An ODBC connection string: every attribute but PWD and Password.
std::string OdbcWithoutPassword(std::string_view s) {
  // For "DSN=x;PWD={a;b};UID=u" this gives "DSN=x;UID=u"; kept attributes are rejoined with single
  // ';', and empty ones, as from ";;", vanish.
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
      // After the closing brace the attribute still runs to the next ';'.
      end = s.find(';', end);
    } else {
      end = s.find(';', i);
    }
    if (end == std::string_view::npos) end = s.size();
    std::string_view attribute = s.substr(start, end - start);
    // Keys are compared lowercased and trimmed, so " Pwd =x" is dropped too.
    std::string key = Lower(attribute.substr(0, attribute.find('=')));
    while (!key.empty() && Space(key.front())) key.erase(key.begin());
    while (!key.empty() && Space(key.back())) key.pop_back();
    if (key != "pwd" && key != "password" && !attribute.empty())
      out += (out.empty() ? "" : ";") + std::string(attribute);
    i = end + 1;
  }
  return out;
}

// Each kind of database: the prefix of its net service name, how it opens,
// how its tables are created, and how it is shown without a password.
struct Scheme {
  std::string_view prefix;
  NetKind kind;
  int (*open)(const std::string& target, const std::string& user, const std::string& password,
              std::unique_ptr<Backend>* out, std::string* words);
  TablesCreated (*create)(const std::string& target, const std::string& user,
                          const std::string& password, std::string* text);
  std::string (*shown)(std::string_view target);
};

std::string PgWithoutPassword(std::string_view conninfo) {
  if (conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0)
    return UriWithoutPassword(conninfo);
  return ConninfoWithoutPassword(conninfo);
}

// The SQLite file, last: the kind of every net service name without a prefix.
constexpr Scheme kSchemes[] = {
    {"pg:", NetKind::kPostgres, OpenPgBackend, CreatePgTables, PgWithoutPassword},
    {"odbc:", NetKind::kOdbc, OpenOdbcBackend, CreateOdbcTables, OdbcWithoutPassword},
    {"", NetKind::kSqliteFile,
     [](const std::string& path, const std::string&, const std::string&,
        std::unique_ptr<Backend>* out,
        std::string* words) { return OpenSqliteBackend(path, out, words); },
     [](const std::string& path, const std::string&, const std::string&, std::string* text) {
       return CreateSqliteDatabase(path, text) ? TablesCreated::kCreated : TablesCreated::kFailed;
     },
     [](std::string_view path) { return std::string(path); }},
};

// The SQLite entry's empty prefix matches any name, so entry order decides: "pg:x" meets the pg:
// entry first, while a plain file path falls through to the SQLite entry.
const Scheme& SchemeOf(std::string_view net) {
  for (const Scheme& s : kSchemes)
    if (net.rfind(s.prefix, 0) == 0) return s;
  return kSchemes[std::size(kSchemes) - 1];
}

}  // namespace

NetKind KindOf(std::string_view net) { return SchemeOf(net).kind; }

std::string_view NetTarget(std::string_view net) { return net.substr(SchemeOf(net).prefix.size()); }

int OpenBackend(std::string_view net, const std::string& user, const std::string& password,
                std::unique_ptr<Backend>* out, std::string* words) {
  const Scheme& s = SchemeOf(net);
  std::string said;
  const int status = s.open(std::string(net.substr(s.prefix.size())), user, password, out, &said);
  // The opener's words are passed on only on failure, and an empty name gets its own message
  // instead.
  if (status != kOk && words) *words = net.empty() ? "no database named (NET8 is empty)" : said;
  return status;
}

int OpenConnectString(std::string_view connectString, std::unique_ptr<Backend>* out,
                      std::string* words) {
  auto refuse = [&] {
    if (words) *words = "the connect string is not LOGIN/PASS@NET8 within 100 characters";
    return kConnectStringTooLong;
  };
  // The limit covers the whole string, password included.
  if (connectString.size() > 100) return refuse();
  // user "/" password "@" net service name; the name is what follows the last '@'.
  auto slash = connectString.find('/');
  auto at = connectString.rfind('@');
  // A libpq or ODBC connection string may hold an '@' of its own (a URI).
  for (const Scheme& s : kSchemes) {
    if (s.prefix.empty()) continue;
    const std::string kind = "@" + std::string(s.prefix);
    if (auto pos = connectString.find(kind, slash);
        slash != std::string_view::npos && pos != std::string_view::npos)
      at = std::min(at, pos);
  }
  // A missing slash or '@', or an '@' before the slash, is refused with the same status as an
  // overlong string.
  if (slash == std::string_view::npos || at == std::string_view::npos || at < slash)
    return refuse();
  std::string user(connectString.substr(0, slash));
  std::string password(connectString.substr(slash + 1, at - slash - 1));
  const int status = OpenBackend(connectString.substr(at + 1), user, password, out, words);
  // The local copy of the password is overwritten once OpenBackend has returned.
  std::fill(password.begin(), password.end(), '\0');
  return status;
}

TablesCreated CreateTables(std::string_view net, const std::string& user,
                           const std::string& password, std::string* text) {
  const Scheme& s = SchemeOf(net);
  return s.create(std::string(net.substr(s.prefix.size())), user, password, text);
}

// The prefix is shown as written and only the target is stripped; a SQLite path stays unchanged.
std::string NetWithoutCredentials(std::string_view net) {
  const Scheme& s = SchemeOf(net);
  return std::string(s.prefix) + s.shown(net.substr(s.prefix.size()));
}

}  // namespace pelvaro::rt
