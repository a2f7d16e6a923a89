/*
 * Connects the table modules to one installed database backend. Connect parses a
 * user/password@name string and opens either a PostgreSQL backend (names starting "pg:") or a
 * SQLite backend. SelectOne, Open, Fetch, Close and Execute run statements and convert result
 * cells into typed host variables. Savepoints, commits, rollbacks and GuardedWrite bracket writes.
 * Every counted step first passes Injected, which numbers it and can trace it, kill the process or
 * answer an injected status in its place.
 */
#include "db/Runtime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "db/PgBackend.h"
#include "db/SqliteBackend.h"

namespace rt {

// Commit runs through this statement, so fault injection and the trace see commits under the op
// name CommitWork.
const Statement kCommitWork{"CommitWork", "COMMIT WORK"};

namespace {

// A null pointer means not connected; every step checks it and answers kNotConnected.
std::unique_ptr<Backend>& TheBackend() {
  static std::unique_ptr<Backend> backend;
  return backend;
}

// One-shot faults key on statement number (at, atStatus); repeated faults key on op name (op,
// opStatus, opTimes). count numbers the steps since the last Connect or Install.
struct Faults {
  std::string op;
  int opStatus = 0;
  int opTimes = 0;
  long at = 0;
  int atStatus = 0;
  long count = 0;
  long killAt = 0;            // test hook: the process dies before this statement
  std::FILE* trace = nullptr; // test hook: "number op" of every statement
};

Faults& TheFaults() {
  static Faults faults;
  return faults;
}

// Counts the statement and answers an injected status, or 0 to run it. The
// trace names the step (open, fetch, close, select, exec, savepoint, rollback,
// commit, lock) and the operation.
int Injected(const Statement& st, const char* step) {
  // The checks run in a fixed order: count, trace, kill, then the numbered fault, then the named
  // one. A numbered fault fires once and clears itself. For example, "5:-1" makes the fifth step
  // answer -1 without reaching the backend.
  Faults& f = TheFaults();
  ++f.count;
  if (f.trace) std::fprintf(f.trace, "%ld %s %s\n", f.count, step, st.op);
  if (f.killAt != 0 && f.count == f.killAt) std::raise(SIGKILL);
  if (f.at != 0 && f.count == f.at) {
    f.at = 0;
    return f.atStatus;
  }
  if (f.opTimes > 0 && f.op == st.op) {
    --f.opTimes;
    return f.opStatus;
  }
  return 0;
}

// Test hooks for whole-process tests: PELVARO_FAULT_AT="N:STATUS",
// PELVARO_FAULT_OP="OP:STATUS[:TIMES]", PELVARO_KILL_AT="N" (the process is
// killed before statement N) and PELVARO_TRACE=FILE (every statement's number,
// step and operation, one line each).
void FaultsFromEnvironment() {
  Faults& f = TheFaults();
  if (const char* kill = std::getenv("PELVARO_KILL_AT"); kill && *kill) f.killAt = std::atol(kill);
  // The trace is opened only once and line-buffered, so each line reaches the file before a later
  // SIGKILL ends the process.
  if (const char* trace = std::getenv("PELVARO_TRACE"); trace && *trace && !f.trace) {
    f.trace = std::fopen(trace, "w");
    if (f.trace) std::setvbuf(f.trace, nullptr, _IOLBF, 0);
  }
  // Accepts a value only when the whole text is a number.
  auto parseInt = [](std::string_view s, long* v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  // A value without a colon or with non-numeric parts is ignored.
  if (const char* at = std::getenv("PELVARO_FAULT_AT"); at && *at) {
    std::string_view s(at);
    auto colon = s.find(':');
    long n = 0, status = 0;
    if (colon != std::string_view::npos && parseInt(s.substr(0, colon), &n) &&
        parseInt(s.substr(colon + 1), &status))
      InjectFaultAt(n, static_cast<int>(status));
  }
  if (const char* op = std::getenv("PELVARO_FAULT_OP"); op && *op) {
    std::string_view s(op);
    auto c1 = s.find(':');
    if (c1 == std::string_view::npos) return;
    auto rest = s.substr(c1 + 1);
    auto c2 = rest.find(':');
    // TIMES defaults to 1. For example, "Bak_DayAdd:-1:2" makes the next two Bak_DayAdd steps
    // answer -1.
    long status = 0, times = 1;
    bool ok = parseInt(rest.substr(0, c2), &status);
    if (c2 != std::string_view::npos) ok = ok && parseInt(rest.substr(c2 + 1), &times);
    if (ok) InjectFault(s.substr(0, c1), static_cast<int>(status), static_cast<int>(times));
  }
}

template <typename T>
T Saturate(std::int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Reals are truncated toward zero, non-finite ones give 0, and those beyond about ±9.2e18 are
// clamped. Text skips leading spaces and one '+', then reads digits up to the first non-digit, so
// " +42x" gives 42; NULL gives 0.
std::int64_t CellInt(const ResultSet& rs, const Cell& c) {
  switch (c.kind) {
    case Cell::kInt:
      return c.i;
    case Cell::kReal:
      if (!std::isfinite(c.d)) return 0;
      if (c.d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
      if (c.d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(c.d);
    case Cell::kText: {
      // A text that does not begin with a number reads as 0.
      const char* p = rs.arena.data() + c.off;
      const char* e = p + c.len;
      while (p < e && *p == ' ') ++p;
      if (p < e && *p == '+') ++p;
      std::int64_t v = 0;
      std::from_chars(p, e, v);
      return v;
    }
    case Cell::kNull:
      break;
  }
  return 0;
}

// Text is parsed as in CellInt, but as a floating-point number; unreadable text and NULL give 0.
double CellReal(const ResultSet& rs, const Cell& c) {
  switch (c.kind) {
    case Cell::kInt:
      return static_cast<double>(c.i);
    case Cell::kReal:
      return c.d;
    case Cell::kText: {
      const char* p = rs.arena.data() + c.off;
      const char* e = p + c.len;
      while (p < e && *p == ' ') ++p;
      if (p < e && *p == '+') ++p;
      double v = 0;
      std::from_chars(p, e, v);
      return v;
    }
    case Cell::kNull:
      break;
  }
  return 0;
}

// Cells are stored row by row. Only as many values as both sides have are copied: extra host
// variables are left untouched and extra columns are ignored.
void CopyRow(const ResultSet& rs, std::size_t row, std::span<const HostVar> out) {
  const std::size_t n = std::min<std::size_t>(out.size(), static_cast<std::size_t>(rs.columns));
  const Cell* cells = rs.cells.data() + row * rs.columns;
  for (std::size_t i = 0; i < n; ++i) CopyCell(rs, cells[i], out[i]);
}

}  // namespace

void CopyCell(const ResultSet& rs, const Cell& cell, const HostVar& out) {
  // The indicator is set before the value: -1 for NULL, otherwise 0.
  if (out.indicator) *out.indicator = cell.kind == Cell::kNull ? -1 : 0;
  switch (out.kind) {
    case HostKind::kText: {
      // A zero width leaves the buffer untouched, without even a terminator.
      if (out.width <= 0) return;
      char* dst = static_cast<char*>(out.addr);
      std::size_t len = 0;
      if (cell.kind == Cell::kText) {
        // Text is cut to width-1 bytes and terminated; for example, a 15-character value into an
        // 11-byte field keeps 10. A NULL cell writes an empty string.
        len = std::min<std::size_t>(cell.len, static_cast<std::size_t>(out.width - 1));
        if (len) std::memcpy(dst, rs.arena.data() + cell.off, len);
      } else if (cell.kind == Cell::kInt) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, cell.i);
        len = std::min<std::size_t>(r.ptr - buf, static_cast<std::size_t>(out.width - 1));
        std::memcpy(dst, buf, len);
      } else if (cell.kind == Cell::kReal) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, cell.d);
        len = std::min<std::size_t>(r.ptr - buf, static_cast<std::size_t>(out.width - 1));
        std::memcpy(dst, buf, len);
      }
      dst[len] = '\0';
      return;
    }
    case HostKind::kInt16:
      *static_cast<std::int16_t*>(out.addr) = Saturate<std::int16_t>(CellInt(rs, cell));
      return;
    case HostKind::kInt32:
      *static_cast<std::int32_t*>(out.addr) = Saturate<std::int32_t>(CellInt(rs, cell));
      return;
    case HostKind::kFloat64:
      *static_cast<double*>(out.addr) = CellReal(rs, cell);
      return;
  }
}

int Connect(std::string_view connectString) {
  // The old backend is dropped first, so a failed connect leaves the runtime disconnected; the
  // step count restarts and the test hooks are read again.
  TheBackend().reset();
  TheFaults().count = 0;
  FaultsFromEnvironment();
  // Strings over 100 characters, and malformed ones below, all answer kConnectStringTooLong.
  if (connectString.size() > 100) return kConnectStringTooLong;
  // user "/" password "@" net service name; the name is what follows the last '@'.
  auto slash = connectString.find('/');
  auto at = connectString.rfind('@');
  // A libpq connection string may hold an '@' of its own (a URI).
  if (auto pg = connectString.find("@pg:", slash); slash != std::string_view::npos &&
                                                   pg != std::string_view::npos)
    at = pg;
  // An '@' before the slash would give the password a negative length.
  if (slash == std::string_view::npos || at == std::string_view::npos || at < slash)
    return kConnectStringTooLong;
  std::string user(connectString.substr(0, slash));
  std::string password(connectString.substr(slash + 1, at - slash - 1));
  std::string net(connectString.substr(at + 1));
  std::unique_ptr<Backend> backend;
  int status;
  if (net.rfind("pg:", 0) == 0) {
    status = OpenPgBackend(net.substr(3), user, password, &backend);
    std::fill(password.begin(), password.end(), '\0');
  } else {
    status = OpenSqliteBackend(net, &backend);
  }
  // The new backend is installed only on kOk.
  if (status == kOk) TheBackend() = std::move(backend);
  return status;
}

void Disconnect() { TheBackend().reset(); }
bool Connected() { return TheBackend() != nullptr; }
Backend* CurrentBackend() { return TheBackend().get(); }

// Skips parsing and the environment hooks but restarts the step count.
void Install(std::unique_ptr<Backend> backend) {
  TheBackend() = std::move(backend);
  TheFaults().count = 0;
}

int SelectOne(const Statement& st, std::span<const HostVar> in, std::span<const HostVar> out) {
  if (int f = Injected(st, "select")) return f;
  Backend* b = CurrentBackend();
  if (!b) return kNotConnected;
  // The result set is reused per thread and cleared on each call. No row gives kNoData and more
  // than one gives kTooManyRows, and in both cases the outputs are not written.
  thread_local ResultSet rs;
  rs.Clear();
  int status = b->Query(st, in, &rs, 2);
  if (status != kOk) return status;
  if (rs.Rows() == 0) return kNoData;
  if (rs.Rows() > 1) return kTooManyRows;
  CopyRow(rs, 0, out);
  return kOk;
}

int Open(Cursor& c, const Statement& st, std::span<const HostVar> in) {
  // The cursor is reset before anything can fail, so a failed open leaves it closed. Recording
  // stmt_ first lets later Fetch and Close be counted under its op.
  c.rows_.Clear();
  c.next_ = 0;
  c.open_ = false;
  c.stmt_ = &st;
  if (int f = Injected(st, "open")) return f;
  Backend* b = CurrentBackend();
  if (!b) return kNotConnected;
  int status = b->Query(st, in, &c.rows_, 0);
  if (status != kOk) {
    c.rows_.Clear();
    return status;
  }
  c.open_ = true;
  return kOk;
}

// Every row is already held in rows_ after Open, so a fetch only copies the next row and advances
// next_.
int Fetch(Cursor& c, std::span<const HostVar> out) {
  if (c.stmt_) {
    if (int f = Injected(*c.stmt_, "fetch")) return f;
  }
  if (!c.open_) return kInvalidCursor;
  if (c.next_ >= c.rows_.Rows()) return kNoData;
  CopyRow(c.rows_, c.next_++, out);
  return kOk;
}

int Close(Cursor& c) {
  // The cursor is cleared before the injection check, so even an injected close leaves it closed.
  bool wasOpen = c.open_;
  c.open_ = false;
  c.next_ = 0;
  c.rows_.Clear();
  if (c.stmt_) {
    if (int f = Injected(*c.stmt_, "close")) return f;
  }
  return wasOpen ? kOk : kInvalidCursor;
}

int Execute(const Statement& st, std::span<const HostVar> in) {
  if (int f = Injected(st, "exec")) return f;
  Backend* b = CurrentBackend();
  if (!b) return kNotConnected;
  long changes = 0;
  // The changed-row count is not returned.
  return b->Exec(st, in, &changes);
}

namespace {

// The transaction steps under the names the trace and fault injection use.
const Statement kSavepointStep{"savepoint", "savepoint"};
const Statement kRollbackStep{"rollback", "rollback  to"};
const Statement kRollbackWork{"Rollback", "ROLLBACK"};
const Statement kLockStep{"LockWorkplace", "LockWorkplace"};

// The savepoint's name, the last word of "savepoint <name>".
std::string_view SavepointName(const char* text) {
  std::string_view s(text);
  auto end = s.find_last_not_of(" ;");
  if (end == std::string_view::npos) return {};
  auto begin = s.find_last_of(' ', end);
  return s.substr(begin == std::string_view::npos ? 0 : begin + 1, end - begin);
}

}  // namespace

int Savepoint(std::string_view name) {
  if (int f = Injected(kSavepointStep, "savepoint")) return f;
  Backend* b = CurrentBackend();
  return b ? b->Savepoint(name) : kNotConnected;
}

int RollbackTo(std::string_view name) {
  if (int f = Injected(kRollbackStep, "rollback")) return f;
  Backend* b = CurrentBackend();
  return b ? b->RollbackTo(name) : kNotConnected;
}

int Commit() {
  Backend* b = CurrentBackend();
  if (int f = Injected(kCommitWork, "commit")) {
    // A commit that fails ends the transaction: what it held is undone.
    if (b) b->Rollback();
    return f;
  }
  return b ? b->Commit() : kNotConnected;
}

int Rollback() {
  if (int f = Injected(kRollbackWork, "rollback")) return f;
  Backend* b = CurrentBackend();
  return b ? b->Rollback() : kNotConnected;
}

int LockWorkplace(std::string_view apl) {
  if (int f = Injected(kLockStep, "lock")) return f;
  Backend* b = CurrentBackend();
  return b ? b->LockWorkplace(apl) : kNotConnected;
}

// Unlocking is neither counted nor open to injection.
int UnlockWorkplace(std::string_view apl) {
  Backend* b = CurrentBackend();
  return b ? b->UnlockWorkplace(apl) : kNotConnected;
}

int GuardedWrite(const WriteStatement& ws, std::span<const HostVar> in, bool zeroRowsIsNoData) {
  const std::string_view name = SavepointName(ws.savepoint);
  Savepoint(name);  // its status is not examined
  int status = Injected(ws.stmt, "exec");
  long changes = 0;
  if (status == kOk) {
    if (Backend* b = CurrentBackend())
      status = b->Exec(ws.stmt, in, &changes);
    else
      status = kNotConnected;
  }
  // An update that matched no row is reported as kNoData and takes the rollback branch.
  if (status == kOk && zeroRowsIsNoData && changes == 0) status = kNoData;
  if (status == kOk) {
    // A write whose commit fails is undone and fails with the commit's status.
    const int committed = Commit();
    // Commit has already rolled back when it fails.
    if (committed != kOk) status = committed;
  } else {
    // The rollback's own status is not reported; the caller sees the write's status.
    RollbackTo(name);
  }
  return status;
}

// Replaces any earlier named fault.
void InjectFault(std::string_view op, int status, int times) {
  Faults& f = TheFaults();
  f.op = std::string(op);
  f.opStatus = status;
  f.opTimes = times;
}

void InjectFaultAt(long n, int status) {
  TheFaults().at = n;
  TheFaults().atStatus = status;
}

// Leaves the step count, the kill point and the trace file as they are.
void ClearFaults() {
  Faults& f = TheFaults();
  f.op.clear();
  f.opTimes = 0;
  f.at = 0;
}

long StatementCount() { return TheFaults().count; }

}  // namespace rt
