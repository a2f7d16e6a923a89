// The SQL runtime: runs the fixed statements of the table operations against
// the connected database backend and answers with status codes.
//
// Every statement is kept as the text the site's database runs. A backend
// executes a mechanically translated form of it (see Translate.h). Inputs bind
// by placeholder name, in the order in which the distinct names first appear
// after the INTO list; outputs follow the select list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::rt {

// Status codes. Negative codes follow the Oracle error numbers that operators
// know from the log; each backend's table maps its own errors onto them
// (db/rt/sqlite/SqliteBackend.cpp, db/rt/SqlState.cpp, db/rt/pg/PgBackend.cpp,
// db/rt/odbc/OdbcBackend.cpp). Errors without an Oracle number
// of their own answer kOtherError minus the backend's error class.
constexpr int kOk = 0;
constexpr int kNoData = 1403;             // no (further) row
constexpr int kUniqueViolation = -1;      // unique key violated
constexpr int kMaxSessions = -18;         // maximum number of sessions exceeded
constexpr int kResourceBusy = -54;        // a lock not had within kLockWaitMs
constexpr int kInvalidStatement = -900;   // invalid SQL statement
constexpr int kInvalidIdentifier = -904;  // a column that does not exist
constexpr int kNoSuchTable = -942;        // a table or schema that does not exist
constexpr int kInvalidCursor = -1001;     // a cursor that is not open
constexpr int kLoginRefused = -1017;      // invalid user name or password
constexpr int kPrivilege = -1031;         // insufficient privileges
constexpr int kStartingUp = -1033;        // server starting up or shutting down
constexpr int kUnknownSavepoint = -1086;  // savepoint never established
constexpr int kNotNull = -1400;           // NULL into a NOT NULL column
constexpr int kTooManyRows = -1422;       // a single-row select found more
constexpr int kNumberTooLarge = -1438;    // value larger than the column's precision
constexpr int kInvalidNumber = -1722;     // a text where a number belongs
constexpr int kDayOfMonth = -1847;        // day of month out of range
constexpr int kDateFormat = -1861;        // a date text that does not match its format
constexpr int kCheckViolation = -2290;    // check constraint violated
constexpr int kParentKey = -2291;         // parent key not found
constexpr int kConnectionLost = -3113;    // end of file on the communication channel
constexpr int kCannotSerialize = -8177;  // the pass's state conflicts with another session's change
constexpr int kNotConnected = -3114;     // not connected
constexpr int kConnectStringTooLong = -12154;  // connect identifier not resolved
constexpr int kConnectTimeout = -12170;        // no answer within the connect timeout
constexpr int kNoSuchService = -12514;         // the server has no such database
constexpr int kNoListener = -12541;            // the server was not reached
constexpr int kValueTooLarge = -12899;         // a text too long for its column
constexpr int kOtherError = -20000;
// An ODBC data source whose database is neither Oracle nor PostgreSQL
// (below the error classes of kOtherError).
constexpr int kUnsupportedDbms = -20100;

// The longest a statement waits for a lock another session holds (SQLite's
// busy timeout, PostgreSQL's lock_timeout) and a pass waits for its workplace;
// past it the statement answers kResourceBusy.
constexpr int kLockWaitMs = 10000;

// The longest the program waits for an answer of the database server to one
// statement, fetch or commit (a stopped server, a network partition): past it
// the connection counts as lost. It is kept by the client, since a stopped
// server keeps no limit of its own, and it is three times the lock limit, so
// that a statement that waits out a lock and then runs is never cut.
constexpr int kServerWaitMs = 30000;
// The limit in force (kServerWaitMs unless the test build shortened it).
int ServerWaitMs();
void SetServerWaitMs(int ms);

// Called, on a thread of its own, when a server answers a step of a backend
// that cannot keep the limit in the calling thread (ODBC) not within it: the
// step's operation name. The handler reports the lost connection and ends the
// process; without one the process ends at once.
using ServerStallHandler = void (*)(const char* op);
void SetServerStallHandler(ServerStallHandler handler);
ServerStallHandler CurrentServerStallHandler();

// Whether a status says the connection to the database is gone.
inline bool IsConnectionLoss(int status) {
  return status == kConnectionLost || status == kNotConnected;
}

// Whether a status is a failure: anything but success and "no (further) row".
inline bool IsFailure(int status) { return status != kOk && status != kNoData; }

enum class HostKind : std::uint8_t { kText, kInt16, kInt32, kFloat64 };

// One host variable: the address of a program buffer and its kind. A text's
// width is the size of its buffer including the NUL. An optional indicator
// receives -1 for a NULL column and 0 otherwise.
struct HostVar {  // pointers first: no padding between the members
  void* addr;
  std::int16_t* indicator = nullptr;
  int width;
  HostKind kind;
};

template <std::size_t N>
inline HostVar Text(char (&buf)[N]) {
  return {.addr = buf, .width = static_cast<int>(N), .kind = HostKind::kText};
}
template <std::size_t N>
inline HostVar Text(const char (&buf)[N]) {
  return {.addr = const_cast<char*>(buf), .width = static_cast<int>(N), .kind = HostKind::kText};
}
inline HostVar Text(char* buf, int width) {
  return {.addr = buf, .width = width, .kind = HostKind::kText};
}
inline HostVar Int16(std::int16_t* v) { return {.addr = v, .width = 2, .kind = HostKind::kInt16}; }
inline HostVar Int16(const std::int16_t* v) {
  return {.addr = const_cast<std::int16_t*>(v), .width = 2, .kind = HostKind::kInt16};
}
inline HostVar Int32(std::int32_t* v) { return {.addr = v, .width = 4, .kind = HostKind::kInt32}; }
inline HostVar Int32(const std::int32_t* v) {
  return {.addr = const_cast<std::int32_t*>(v), .width = 4, .kind = HostKind::kInt32};
}
inline HostVar Float64(double* v) { return {.addr = v, .width = 8, .kind = HostKind::kFloat64}; }
inline HostVar Float64(const double* v) {
  return {.addr = const_cast<double*>(v), .width = 8, .kind = HostKind::kFloat64};
}

// A static statement. `text` is the statement as the site's database runs it,
// verbatim. `range`, when set, is an extra condition on the raw columns that
// the selection already implies; a backend ANDs it into the WHERE clause so
// that an index serves the statement, without changing the rows delivered. It
// uses the statement's placeholders and DAYLO(:bN) / DAYHI(:bN), the first and
// past-the-last stored value of the day text :bN.
//
// A cursor over the statement reads its rows in bounded batches (or one by
// one) as it fetches them, so that memory does not grow with the rows; other
// statements, writes and commits may run between two fetches. With
// `snapshot`, the cursor reads all its rows at OPEN and delivers them as they
// stood then: for the cursors whose loops write and commit (the workplaces,
// the markers, the day's shift models and shifts), which are short.
//
// `narrow`, when not 0, marks the select items (bit i: the i-th, from 0) that
// the callers of a cursor read. A backend whose dialect narrows (SQLite,
// PostgreSQL) selects only those, and a fetch leaves the outputs of the
// others empty (an empty text, 0), as for a NULL; Oracle's dialect runs the
// text as written and fills every output. Only cursors (Open, Fetch) map a
// narrowed row to its outputs: a single-row select must not be narrowed.
struct Statement {
  const char* op;    // operation name, for fault injection and the trace (the prepared form
                     // is found by text, range and narrow items: StatementKey)
  const char* text;  // original text
  const char* range = nullptr;
  bool snapshot = false;
  std::uint64_t narrow = 0;
};

// A guarded write: savepoint, statement, COMMIT WORK or rollback to the savepoint.
struct WriteStatement {
  Statement stmt;
  const char* savepoint;  // "savepoint <Op>_Sp"
  const char* rollback;   // "rollback  to <Op>_Sp"
};

// One materialised result row set. Cells of all rows lie in one vector, their
// texts in one arena, so that a cursor over a window costs few allocations.
struct Cell {
  enum Kind : std::uint8_t { kNull, kInt, kReal, kText } kind = kNull;
  std::int64_t i = 0;
  double d = 0;
  std::uint32_t off = 0, len = 0;
};

struct ResultSet {
  int columns = 0;
  std::vector<Cell> cells;
  std::string arena;
  std::size_t Rows() const { return columns ? cells.size() / columns : 0; }
  void Clear() {
    columns = 0;
    cells.clear();
    arena.clear();
  }
};

// An open cursor of a backend: delivers the rows of its statement one by one.
class BackendCursor {
 public:
  virtual ~BackendCursor() = default;
  // Copies the next row into the outputs: kOk, kNoData after the last row,
  // or a negative status (a failed read).
  virtual int Fetch(std::span<const HostVar> out) = 0;
  virtual int Close() = 0;
};

// A backend: one database connection of one kind. Translation, preparing,
// binding, transactions and the backend's error numbers stay behind this
// interface. Every operation answers a status code and never throws.
class Backend {
 public:
  virtual ~Backend() = default;
  // Runs a select and materialises up to maxRows rows (0: all) into rs.
  virtual int Query(const Statement& st, std::span<const HostVar> in, ResultSet* rs,
                    std::size_t maxRows) = 0;
  // Opens a cursor over the rows of a select. Unless a backend does better,
  // the rows are read whole at OPEN (see MaterialisedCursor).
  virtual int OpenCursor(const Statement& st, std::span<const HostVar> in,
                         std::unique_ptr<BackendCursor>* out);
  // Runs a statement without result rows; *changes receives the rows touched.
  virtual int Exec(const Statement& st, std::span<const HostVar> in, long* changes) = 0;
  // The guarded write (see rt::GuardedWrite). Unless a backend does better
  // (in fewer round trips), its steps one by one: Savepoint, Exec, then
  // Commit or RollbackTo; within a pass ReleaseSavepoint instead of Commit.
  virtual int GuardedWrite(const WriteStatement& ws, std::span<const HostVar> in,
                           bool zeroRowsIsNoData);
  // Begins the transaction of a workplace's pass, over one consistent state
  // of the database (a snapshot, or the write lock of the file): nothing of
  // it lasts unless EndPass commits it. Any transaction still open is
  // committed first. kResourceBusy when another writer holds the state
  // longer than kLockWaitMs.
  virtual int BeginPass() = 0;
  // Ends the pass's transaction: commits it (its failure rolls it back and is
  // answered) or rolls it back whole.
  virtual int EndPass(bool commit) = 0;
  // Begins a transaction that only reads, over one consistent state of the
  // database that writers need not wait for; the database refuses any write
  // in it. Any transaction still open is committed first. EndReadOnly rolls
  // it back.
  virtual int BeginReadOnly() = 0;
  virtual int EndReadOnly() = 0;
  // Whether a pass's transaction is open (a wrapper answers its backend's).
  virtual bool InPass() const { return inPass_; }
  // Sets a savepoint, opening a transaction when none is open.
  virtual int Savepoint(std::string_view name) = 0;
  // Undoes what followed the savepoint; kUnknownSavepoint when none of that
  // name stands in the open transaction.
  virtual int RollbackTo(std::string_view name) = 0;
  // Forgets a savepoint, keeping what followed it (within a pass, after a
  // write that succeeded).
  virtual int ReleaseSavepoint(std::string_view name) = 0;
  // Commits the open transaction (none open: kOk). When the commit fails the
  // transaction is rolled back, so that nothing of it stays pending.
  virtual int Commit() = 0;
  // Rolls the open transaction back whole.
  virtual int Rollback() = 0;
  // Takes the lock of one workplace for this connection, held across commits
  // until UnlockWorkplace; waits for another holder at most kLockWaitMs, then
  // answers kResourceBusy.
  virtual int LockWorkplace(std::string_view apl) = 0;
  virtual int UnlockWorkplace(std::string_view apl) = 0;
  // The text this backend executes for the statement.
  virtual std::string ExecutedText(const Statement& st) = 0;
  // Whether this backend selects only a statement's `narrow` items.
  virtual bool Narrows() const = 0;

 protected:
  void SetInPass(bool on) { inPass_ = on; }

 private:
  bool inPass_ = false;
};

// A cursor whose rows were read whole at OPEN: FETCH delivers them as they
// stood, whatever the connection writes and commits in between.
class MaterialisedCursor final : public BackendCursor {
 public:
  ResultSet& rows() { return rows_; }
  int Fetch(std::span<const HostVar> out) override;
  int Close() override { return kOk; }

 private:
  ResultSet rows_;
  std::size_t next_ = 0;
};

// A cursor of the table operations: a backend cursor while open.
class Cursor {
 public:
  bool IsOpen() const { return impl_ != nullptr; }

 private:
  friend int Open(Cursor&, const Statement&, std::span<const HostVar>);
  friend int Fetch(Cursor&, std::span<const HostVar>);
  friend int Close(Cursor&);
  std::unique_ptr<BackendCursor> impl_;
  std::uint64_t narrow_ = 0;  // the statement's narrow items, when the backend narrowed
};

// Connection. The connect string is "user/password@net"; the net service name
// chooses the backend (see Door.h). On failure *words, when given, receives
// the driver's or the server's words.
int Connect(std::string_view connectString, std::string* words = nullptr);
void Disconnect();
bool Connected();
// The backend in use, or nullptr.
Backend* CurrentBackend();
// Installs an already opened backend (tools, tests); Release hands it back.
void Install(std::unique_ptr<Backend> backend);
std::unique_ptr<Backend> Release();
// Backends that Connect opens pass through `wrap` first (nullptr: none), so
// that a backend can be observed from the outside.
using BackendWrapper = std::unique_ptr<Backend> (*)(std::unique_ptr<Backend>);
void WrapConnectedBackends(BackendWrapper wrap);

int SelectOne(const Statement& st, std::span<const HostVar> in, std::span<const HostVar> out);
int Open(Cursor& c, const Statement& st, std::span<const HostVar> in);
int Fetch(Cursor& c, std::span<const HostVar> out);
int Close(Cursor& c);
// A single statement without rows.
int Execute(const Statement& st, std::span<const HostVar> in = {});
// Transaction steps (see Backend).
int Savepoint(std::string_view name);
int RollbackTo(std::string_view name);
int Commit();
int Rollback();
// The workplace lock of a pass (see Backend).
int LockWorkplace(std::string_view apl);
int UnlockWorkplace(std::string_view apl);
// The transaction of a workplace's pass (see Backend).
int BeginPass();
int EndPass(bool commit);
// The read-only transaction (see Backend).
int BeginReadOnly();
int EndReadOnly();
bool InPass();
// The guarded write: savepoint, statement, commit or rollback to the
// savepoint (the savepoint's status is not examined). Returns the statement's status, or the
// commit's when the statement succeeded and the commit failed (the write is then undone). Within a
// pass the write is not committed: a statement that succeeded releases its savepoint (its status is
// not examined either) and stays in the pass's transaction, one that failed is undone alone. With
// zeroRowsIsNoData, a statement that touches no row answers kNoData.
int GuardedWrite(const WriteStatement& ws, std::span<const HostVar> in,
                 bool zeroRowsIsNoData = false);

// The rows the latest write statement touched (a guarded write or Execute),
// as the embedded-SQL runtime's rows-processed count: 0 after a statement
// that failed.
long RowsProcessed();
// Set by the runtime and by a backend's own guarded write.
void NoteRowsProcessed(long rows);

// The closing commit of a run, as the listings and the trace name it.
extern const Statement kCommitWork;

// Copies one cell into a host variable: a NULL gives an empty text or 0, a text
// longer than its buffer is cut to width - 1 characters.
void CopyCell(const ResultSet& rs, const Cell& cell, const HostVar& out);
// The same for a cell whose text (cell.len characters) lies at `text`.
void CopyValue(const Cell& cell, const char* text, const HostVar& out);
// Copies a row of a result set into the outputs, in select-list order.
void CopyRow(const ResultSet& rs, std::size_t row, std::span<const HostVar> out);
// The name of a guarded write's savepoint: the last word of its text.
std::string_view SavepointName(const char* text);

}  // namespace pelvaro::rt
