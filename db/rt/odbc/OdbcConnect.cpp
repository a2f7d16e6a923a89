// Connecting through the ODBC driver manager: the texts that cross it, its
// diagnostics, the status of a failed connect, and the tables created through it.
#include "db/rt/odbc/OdbcApi.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "db/rt/Charset.h"
#include "db/rt/Schema.h"
#include "db/rt/SqlState.h"
#include "db/rt/odbc/OdbcBackend.h"

namespace pelvaro::rt {

// A failed connect (OdbcConnectStatus):
//   "ORA-nnnnn" in the words (an Oracle driver)      -nnnnn
//   28000, 28P01 (login refused)                     -1017
//   IM002 (no such data source, no default driver),
//   IM003 and a driver library that does not load    -12154  connect identifier not resolved
//   3D000                                            -12514  no such database
//   HYT00, HYT01 (login timeout)                     -12170
//   08001, 08004, 08S01: by the words of the driver (PostgreSQL's driver
//   reports every refusal as 08001 and names the cause):
//     password or role refused                       -1017
//     database does not exist                        -12514
//     too many clients                               -18
//     starting up, shutting down                     -1033
//     timeout                                        -12170
//     else (no server there)                         -12541
//   anything else                                    as for a statement
//   a database neither Oracle nor PostgreSQL         -20100
int OdbcConnectStatus(const char* sqlstate, std::string_view message) {
  const std::string_view state = sqlstate ? sqlstate : "";
  // An Oracle driver names the ORA number of the refusal.
  for (std::size_t at = message.find("ORA-"); at != std::string_view::npos;
       at = message.find("ORA-", at + 4)) {
    int n = 0;
    const char* b = message.data() + at + 4;
    const char* e = message.data() + message.size();
    if (auto r = std::from_chars(b, e, n); r.ec == std::errc() && r.ptr > b && n > 0) return -n;
  }
  auto has = [&](std::string_view words) { return message.find(words) != std::string_view::npos; };
  if (state == "28000" || state == "28P01") return kLoginRefused;
  if (state == "IM002" || state == "IM003" || has("Can't open lib")) return kConnectStringTooLong;
  if (state == "3D000") return kNoSuchService;
  if (state == "HYT00" || state == "HYT01") return kConnectTimeout;
  if (state == "08001" || state == "08004" || state == "08S01" || state.empty()) {
    if (has("password") || has("authentication failed") || has("role \"")) return kLoginRefused;
    if (has("database \"") && has("does not exist")) return kNoSuchService;
    if (has("too many clients") || has("too many connections")) return kMaxSessions;
    if (has("starting up") || has("shutting down")) return kStartingUp;
    if (has("timeout expired") || has("timed out")) return kConnectTimeout;
    return kNoListener;
  }
  return SqlStateStatus(sqlstate);
}

namespace odbc {

constexpr SQLULEN kLoginTimeoutSeconds = 30;

// Texts crossing the driver manager: statements, connection strings, the
// database's name and the diagnostics. On Windows they cross in UTF-16, through
// the wide (...W) functions, converted here from and to the program's
// Windows-1252: the ANSI functions would convert through the machine's ANSI
// code page, which need not be Windows-1252. Elsewhere the ANSI functions
// take the program's bytes as they are.
#ifdef _WIN32
std::wstring Wide(std::string_view cp1252) {
  std::u16string units;
  AppendUtf16(cp1252, &units);
  return std::wstring(units.begin(), units.end());
}

// UTF-16 as UTF-8, for the driver's words (a lone surrogate becomes '?').
std::string Utf8Of(const SQLWCHAR* units, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = '?';
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

template <typename Text>
void Wipe(Text& text) {
  std::fill(text.begin(), text.end(), 0);
}

SQLRETURN ExecDirectText(SQLHSTMT h, std::string_view sql) {
  std::wstring text = Wide(sql);
  return SQLExecDirectW(h, reinterpret_cast<SQLWCHAR*>(text.data()),
                        static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN PrepareText(SQLHSTMT h, std::string_view sql) {
  std::wstring text = Wide(sql);
  return SQLPrepareW(h, reinterpret_cast<SQLWCHAR*>(text.data()),
                     static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN ConnectText(SQLHDBC dbc, std::string_view dsn, std::string_view user,
                      std::string_view password) {
  std::wstring name = Wide(dsn), uid = Wide(user), pwd = Wide(password);
  const SQLRETURN r = SQLConnectW(dbc, reinterpret_cast<SQLWCHAR*>(name.data()),
                                  static_cast<SQLSMALLINT>(name.size()),
                                  uid.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(uid.data()),
                                  static_cast<SQLSMALLINT>(uid.size()),
                                  pwd.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(pwd.data()),
                                  static_cast<SQLSMALLINT>(pwd.size()));
  Wipe(pwd);
  return r;
}

SQLRETURN DriverConnectText(SQLHDBC dbc, std::string_view conn) {
  std::wstring text = Wide(conn);
  const SQLRETURN r = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  Wipe(text);
  return r;
}

// The diagnostic record `i` of a handle: SQLSTATE, native number and words.
SQLRETURN DiagRecord(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT i, char (&state)[6],
                     SQLINTEGER* native, std::string* words) {
  SQLWCHAR wideState[6] = {};
  SQLWCHAR msg[1024];
  SQLSMALLINT len = 0;
  const SQLRETURN r = SQLGetDiagRecW(type, h, i, wideState, native, msg, 1024, &len);
  if (!Succeeded(r)) return r;
  for (int k = 0; k < 5; ++k)
    state[k] = static_cast<char>(wideState[k] < 0x80 ? wideState[k] : '?');
  state[5] = '\0';
  if (words)
    words->assign(Utf8Of(
        msg, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)), 1023)));
  return r;
}

std::string DbmsNameOf(SQLHDBC dbc) {
  SQLWCHAR name[128] = {};
  SQLSMALLINT len = 0;
  if (!Succeeded(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name - sizeof name[0], &len)))
    return std::string();
  return Utf8Of(name,
                std::min<std::size_t>(
                    static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)) / sizeof name[0], 127));
}
#else
SQLRETURN ExecDirectText(SQLHSTMT h, std::string_view sql) {
  std::string text(sql);
  return SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN PrepareText(SQLHSTMT h, std::string_view sql) {
  std::string text(sql);
  return SQLPrepare(h, reinterpret_cast<SQLCHAR*>(text.data()),
                    static_cast<SQLINTEGER>(text.size()));
}

SQLRETURN ConnectText(SQLHDBC dbc, std::string_view dsn, std::string_view user,
                      std::string_view password) {
  std::string name(dsn), uid(user), pwd(password);
  const SQLRETURN r = SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(name.data()),
                                 static_cast<SQLSMALLINT>(name.size()),
                                 uid.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(uid.data()),
                                 static_cast<SQLSMALLINT>(uid.size()),
                                 pwd.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(pwd.data()),
                                 static_cast<SQLSMALLINT>(pwd.size()));
  std::fill(pwd.begin(), pwd.end(), '\0');
  return r;
}

SQLRETURN DriverConnectText(SQLHDBC dbc, std::string_view conn) {
  std::string full(conn);
  const SQLRETURN r = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(full.data()),
                                       static_cast<SQLSMALLINT>(full.size()), nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT);
  std::fill(full.begin(), full.end(), '\0');
  return r;
}

SQLRETURN DiagRecord(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT i, char (&state)[6],
                     SQLINTEGER* native, std::string* words) {
  SQLCHAR narrowState[6] = {};
  SQLCHAR msg[1024];
  SQLSMALLINT len = 0;
  const SQLRETURN r = SQLGetDiagRec(type, h, i, narrowState, native, msg, sizeof msg, &len);
  if (!Succeeded(r)) return r;
  std::memcpy(state, narrowState, 6);
  state[5] = '\0';
  if (words)
    words->assign(reinterpret_cast<const char*>(msg),
                  std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(len, 0)),
                                        sizeof msg - 1));
  return r;
}

std::string DbmsNameOf(SQLHDBC dbc) {
  char name[128] = {};
  SQLSMALLINT len = 0;
  if (!Succeeded(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name - 1, &len))) return std::string();
  return name;
}
#endif

Diag FirstDiag(SQLSMALLINT type, SQLHANDLE h) {
  Diag d;
  char state[6] = {};
  SQLINTEGER native = 0;
  if (Succeeded(DiagRecord(type, h, 1, state, &native, nullptr))) {
    std::memcpy(d.state, state, 5);
    d.native = native;
  }
  return d;
}

// Every diagnostic message of a handle, one line each, with `secret` masked.
std::string DiagWords(SQLSMALLINT type, SQLHANDLE h, const std::string& secret) {
  std::string out;
  for (SQLSMALLINT i = 1; i <= 8; ++i) {
    char state[6] = {};
    SQLINTEGER native = 0;
    std::string line;
    if (!Succeeded(DiagRecord(type, h, i, state, &native, &line))) break;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    for (char& c : line)
      if (c == '\n' || c == '\t') c = ' ';
    if (!out.empty()) out += "; ";
    out += std::string(state) + ": " + line;
  }
  if (!secret.empty())
    for (std::size_t at; (at = out.find(secret)) != std::string::npos;)
      out.replace(at, secret.size(), "***");
  return out;
}

// A value of a connection string: in braces when it holds what would end it,
// as ODBC has it (PostgreSQL's driver keeps the braces as part of the value:
// a data source alone passes the credentials apart instead).
std::string Attribute(std::string_view value) {
  if (value.find_first_of(";{}= ") == std::string_view::npos) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// Connects `h` through the driver manager and tells the database it reached.
int ConnectHandles(const std::string& conn, const std::string& user, const std::string& password,
                   Handles* h, Dbms* dbms, std::string* message) {
  std::string words;
  int status = kOk;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env)) ||
      !Succeeded(SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, AttrValue(SQL_OV_ODBC3), 0)) ||
      !Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc))) {
    if (message) *message = "the ODBC driver manager gives no connection handle";
    return kOtherError - 99;
  }
  SQLSetConnectAttr(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, AttrValue(kLoginTimeoutSeconds), 0);
  // A data source alone ("DSN=plant") connects with the credentials as
  // arguments of their own, whatever characters they hold; a whole
  // connection string gets them appended as UID and PWD.
  std::string_view dsn = conn;
  while (!dsn.empty() && (dsn.back() == ';' || dsn.back() == ' ')) dsn.remove_suffix(1);
  const bool dsnOnly =
      dsn.size() > 4 &&
      std::equal(dsn.begin(), dsn.begin() + 4, "DSN=",
                 [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }) &&
      dsn.find_first_of(";{}") == std::string_view::npos;
  SQLRETURN r;
  if (dsnOnly) {
    r = ConnectText(h->dbc, dsn.substr(4), user, password);
  } else {
    // The credentials come last: a driver takes the last of a repeated keyword.
    std::string full = conn;
    if (!full.empty() && full.back() != ';') full += ';';
    if (!user.empty()) full += "UID=" + Attribute(user) + ";";
    if (!password.empty()) full += "PWD=" + Attribute(password) + ";";
    r = DriverConnectText(h->dbc, full);
    std::fill(full.begin(), full.end(), '\0');
  }
  if (!Succeeded(r)) {
    const Diag d = FirstDiag(SQL_HANDLE_DBC, h->dbc);
    words = DiagWords(SQL_HANDLE_DBC, h->dbc, password);
    status = OdbcConnectStatus(d.state, words);
    if (message)
      *message = words.empty() ? "the ODBC driver manager refused the connection" : words;
    return status;
  }
  h->connected = true;
  const std::string name = DbmsNameOf(h->dbc);
  const std::string_view dbmsName(name);
  auto startsWith = [&](std::string_view w) {
    return dbmsName.size() >= w.size() &&
           std::equal(w.begin(), w.end(), dbmsName.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  *dbms = startsWith("Oracle")       ? Dbms::kOracle
          : startsWith("PostgreSQL") ? Dbms::kPostgres
                                     : Dbms::kOther;
  if (*dbms == Dbms::kOther) {
    if (message)
      *message = "the data source's database is \"" + std::string(dbmsName) +
                 "\": pelvaro runs on Oracle or PostgreSQL only";
    return kUnsupportedDbms;
  }
  return kOk;
}

}  // namespace odbc

namespace {

using namespace odbc;

// The tables created over an ODBC connection whose autocommit is off: the
// transaction begins with the first statement.
class OdbcDdl final : public DdlSession {
 public:
  OdbcDdl(SQLHDBC dbc, const std::string& secret) : dbc_(dbc), s_(dbc), secret_(secret) {}
  bool Run(const std::string& sql, std::string* words) override {
    const SQLRETURN r = ExecDirectText(s_.get(), sql);
    const bool ok = Succeeded(r) || r == SQL_NO_DATA;
    if (!ok) *words = DiagWords(SQL_HANDLE_STMT, s_.get(), secret_);
    SQLFreeStmt(s_.get(), SQL_CLOSE);
    return ok;
  }
  bool SelectNumber(const std::string& sql, long* value, std::string* words) override {
    const SQLRETURN r = ExecDirectText(s_.get(), sql);
    if (!Succeeded(r) && r != SQL_NO_DATA) {
      *words = DiagWords(SQL_HANDLE_STMT, s_.get(), secret_);
      SQLFreeStmt(s_.get(), SQL_CLOSE);
      return false;
    }
    SQLINTEGER found = 0;
    SQLLEN ind = 0;
    if (Succeeded(SQLFetch(s_.get()))) SQLGetData(s_.get(), 1, SQL_C_SLONG, &found, 0, &ind);
    SQLFreeStmt(s_.get(), SQL_CLOSE);
    *value = found;
    return true;
  }
  bool Begin(std::string*) override { return true; }
  bool Commit(std::string* words) override {
    if (Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) return true;
    *words = DiagWords(SQL_HANDLE_DBC, dbc_, secret_);
    return false;
  }
  void Rollback() override { SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK); }

 private:
  SQLHDBC dbc_;
  Stmt s_;
  const std::string& secret_;
};

}  // namespace

TablesCreated CreateOdbcTables(const std::string& conn, const std::string& user,
                               const std::string& password, std::string* text) {
  odbc::Handles h;
  odbc::Dbms dbms = odbc::Dbms::kOther;
  std::string words;
  const int status = odbc::ConnectHandles(conn, user, password, &h, &dbms, &words);
  if (status != kOk) {
    *text = "no connection through ODBC (status " + std::to_string(status) + "): " + words;
    return TablesCreated::kFailed;
  }
  if (dbms == odbc::Dbms::kOracle) {
    *text = kSchemaOracle;
    return TablesCreated::kDdlForAdministrator;
  }
  SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_OFF), 0);
  OdbcDdl session(h.dbc, password);
  return CreatePostgresSchema(session, text) ? TablesCreated::kCreated : TablesCreated::kFailed;
}

}  // namespace pelvaro::rt
