#include "db/rt/odbc/OdbcBackend.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/rt/Charset.h"
#include "db/rt/SqlState.h"
#include "db/rt/Translate.h"
#include "db/rt/odbc/OdbcApi.h"

namespace pelvaro::rt {

// A failed statement:
//   Oracle: the driver's native error number is the ORA number, the status
//   as it stands, negated (1 unique key -> -1, 1400, 54, 3113 ...);
//   other databases: the SQLSTATE as the PostgreSQL backend maps it
//   (SqlStateStatus: 23505 -> -1, 55P03 -> -54, class 08 -> -3113 ...);
//   HYT00, HYT01 (a timeout: on Oracle the bound of a write's lock wait)
//   -> -54, whatever the database.
int OdbcStatus(bool oracle, const char* sqlstate, long native) {
  const std::string_view state = sqlstate ? sqlstate : "";
  if (state == "HYT00" || state == "HYT01") return kResourceBusy;
  if (state == "08003") return kNotConnected;
  if (oracle && native > 0) return static_cast<int>(-native);
  if (state.empty()) return kOtherError - 99;
  return SqlStateStatus(sqlstate);
}

namespace {

using namespace odbc;

// Savepoint names are the program's own identifiers.
bool IsName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// The values of one execution's inputs, in the forms bound to the driver;
// they stay where they are until the statement has run.
struct BoundValue {
  std::u16string text;
  std::string chars;
  SQLINTEGER integer = 0;
  double real = 0;
  SQLLEN length = 0;
};

// The bound on every wait for the server: the driver offers no limit of its
// own that a stopped server or a broken network cannot outlast, so a thread
// watches each step. A step still waiting past the server wait limit is a
// lost connection: the stall handler reports it and ends the process (the
// server rolls back what was open when it finds the connection gone).
class Watchdog {
 public:
  Watchdog() : thread_([this] { Loop(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Steps nest (a read within its savepoint): the outermost one's limit holds.
  void Arm(const char* op) {
    std::lock_guard<std::mutex> lock(mu_);
    if (depth_++ > 0) return;
    op_ = op;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ServerWaitMs());
    cv_.notify_one();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mu_);
    if (depth_ > 0) --depth_;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      if (depth_ == 0) {
        cv_.wait(lock);
        continue;
      }
      const auto deadline = deadline_;
      if (cv_.wait_until(lock, deadline) != std::cv_status::timeout) continue;
      if (stop_ || depth_ == 0 || deadline != deadline_) continue;
      const char* op = op_;
      lock.unlock();
      if (ServerStallHandler handler = CurrentServerStallHandler()) handler(op);
      std::_Exit(1);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  int depth_ = 0;
  const char* op_ = "";
  std::chrono::steady_clock::time_point deadline_;
  bool stop_ = false;
  std::thread thread_;
};

// Arms the watchdog for the life of one step.
class Watch {
 public:
  Watch(Watchdog& dog, const char* op) : dog_(dog) { dog_.Arm(op); }
  ~Watch() { dog_.Disarm(); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  Watchdog& dog_;
};

class OdbcBackend : public Backend {
 public:
  OdbcBackend(std::unique_ptr<Handles> h, Dbms dbms)
      : h_(std::move(h)), oracle_(dbms == Dbms::kOracle), wide_(oracle_ || kWideApi) {
    SQLUSMALLINT behaviour = SQL_CB_DELETE;
    if (Succeeded(
            SQLGetInfo(h_->dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof behaviour, nullptr)))
      preserve_ = behaviour == SQL_CB_PRESERVE;
  }
  ~OdbcBackend() override {
    Watch w(dog_, "Disconnect");
    for (Streamer* s : streaming_) s->Detach();
    owned_.clear();
    cache_.clear();
    util_.reset();
    // Nothing left pending is committed by accident.
    SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
    if (h_->connected) SQLDisconnect(h_->dbc);
    h_->connected = false;
  }

  // Autocommit off, as on the site's original database; on PostgreSQL texts
  // in UTF-8, lock waits bounded as on SQLite and the schema KvSystem in the
  // search path, for the statements that name its tables without it.
  int Setup() {
    Watch w(dog_, "Setup");
    if (!Succeeded(
            SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_OFF), 0)))
      return DbcStatus();
    util_ = std::make_unique<Stmt>(h_->dbc);
    if (!util_->ok()) return DbcStatus();
    if (!oracle_) {
      for (const std::string& sql :
           {std::string("SET client_encoding TO 'UTF8'"),
            "SET lock_timeout TO " + std::to_string(kLockWaitMs),
            std::string("SELECT set_config('search_path', current_setting('search_path') || "
                        "', kvsystem', false)")})
        if (int status = Direct(sql); status != kOk) return status;
    }
    return Commit();
  }

  int Query(const Statement& st, std::span<const HostVar> in, ResultSet* rs,
            std::size_t maxRows) override {
    Watch w(dog_, st.op);
    return Protected(false, [&]() {
      Prepared* p = nullptr;
      std::unique_ptr<Prepared> fresh;
      std::vector<BoundValue> values;
      int status = Execute(st, in, Use::kRead, &p, &fresh, &values);
      if (status != kOk) return status;
      rs->columns = static_cast<int>(p->kinds.size());
      std::size_t rows = 0;
      SQLRETURN r = SQL_NO_DATA;
      while (!(maxRows && rows >= maxRows) && Succeeded(r = SQLFetch(p->h.get()))) {
        status = ReadRow(p->h.get(), p->kinds, rs);
        if (status != kOk) break;
        ++rows;
      }
      if (status == kOk && !(maxRows && rows >= maxRows) && r != SQL_NO_DATA)
        status = StmtStatus(p->h.get());
      SQLFreeStmt(p->h.get(), SQL_CLOSE);
      return status;
    });
  }

  // A cursor fetches its rows from the driver as it goes; the statement's
  // handle is its own while it is open. Where the driver closes cursors at a
  // commit, the open cursors read the rest of their rows ahead first.
  int OpenCursor(const Statement& st, std::span<const HostVar> in,
                 std::unique_ptr<BackendCursor>* out) override {
    if (st.snapshot) return Backend::OpenCursor(st, in, out);
    Watch w(dog_, st.op);
    std::unique_ptr<Streamer> cursor;
    const int status = Protected(false, [&]() {
      Prepared* p = nullptr;
      std::unique_ptr<Prepared> fresh;
      std::vector<BoundValue> values;
      int s = Execute(st, in, Use::kCursor, &p, &fresh, &values);
      if (s == kOk) {
        p->busy = true;
        if (fresh) owned_.push_back(std::move(fresh));
        cursor = std::make_unique<Streamer>(this, p, std::move(values), st.op);
      }
      return s;
    });
    if (status == kOk) *out = std::move(cursor);
    return status;
  }

  int Exec(const Statement& st, std::span<const HostVar> in, long* changes) override {
    *changes = 0;
    Watch w(dog_, st.op);
    return Protected(true, [&]() {
      Prepared* p = nullptr;
      std::unique_ptr<Prepared> fresh;
      std::vector<BoundValue> values;
      const int status = Execute(st, in, Use::kWrite, &p, &fresh, &values);
      if (status != kOk) return status;
      SQLLEN n = 0;
      if (Succeeded(SQLRowCount(p->h.get(), &n)) && n > 0) *changes = static_cast<long>(n);
      SQLFreeStmt(p->h.get(), SQL_CLOSE);
      return status;
    });
  }

  int Savepoint(std::string_view name) override {
    if (!IsName(name)) return kInvalidIdentifier;
    Watch w(dog_, "savepoint");
    const int status = Direct("SAVEPOINT " + std::string(name));
    if (status == kOk) {
      savepoints_.emplace_back(name);
      clean_ = false;
      anchor_ = std::string(name);
    } else {
      AfterFailure();
    }
    return status;
  }

  int RollbackTo(std::string_view name) override {
    auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), name);
    // Unknown here, so unknown to the database: answered without asking it.
    if (it == savepoints_.rend()) return kUnknownSavepoint;
    Watch w(dog_, "rollback");
    const int status = Direct("ROLLBACK TO SAVEPOINT " + std::string(name));
    if (status == kOk) {
      savepoints_.erase(it.base(), savepoints_.end());
      anchor_ = std::string(name);
    } else {
      Recover();
    }
    return status;
  }

  // Through SQLEndTran. A commit that fails is followed by a rollback, so
  // that nothing of the transaction stays pending.
  int Commit() override {
    Watch w(dog_, kCommitWork.op);
    ReadAheadBeforeEnd();
    int status = kOk;
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_COMMIT))) {
      status = DbcStatus();
      SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
    }
    Reset();
    return status;
  }

  int Rollback() override {
    Watch w(dog_, "Rollback");
    ReadAheadBeforeEnd();
    const int status =
        Succeeded(SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK)) ? kOk : DbcStatus();
    Reset();
    return status;
  }

  // PostgreSQL: the advisory lock the PostgreSQL backend takes for the
  // workplace, so that runs through either backend take turns; its wait is
  // bounded by lock_timeout. Oracle: a user lock of DBMS_LOCK with a timeout,
  // held across commits (the login needs EXECUTE on DBMS_LOCK).
  int LockWorkplace(std::string_view apl) override {
    Watch w(dog_, "LockWorkplace");
    return oracle_ ? OracleLock(apl, true) : Advisory("pg_advisory_lock", apl);
  }
  int UnlockWorkplace(std::string_view apl) override {
    Watch w(dog_, "UnlockWorkplace");
    return oracle_ ? OracleLock(apl, false) : Advisory("pg_advisory_unlock", apl);
  }

  // A pass reads and writes one state of the database: its transaction runs
  // at REPEATABLE READ on PostgreSQL (a snapshot from its first statement) and
  // SERIALIZABLE on Oracle (the same, as Oracle has it); every other
  // transaction of the connection at READ COMMITTED, as before.
  int BeginPass() override {
    Watch w(dog_, "BeginPass");
    if (int status = Commit(); status != kOk) return status;
    const SQLULEN level = oracle_ ? SQL_TXN_SERIALIZABLE : SQL_TXN_REPEATABLE_READ;
    if (!Succeeded(SQLSetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION, AttrValue(level), 0)))
      return DbcStatus();
    Reset();
    passFailure_ = kOk;
    SetInPass(true);
    return kOk;
  }

  // The transaction begins with SET TRANSACTION READ ONLY: Oracle then reads
  // one consistent state for the whole of it, PostgreSQL (at repeatable
  // read) a snapshot; both refuse writes in it.
  int BeginReadOnly() override {
    Watch w(dog_, "BeginReadOnly");
    if (int status = Commit(); status != kOk) return status;
    if (!oracle_ && !Succeeded(SQLSetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION,
                                                 AttrValue(SQL_TXN_REPEATABLE_READ), 0)))
      return DbcStatus();
    Reset();
    const int status = Direct("SET TRANSACTION READ ONLY");
    if (status != kOk) EndReadOnly();
    return status;
  }

  int EndReadOnly() override {
    int status = Rollback();
    Watch w(dog_, "EndReadOnly");
    if (!oracle_ &&
        !Succeeded(SQLSetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION,
                                     AttrValue(SQL_TXN_READ_COMMITTED), 0)) &&
        status == kOk)
      status = DbcStatus();
    return status;
  }

  int EndPass(bool commit) override {
    SetInPass(false);
    int status;
    if (commit && passFailure_ != kOk) {
      Rollback();
      status = passFailure_;
    } else {
      status = commit ? Commit() : Rollback();
    }
    Watch w(dog_, "EndPass");
    if (!Succeeded(SQLSetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION,
                                     AttrValue(SQL_TXN_READ_COMMITTED), 0)) &&
        status == kOk)
      status = DbcStatus();
    return status;
  }

  // Oracle keeps a savepoint until the transaction ends: nothing to release.
  int ReleaseSavepoint(std::string_view name) override {
    auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), name);
    if (it == savepoints_.rend()) return kUnknownSavepoint;
    savepoints_.erase(std::prev(it.base()), savepoints_.end());
    anchor_.clear();
    if (oracle_) return kOk;
    Watch w(dog_, "release");
    return Direct("RELEASE SAVEPOINT " + std::string(name));
  }

  std::string ExecutedText(const Statement& st) override {
    return TranslateForOdbc(st, Dialect()).text;
  }
  // The statements as written for Oracle; narrowed in PostgreSQL's dialect.
  bool Narrows() const override { return !oracle_; }

 private:
  struct Prepared {
    Stmt h;
    OdbcTranslation t;
    std::vector<Cell::Kind> kinds;  // of the result columns, known after the first execution
    bool described = false;
    bool busy = false;   // an open cursor fetches from it
    bool owned = false;  // prepared for one cursor only, freed at its close
  };

  rt::Dialect Dialect() const { return oracle_ ? Dialect::kOracle : Dialect::kPostgres; }

  // The status of a failure; whatever the database said, a connection the
  // driver finds gone is a lost connection (a server shut down, a broken
  // network).
  int StmtStatus(SQLHSTMT h) const {
    const Diag d = FirstDiag(SQL_HANDLE_STMT, h);
    return Dead() ? kConnectionLost : OdbcStatus(oracle_, d.state, d.native);
  }
  int DbcStatus() const {
    const Diag d = FirstDiag(SQL_HANDLE_DBC, h_->dbc);
    return Dead() ? kConnectionLost : OdbcStatus(oracle_, d.state, d.native);
  }
  bool Dead() const {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return Succeeded(SQLGetConnectAttr(h_->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
  }

  // A control statement on the connection's own handle.
  int Direct(const std::string& sql) {
    const SQLRETURN r = ExecDirectText(util_->get(), sql);
    const int status = Succeeded(r) || r == SQL_NO_DATA ? kOk : StmtStatus(util_->get());
    SQLFreeStmt(util_->get(), SQL_CLOSE);
    return status;
  }

  // Oracle undoes a failed statement alone and keeps its transaction. A
  // PostgreSQL server aborts the transaction instead (unless the driver rolls
  // the statement back itself, as psqlODBC does by default), so a statement
  // runs where a failure can be undone alone:
  //  - only reads since the last commit: the whole transaction is rolled back;
  //  - a savepoint as the transaction's last change: rolled back to it;
  //  - other changes: the statement runs inside a savepoint of its own.
  template <typename F>
  int Protected(bool changes, F&& run) {
    // Within a pass a failed statement fails the pass, whose transaction is
    // then rolled back whole: nothing to undo alone.
    if (InPass()) return run();
    const bool wrap = !oracle_ && !clean_ && anchor_.empty();
    if (wrap) {
      if (int status = Direct("SAVEPOINT pelvaro_stmt"); status != kOk) {
        Recover();
        return status;
      }
    }
    const int status = run();
    if (wrap) {
      if (status < 0) Direct("ROLLBACK TO SAVEPOINT pelvaro_stmt");
      Direct("RELEASE SAVEPOINT pelvaro_stmt");
    } else if (status < 0) {
      AfterFailure();
    }
    if (status == kOk && changes) {
      clean_ = false;
      anchor_.clear();
    }
    return status;
  }

  // A failed statement outside a savepoint of its own (see Protected).
  void AfterFailure() {
    if (oracle_ || InPass()) return;
    if (!anchor_.empty()) {
      if (Direct("ROLLBACK TO SAVEPOINT " + anchor_) != kOk) Recover();
    } else if (clean_) {
      SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
      Reset();
    } else {
      Recover();
    }
  }

  // Last resort when a control statement failed: the open transaction goes.
  void Recover() {
    if (oracle_) return;
    if (InPass()) {
      // The pass's transaction is in doubt: it must not commit.
      if (passFailure_ == kOk) passFailure_ = kOtherError - 25;
      return;
    }
    SQLEndTran(SQL_HANDLE_DBC, h_->dbc, SQL_ROLLBACK);
    Reset();
  }

  void Reset() {
    clean_ = true;
    anchor_.clear();
    savepoints_.clear();
  }

  void ReadAheadBeforeEnd() {
    if (preserve_) return;
    for (Streamer* s : streaming_) s->ReadAhead();
  }

  // The prepared statement of `st`: the cached one, or while an open cursor
  // holds the cached one, a new one of the caller's (*fresh).
  int PrepareFor(const Statement& st, Prepared** out, std::unique_ptr<Prepared>* fresh) {
    std::string key;
    StatementKey(st, &key);
    auto it = cache_.find(key);
    Prepared* cached = it == cache_.end() ? nullptr : it->second.get();
    if (cached && !cached->busy) {
      *out = cached;
      return kOk;
    }
    auto p = std::make_unique<Prepared>();
    p->t = TranslateForOdbc(st, Dialect());
    p->h = Stmt(h_->dbc);
    if (!p->h.ok()) return DbcStatus();
    if (!Succeeded(PrepareText(p->h.get(), p->t.text))) return StmtStatus(p->h.get());
    if (cached) {
      // A second handle of a statement that an open cursor holds.
      p->kinds = cached->kinds;
      p->described = cached->described;
      p->owned = true;
      *out = p.get();
      *fresh = std::move(p);
      return kOk;
    }
    *out = p.get();
    cache_.emplace(std::move(key), std::move(p));
    return kOk;
  }

  enum class Use { kRead, kCursor, kWrite };

  // Binds the inputs (each '?' the value of its parameter) and runs the
  // statement; *out is the prepared statement, ready to fetch, and *fresh
  // holds it when it is not the cached one.
  int Execute(const Statement& st, std::span<const HostVar> in, Use use, Prepared** out,
              std::unique_ptr<Prepared>* fresh, std::vector<BoundValue>* values) {
    Prepared* p = nullptr;
    if (int status = PrepareFor(st, &p, fresh); status != kOk) return status;
    SQLHSTMT h = p->h.get();
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    values->assign(static_cast<std::size_t>(p->t.params), BoundValue());
    const std::size_t n = std::min<std::size_t>(values->size(), in.size());
    for (std::size_t i = 0; i < n; ++i) Convert(in[i], &(*values)[i]);
    for (std::size_t k = 0; k < p->t.binds.size(); ++k) {
      const int param = p->t.binds[k] - 1;
      if (param < 0 || static_cast<std::size_t>(param) >= n) return kInvalidIdentifier;
      if (int status = Bind(h, static_cast<SQLUSMALLINT>(k + 1), in[param], &(*values)[param]);
          status != kOk)
        return status;
    }
    // Oracle's reads never wait for a lock; a write waits at most the lock
    // limit, then fails as a timeout.
    if (oracle_ && use == Use::kWrite)
      SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, AttrValue(kLockWaitMs / 1000), 0);
    const SQLRETURN r = SQLExecute(h);
    if (!Succeeded(r) && r != SQL_NO_DATA) {
      const int status = StmtStatus(h);
      SQLFreeStmt(h, SQL_CLOSE);
      return status;
    }
    if (!p->described) {
      if (int status = Describe(p); status != kOk) {
        SQLFreeStmt(h, SQL_CLOSE);
        return status;
      }
    }
    *out = p;
    return kOk;
  }

  // The kinds of the result columns: integers, other numbers, the rest text.
  int Describe(Prepared* p) {
    SQLSMALLINT cols = 0;
    if (!Succeeded(SQLNumResultCols(p->h.get(), &cols))) return StmtStatus(p->h.get());
    p->kinds.assign(static_cast<std::size_t>(std::max<SQLSMALLINT>(cols, 0)), Cell::kText);
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      SQLCHAR name[2];
      SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!Succeeded(SQLDescribeCol(p->h.get(), static_cast<SQLUSMALLINT>(c), name, sizeof name,
                                    &nameLen, &type, &size, &digits, &nullable)))
        return StmtStatus(p->h.get());
      switch (type) {
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_TINYINT:
        case SQL_BIT:
          p->kinds[c - 1] = Cell::kInt;
          break;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
          p->kinds[c - 1] = Cell::kReal;
          break;
        default:
          p->kinds[c - 1] = Cell::kText;
          break;
      }
    }
    p->described = true;
    return kOk;
  }

  void Convert(const HostVar& v, BoundValue* b) const {
    switch (v.kind) {
      case HostKind::kText: {
        const char* t = static_cast<const char*>(v.addr);
        const std::string_view text(t, strnlen(t, static_cast<std::size_t>(std::max(v.width, 0))));
        if (wide_) {
          AppendUtf16(text, &b->text);
          b->length = static_cast<SQLLEN>(b->text.size() * sizeof(char16_t));
        } else {
          AppendUtf8(text, &b->chars);
          b->length = static_cast<SQLLEN>(b->chars.size());
        }
        break;
      }
      case HostKind::kInt16:
        b->integer = *static_cast<const std::int16_t*>(v.addr);
        break;
      case HostKind::kInt32:
        b->integer = *static_cast<const std::int32_t*>(v.addr);
        break;
      case HostKind::kFloat64: {
        b->real = *static_cast<const double*>(v.addr);
        // PostgreSQL: the shortest text that reads back as the same double.
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, b->real);
        b->chars.assign(buf, r.ptr);
        b->length = static_cast<SQLLEN>(b->chars.size());
        break;
      }
    }
  }

  int Bind(SQLHSTMT h, SQLUSMALLINT at, const HostVar& v, BoundValue* b) {
    SQLRETURN r;
    switch (v.kind) {
      case HostKind::kText:
        // A text of the database's own character set (VARCHAR, not NVARCHAR,
        // so that an index on the column serves the comparison).
        if (wide_)
          r = SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARCHAR,
                               static_cast<SQLULEN>(std::max(v.width, 1)), 0, b->text.data(),
                               b->length, &b->length);
        else
          r = SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                               static_cast<SQLULEN>(std::max(v.width, 1)) * 4, 0, b->chars.data(),
                               b->length, &b->length);
        break;
      case HostKind::kInt16:
      case HostKind::kInt32:
        r = SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b->integer, 0,
                             nullptr);
        break;
      case HostKind::kFloat64:
        if (oracle_)
          r = SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b->real, 0,
                               nullptr);
        else
          r = SQLBindParameter(h, at, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DOUBLE, 17, 0,
                               b->chars.data(), b->length, &b->length);
        break;
      default:
        return kInvalidIdentifier;
    }
    return Succeeded(r) ? kOk : StmtStatus(h);
  }

  // A text column of the current row, whole, into *text: UTF-16 from an
  // Oracle driver, and from any driver on Windows (converted by the driver
  // from the database's character set), else the bytes of the client
  // encoding UTF-8 from PostgreSQL's driver (converted here, as on the
  // PostgreSQL backend, whatever the locale).
  template <typename Unit, typename Text>
  int ReadText(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, bool* null, Text* text) const {
    text->clear();
    Unit buf[512];
    SQLLEN ind = 0;
    for (;;) {
      const SQLRETURN r = SQLGetData(h, col, type, buf, sizeof buf, &ind);
      if (r == SQL_NO_DATA) break;
      if (!Succeeded(r)) return StmtStatus(h);
      if (ind == SQL_NULL_DATA) {
        *null = true;
        break;
      }
      const bool whole = ind != SQL_NO_TOTAL && ind < static_cast<SQLLEN>(sizeof buf);
      text->append(buf, whole ? static_cast<std::size_t>(ind) / sizeof(Unit)
                              : sizeof buf / sizeof(Unit) - 1);
      if (whole || r == SQL_SUCCESS) break;
    }
    return kOk;
  }

  // Reads the current row of h into rs, one cell per column.
  int ReadRow(SQLHSTMT h, const std::vector<Cell::Kind>& kinds, ResultSet* rs) {
    for (std::size_t c = 0; c < kinds.size(); ++c) {
      Cell cell;
      const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(c + 1);
      SQLLEN ind = 0;
      SQLRETURN r;
      switch (kinds[c]) {
        case Cell::kInt: {
          SQLBIGINT v = 0;
          r = SQLGetData(h, col, SQL_C_SBIGINT, &v, sizeof v, &ind);
          if (!Succeeded(r)) return StmtStatus(h);
          if (ind != SQL_NULL_DATA) {
            cell.kind = Cell::kInt;
            cell.i = v;
          }
          break;
        }
        case Cell::kReal: {
          double v = 0;
          r = SQLGetData(h, col, SQL_C_DOUBLE, &v, sizeof v, &ind);
          if (!Succeeded(r)) return StmtStatus(h);
          if (ind != SQL_NULL_DATA) {
            cell.kind = Cell::kReal;
            cell.d = v;
          }
          break;
        }
        default: {
          // In pieces until the whole text is read; one byte per character
          // in the program's character set.
          bool null = false;
          const int status = wide_ ? ReadText<char16_t>(h, col, SQL_C_WCHAR, &null, &wideText_)
                                   : ReadText<char>(h, col, SQL_C_CHAR, &null, &narrow_);
          if (status != kOk) return status;
          if (!null) {
            cell.kind = Cell::kText;
            cell.off = static_cast<std::uint32_t>(rs->arena.size());
            if (wide_)
              AppendCp1252(std::u16string_view(wideText_), &rs->arena);
            else
              AppendCp1252(std::string_view(narrow_), &rs->arena);
            cell.len = static_cast<std::uint32_t>(rs->arena.size() - cell.off);
          }
          break;
        }
      }
      rs->cells.push_back(cell);
    }
    return kOk;
  }

  int Advisory(const char* function, std::string_view apl) {
    std::int32_t space = 0, key = 0;
    WorkplaceLockKeys(apl, &space, &key);
    const std::string sql = std::string("SELECT ") + function + "(" + std::to_string(space) + ", " +
                            std::to_string(key) + ")";
    return Protected(false, [&]() { return Direct(sql); });
  }

  // DBMS_LOCK.REQUEST answers 0 (granted), 1 (timeout), 2 (deadlock), 3
  // (parameter error), 4 (held already), 5 (illegal handle); RELEASE 0, 3,
  // 4 (not held), 5.
  int OracleLock(std::string_view apl, bool take) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : apl) {
      h ^= c;
      h *= 16777619u;
    }
    const std::string id = std::to_string(h % 1073741824u);
    const std::string sql = take ? "BEGIN ? := DBMS_LOCK.REQUEST(" + id + ", DBMS_LOCK.X_MODE, " +
                                       std::to_string(kLockWaitMs / 1000) + ", FALSE); END;"
                                 : "BEGIN ? := DBMS_LOCK.RELEASE(" + id + "); END;";
    SQLINTEGER result = -1;
    SQLLEN ind = 0;
    SQLHSTMT s = util_->get();
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    SQLBindParameter(s, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &result, 0, &ind);
    const SQLRETURN r = ExecDirectText(s, sql);
    const int status = Succeeded(r) ? kOk : StmtStatus(s);
    SQLFreeStmt(s, SQL_CLOSE);
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    if (status != kOk) return status;
    if (result == 0 || result == 4) return kOk;
    if (result == 1 || result == 2) return kResourceBusy;
    return kOtherError - 99;
  }

  // A cursor whose rows the driver delivers one by one. Rows read ahead
  // before a commit (where the driver would close the cursor) wait in ahead_.
  class Streamer final : public BackendCursor {
   public:
    Streamer(OdbcBackend* owner, Prepared* p, std::vector<BoundValue> values, const char* op)
        : owner_(owner), p_(p), values_(std::move(values)), op_(op) {
      owner_->streaming_.push_back(this);
    }
    ~Streamer() override {
      Close();
      if (owner_) std::erase(owner_->streaming_, this);
    }

    int Fetch(std::span<const HostVar> out) override {
      if (next_ < ahead_.Rows()) {
        CopyRow(ahead_, next_++, out);
        return kOk;
      }
      if (!p_) return end_;
      Watch w(owner_->dog_, op_);
      row_.Clear();
      const int status = Pull(&row_);
      if (status != kOk) return status;
      CopyRow(row_, 0, out);
      return kOk;
    }

    int Close() override {
      if (p_) {
        Watch w(owner_->dog_, op_);
        Release();
      }
      ahead_.Clear();
      next_ = 0;
      return kOk;
    }

    // The remaining rows into ahead_; the statement is done with.
    void ReadAhead() {
      if (ahead_.columns == 0 && p_) ahead_.columns = static_cast<int>(p_->kinds.size());
      while (p_ && Pull(&ahead_) == kOk) {
      }
    }

    void Detach() {
      p_ = nullptr;
      owner_ = nullptr;
    }

   private:
    // The next row appended to rs: kOk, or the end of the rows (kNoData or
    // the failure), after which the statement is released.
    int Pull(ResultSet* rs) {
      SQLHSTMT h = p_->h.get();
      const SQLRETURN r = SQLFetch(h);
      if (Succeeded(r)) {
        if (rs->columns == 0) rs->columns = static_cast<int>(p_->kinds.size());
        const std::size_t cells = rs->cells.size();
        end_ = owner_->ReadRow(h, p_->kinds, rs);
        if (end_ == kOk) return kOk;
        rs->cells.resize(cells);
      } else {
        end_ = r == SQL_NO_DATA ? kNoData : owner_->StmtStatus(h);
      }
      Release();
      if (end_ < 0) owner_->AfterFailure();
      return end_;
    }

    void Release() {
      if (!p_) return;
      SQLFreeStmt(p_->h.get(), SQL_CLOSE);
      p_->busy = false;
      if (p_->owned) std::erase_if(owner_->owned_, [this](const auto& q) { return q.get() == p_; });
      p_ = nullptr;
    }

    OdbcBackend* owner_;
    Prepared* p_;
    std::vector<BoundValue> values_;  // the inputs it was opened with
    const char* op_;
    ResultSet row_;
    ResultSet ahead_;
    std::size_t next_ = 0;
    int end_ = kNoData;
  };

  std::unique_ptr<Handles> h_;
  bool oracle_;
  bool preserve_ = false;  // cursors stay open across a commit
  std::unique_ptr<Stmt> util_;
  std::unordered_map<std::string, std::unique_ptr<Prepared>> cache_;
  std::vector<std::unique_ptr<Prepared>> owned_;  // handles of cursors beside the cached ones
  std::vector<Streamer*> streaming_;              // the open cursors
  bool clean_ = true;                             // nothing but reads since the last commit
  std::string anchor_;                            // the savepoint that is the last change
  std::vector<std::string> savepoints_;           // of the open transaction, oldest first
  bool wide_;                                     // texts travel in UTF-16
  std::u16string wideText_;                       // a text column as it arrives
  std::string narrow_;
  int passFailure_ = kOk;  // a failure that forbids the pass's commit
  Watchdog dog_;
};

}  // namespace

int OpenOdbcBackend(const std::string& conn, const std::string& user, const std::string& password,
                    std::unique_ptr<Backend>* out, std::string* message) {
  auto h = std::make_unique<odbc::Handles>();
  odbc::Dbms dbms = odbc::Dbms::kOther;
  int status = odbc::ConnectHandles(conn, user, password, h.get(), &dbms, message);
  if (status != kOk) return status;
  auto backend = std::make_unique<OdbcBackend>(std::move(h), dbms);
  status = backend->Setup();
  if (status != kOk) {
    if (message) *message = "the session settings failed with status " + std::to_string(status);
    return status;
  }
  *out = std::move(backend);
  return kOk;
}

}  // namespace pelvaro::rt
