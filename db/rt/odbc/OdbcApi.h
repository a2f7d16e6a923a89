// What connecting through the ODBC driver manager and executing statements
// share: texts crossing the driver manager, its diagnostics, the handles of
// one connection.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

namespace pelvaro::rt::odbc {

inline bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// An integer attribute as SQLSetEnvAttr, SQLSetConnectAttr and SQLSetStmtAttr
// take it: the value itself in their pointer argument.
inline SQLPOINTER AttrValue(SQLULEN value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the driver manager reads the value, not a pointer
  return reinterpret_cast<SQLPOINTER>(value);
}

// Whether texts cross the driver manager in UTF-16 (see OdbcConnect.cpp).
#ifdef _WIN32
constexpr bool kWideApi = true;
#else
constexpr bool kWideApi = false;
#endif

SQLRETURN ExecDirectText(SQLHSTMT h, std::string_view sql);
SQLRETURN PrepareText(SQLHSTMT h, std::string_view sql);

// The first diagnostic record of a handle: its SQLSTATE and native number.
struct Diag {
  char state[6] = "";
  long native = 0;
};
Diag FirstDiag(SQLSMALLINT type, SQLHANDLE h);

// Every diagnostic message of a handle, one line each, with `secret` masked.
std::string DiagWords(SQLSMALLINT type, SQLHANDLE h, const std::string& secret);

// The environment and connection handles of one connection.
struct Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (connected) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

enum class Dbms { kOracle, kPostgres, kOther };

// Connects `h` through the driver manager and tells the database it reached;
// *message, when given, receives the words of a failure.
int ConnectHandles(const std::string& conn, const std::string& user, const std::string& password,
                   Handles* h, Dbms* dbms, std::string* message);

// One statement handle that frees itself.
class Stmt {
 public:
  Stmt() = default;
  explicit Stmt(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_); }
  ~Stmt() { Free(); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& other) noexcept : h_(other.h_) { other.h_ = SQL_NULL_HSTMT; }
  Stmt& operator=(Stmt&& other) noexcept {
    if (this != &other) {
      Free();
      h_ = other.h_;
      other.h_ = SQL_NULL_HSTMT;
    }
    return *this;
  }
  SQLHSTMT get() const { return h_; }
  bool ok() const { return h_ != SQL_NULL_HSTMT; }
  void Free() {
    if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
    h_ = SQL_NULL_HSTMT;
  }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

}  // namespace pelvaro::rt::odbc
