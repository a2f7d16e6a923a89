#include "db/rt/pg/PgBackend.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <cstdint>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/rt/Charset.h"
#include "db/rt/Schema.h"
#include "db/rt/SqlState.h"
#include "db/rt/Translate.h"

namespace pelvaro::rt {

namespace {

constexpr int kConnectTimeoutMs = 30000;

// Type numbers of the result columns that read as numbers.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kOidOid = 26,
              kFloat4Oid = 700, kFloat8Oid = 701, kNumericOid = 1700;

// Notices and warnings of the server go nowhere: the program has no console.
void Quiet(void*, const char*) {}

// The SQLSTATE inside a verbose libpq message ("FATAL:  28P01:  ..."), or "".
std::string StateInMessage(const char* msg) {
  if (!msg) return {};
  std::string_view s(msg);
  for (std::size_t i = 0; i + 8 <= s.size(); ++i) {
    if (s[i] != ':' || s[i + 1] != ' ' || s[i + 2] != ' ') continue;
    std::string_view code = s.substr(i + 3, 5);
    if (i + 8 < s.size() && s[i + 8] == ':' && std::all_of(code.begin(), code.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z');
        }))
      return std::string(code);
  }
  return {};
}

// A failed connect:
//   connection string not readable            -12154  connect identifier not resolved
//   password needed but none given, 28P01,
//   28000 (wrong password, unknown role)      -1017   invalid username/password
//   3D000 (database does not exist)           -12514  service not known
//   53300 (too many connections)              -18     maximum number of sessions
//   57P03 (server starting or shutting down)  -1033   initialization or shutdown in progress
//   server not reached (no socket, refused,
//   unknown host)                             -12541  no listener
//   no answer within the connect timeout      -12170  connect timeout
//   any other SQLSTATE                        as for a statement
int PgConnectStatus(PGconn* conn, bool timedOut) {
  if (timedOut) return kConnectTimeout;
  if (PQconnectionNeedsPassword(conn)) return kLoginRefused;
  const std::string state = StateInMessage(PQerrorMessage(conn));
  if (state.empty()) return kNoListener;
  if (state == "28P01" || state == "28000") return kLoginRefused;
  if (state == "3D000") return kNoSuchService;
  if (state == "53300") return kMaxSessions;
  if (state == "57P03") return kStartingUp;
  return SqlStateStatus(state.c_str());
}

// libpq's words for a failed connect as they read without the verbose
// form: the SQLSTATE after a severity ("FATAL:  28P01: ...") and the LOCATION
// lines left out, the lines joined.
std::string ConnectWords(const char* msg) {
  std::string out;
  std::string_view s = msg ? msg : "";
  while (!s.empty()) {
    const std::size_t nl = s.find('\n');
    std::string line(s.substr(0, nl));
    s = nl == std::string_view::npos ? std::string_view() : s.substr(nl + 1);
    if (line.rfind("LOCATION:", 0) == 0) continue;
    const std::string state = StateInMessage(line.c_str());
    const std::size_t at = state.empty() ? std::string::npos : line.find(":  " + state + ":");
    if (at != std::string::npos) {
      std::size_t end = at + 3 + state.size() + 1;
      while (end < line.size() && line[end] == ' ') ++end;
      line.erase(at + 3, end - at - 3);
    }
    if (!out.empty()) out += ' ';
    out += line;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Opens a connection; the password never leaves this function but to libpq.
int OpenConnection(const std::string& conninfo, const std::string& user,
                   const std::string& password, PGconn** out, std::string* words) {
  *out = nullptr;
  char* parseError = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
  if (!parsed) {
    *words = parseError ? ConnectWords(parseError) : "out of memory";
    PQfreemem(parseError);
    return kConnectStringTooLong;
  }
  PQfreemem(parseError);
  PQconninfoFree(parsed);

  // The connection string may override what comes before it; the credentials
  // of the configuration file come last and win. TCP keepalives find a peer
  // that is gone while a statement waits (a Unix socket ignores them).
  std::vector<const char*> keys = {
      "fallback_application_name", "connect_timeout",  "keepalives", "keepalives_idle",
      "keepalives_interval",       "keepalives_count", "dbname"};
  std::vector<const char*> values = {"pelvaro", "30", "1", "30", "10", "3", conninfo.c_str()};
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
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
  if (!conn) {
    *words = "out of memory";
    return kNoListener;
  }
  PQsetNoticeProcessor(conn, Quiet, nullptr);
  // Verbose messages carry the SQLSTATE of a refused login.
  PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
  bool timedOut = false;
  if (PQstatus(conn) != CONNECTION_BAD) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    while (poll != PGRES_POLLING_OK && poll != PGRES_POLLING_FAILED) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      pollfd p{PQsocket(conn), static_cast<short>(poll == PGRES_POLLING_READING ? POLLIN : POLLOUT),
               0};
      if (p.fd < 0) break;
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno != EINTR) break;
      if (n == 0) continue;
      poll = PQconnectPoll(conn);
    }
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    int status = PgConnectStatus(conn, timedOut);
    *words = timedOut ? "no answer of the server within " +
                            std::to_string(kConnectTimeoutMs / 1000) + " s"
                      : ConnectWords(PQerrorMessage(conn));
    PQfinish(conn);
    return status;
  }
  PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
  // Sends never block: every wait for the server is one of ours, bounded.
  PQsetnonblocking(conn, 1);
  *out = conn;
  return kOk;
}

// One statement result that frees itself.
class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
  Result& operator=(PGresult* r) {
    PQclear(r_);
    r_ = r;
    return *this;
  }
  PGresult* get() const { return r_; }
  PGresult* release() {
    PGresult* r = r_;
    r_ = nullptr;
    return r;
  }
  bool Ok() const {
    ExecStatusType s = PQresultStatus(r_);
    return r_ && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
  }

 private:
  PGresult* r_;
};

// A savepoint name folded to lower case as the server folds it; empty when
// it is no plain identifier.
std::string FoldedName(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

class PgBackend : public Backend {
 public:
  explicit PgBackend(PGconn* conn) : conn_(conn) {}
  ~PgBackend() override {
    if (streaming_) streaming_->Detach();
    PQfinish(conn_);
  }

  int Query(const Statement& st, std::span<const HostVar> in, ResultSet* rs,
            std::size_t maxRows) override {
    return Protected(false, [&]() {
      Result r;
      int status = Run(st, in, &r);
      if (status == kOk) Materialise(r.get(), rs, maxRows);
      return status;
    });
  }

  // Outside a transaction, and within a pass, a cursor streams its rows, one
  // result per row, from its prepared statement; any other step on the
  // connection first reads the rest of them into the cursor, so that it may
  // run between two fetches. Within another transaction (only writes not yet
  // committed open one) it reads its rows whole at OPEN.
  int OpenCursor(const Statement& st, std::span<const HostVar> in,
                 std::unique_ptr<BackendCursor>* out) override {
    Quiesce();
    if (st.snapshot || !(Idle() || InPass())) return Backend::OpenCursor(st, in, out);
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    int status = kOk;
    const Prepared* p = PrepareOnce(st, &status);
    if (!p) return status;
    Bind(*p, in);
    if (!PQsendQueryPrepared(conn_, p->name.c_str(), p->params, pointers_.data(), nullptr, nullptr,
                             0) ||
        !Flush())
      return StatusOf(nullptr);
    PQsetSingleRowMode(conn_);
    auto cursor = std::make_unique<Streamer>(this);
    // The first result shows at OPEN whether the statement runs at all.
    status = cursor->ReadAhead();
    if (status != kOk && status != kNoData) return status;
    *out = std::move(cursor);
    return kOk;
  }

  int Exec(const Statement& st, std::span<const HostVar> in, long* changes) override {
    *changes = 0;
    return Protected(true, [&]() {
      Result r;
      int status = Run(st, in, &r);
      if (status == kOk) *changes = RowsTouched(r.get());
      return status;
    });
  }

  // The guarded write in one round trip: BEGIN when idle (else the
  // savepoint), the statement and COMMIT sent together (pipeline mode). In a
  // transaction of its own the statement needs no savepoint to be undone
  // alone: only when it fails is the transaction opened again with the
  // savepoint set, as a rollback to it leaves it.
  int GuardedWrite(const WriteStatement& ws, std::span<const HostVar> in,
                   bool zeroRowsIsNoData) override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    const std::string name = FoldedName(SavepointName(ws.savepoint));
    if (name.empty()) return kInvalidIdentifier;
    int prepareStatus = kOk;
    const Prepared* p = PrepareOnce(ws.stmt, &prepareStatus);
    if (!p) return prepareStatus;
    Bind(*p, in);
    if (InPass()) return PassWrite(*p, name, zeroRowsIsNoData);
    const bool idle = Idle();
    if (!PQenterPipelineMode(conn_)) return Backend::GuardedWrite(ws, in, zeroRowsIsNoData);
    const std::string savepoint = "SAVEPOINT " + name;
    bool sent = PQsendQueryParams(conn_, idle ? "BEGIN" : savepoint.c_str(), 0, nullptr, nullptr,
                                  nullptr, nullptr, 0);
    sent = sent && PQsendQueryPrepared(conn_, p->name.c_str(), p->params, pointers_.data(), nullptr,
                                       nullptr, 0);
    sent = sent && PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
    sent = sent && PQpipelineSync(conn_) && Flush();
    std::vector<Result> results;
    const bool complete = sent && Collect(3, &results);
    PQexitPipelineMode(conn_);
    if (!complete) {
      Reset();
      return PQstatus(conn_) == CONNECTION_OK ? kConnectionLost : StatusOf(nullptr);
    }
    const Result& opening = results[0];  // BEGIN or the savepoint
    const Result& statement = results[1];
    const Result& commit = results[2];
    if (!opening.Ok() || !statement.Ok()) {
      // The statement (or what opened it) failed; the COMMIT was skipped.
      const int status = StatusOf(opening.Ok() ? statement.get() : opening.get());
      if (idle) Reset();
      if (!opening.Ok()) {
        if (PQtransactionStatus(conn_) == PQTRANS_INERROR) Recover();
      } else if (idle) {
        // Its transaction held nothing else: it goes, and a new one holds
        // the savepoint.
        if (Simple("ROLLBACK; BEGIN; " + savepoint) == kOk) {
          savepoints_.push_back(name);
          clean_ = false;
          anchor_ = name;
        } else if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
          Recover();
        }
      } else {
        // Undone up to the savepoint, which is rolled back to.
        savepoints_.push_back(name);
        clean_ = false;
        anchor_ = name;
        RollbackTo(name);
      }
      return status;
    }
    Reset();
    // A COMMIT the server refuses ends the transaction rolled back.
    if (!commit.Ok()) {
      const int status = StatusOf(commit.get());
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Simple("ROLLBACK");
      return status;
    }
    NoteRowsProcessed(RowsTouched(statement.get()));
    if (zeroRowsIsNoData && RowsTouched(statement.get()) == 0) return kNoData;
    return kOk;
  }

  bool Narrows() const override { return true; }
  std::string ExecutedText(const Statement& st) override {
    return Translate(st, Dialect::kPostgres).text;
  }

  // Session settings every connection works with: ISO dates, exact floats,
  // texts in UTF-8 (each converted to and from the program's single-byte
  // character set here, so that a character the program cannot hold fails no
  // read), lock waits bounded as on SQLite, and the schema KvSystem in the
  // search path, for the statements that name its tables without it.
  int Setup() {
    const std::string sql =
        "SET DateStyle TO ISO; SET extra_float_digits TO 1; "
        "SET client_encoding TO 'UTF8'; SET lock_timeout TO " +
        std::to_string(kLockWaitMs) +
        "; SELECT set_config('search_path', current_setting('search_path') || "
        "', kvsystem', false)";
    Result r = ExecText(sql);
    return r.Ok() ? kOk : StatusOf(r.get());
  }

  // A pass reads and writes one snapshot of the database, taken at its first
  // statement (after the workplace lock): REPEATABLE READ. Another session's
  // change to a row the pass writes fails the pass (40001).
  int BeginPass() override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    if (!Idle()) {
      if (int status = Commit(); status != kOk) return status;
    }
    Reset();
    const int status = Simple("BEGIN ISOLATION LEVEL REPEATABLE READ");
    if (status == kOk) {
      SetInPass(true);
    } else if (!Idle()) {
      Recover();
    }
    return status;
  }

  // A snapshot for the whole transaction, and the server refuses writes.
  int BeginReadOnly() override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    if (!Idle()) {
      if (int status = Commit(); status != kOk) return status;
    }
    Reset();
    const int status = Simple("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (status != kOk && !Idle()) Recover();
    return status;
  }

  int EndReadOnly() override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    const int status = Idle() ? kOk : Simple("ROLLBACK");
    Reset();
    return status;
  }

  int EndPass(bool commit) override {
    const bool wasInPass = InPass();
    SetInPass(false);
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    if (Idle()) return commit && wasInPass ? kOtherError - 25 : kOk;
    int status = kOk;
    if (!commit) {
      status = Simple("ROLLBACK");
    } else if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      // A failure the pass did not examine aborted the transaction: a COMMIT
      // would roll it back and answer success.
      Simple("ROLLBACK");
      status = kOtherError - 25;
    } else {
      Result r = ExecText("COMMIT");
      status = r.Ok() ? kOk : StatusOf(r.get());
      if (status == kOk && std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
        status = kOtherError - 25;
      if (PQstatus(conn_) == CONNECTION_OK && !Idle()) Simple("ROLLBACK");
    }
    Reset();
    return status;
  }

  int ReleaseSavepoint(std::string_view text) override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    const std::string name = FoldedName(text);
    auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), name);
    if (Idle() || it == savepoints_.rend()) return kUnknownSavepoint;
    const int status = Simple("RELEASE SAVEPOINT " + name);
    if (status == kOk) {
      savepoints_.erase(std::prev(it.base()), savepoints_.end());
      anchor_.clear();
    }
    return status;
  }

 private:
  struct Prepared {
    std::string name;
    int params = 0;
  };

  // Oracle's transaction behaviour over PostgreSQL's: a change opens a
  // transaction (BEGIN when idle) that stays open until COMMIT WORK, and a
  // failing statement is undone alone, so that the transaction never stays
  // aborted. How depends on what the transaction
  // holds before the statement:
  //  - nothing (only reads since BEGIN): roll the whole transaction back;
  //  - a savepoint as its last change: roll back to that savepoint;
  //  - other changes: the statement runs inside an internal savepoint.
  //
  // A read outside a transaction runs on its own: it opens none.
  template <typename F>
  int Protected(bool changes, F&& run) {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    // Within a pass a failed statement fails the pass, whose transaction is
    // then rolled back whole: nothing to undo alone.
    if (InPass()) return run();
    if (Idle()) {
      Reset();
      if (!changes) return run();
      int status = Simple("BEGIN");
      if (status != kOk) return status;
    }
    const bool wrap = !clean_ && anchor_.empty();
    if (wrap) {
      int status = Simple("SAVEPOINT pelvaro_stmt");
      if (status != kOk) return status;
    }
    int status = run();
    if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      if (wrap)
        Simple("ROLLBACK TO SAVEPOINT pelvaro_stmt; RELEASE SAVEPOINT pelvaro_stmt");
      else if (!anchor_.empty())
        Simple("ROLLBACK TO SAVEPOINT " + anchor_);
      else
        Simple("ROLLBACK");
    } else if (wrap) {
      Simple("RELEASE SAVEPOINT pelvaro_stmt");
    }
    if (status == kOk && changes) {
      clean_ = false;
      anchor_.clear();
    }
    return status;
  }

  int Commit() override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return kOk;  // nothing to commit
    // A COMMIT the server refuses (a deferred constraint, a serialization
    // failure) ends the transaction rolled back.
    int status = Simple("COMMIT");
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Simple("ROLLBACK");
    Reset();
    return status;
  }

  int Rollback() override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return kOk;
    int status = Simple("ROLLBACK");
    Reset();
    return status;
  }

  int Savepoint(std::string_view text) override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    std::string name = FoldedName(text);
    if (name.empty()) return kInvalidIdentifier;
    const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    if (idle) Reset();
    int status = Simple((idle ? "BEGIN; SAVEPOINT " : "SAVEPOINT ") + name);
    if (status == kOk) {
      savepoints_.push_back(name);
      clean_ = false;
      anchor_ = name;
    } else if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      Recover();
    }
    return status;
  }

  int RollbackTo(std::string_view text) override {
    Quiesce();
    if (PQstatus(conn_) != CONNECTION_OK) return kNotConnected;
    std::string name = FoldedName(text);
    auto it = std::find(savepoints_.rbegin(), savepoints_.rend(), name);
    // Unknown here, so unknown to the server: answered without asking it,
    // which would abort the transaction.
    if (PQtransactionStatus(conn_) == PQTRANS_IDLE || it == savepoints_.rend())
      return kUnknownSavepoint;
    int status = Simple("ROLLBACK TO SAVEPOINT " + name);
    if (status == kOk) {
      savepoints_.erase(it.base(), savepoints_.end());
      anchor_ = name;
    } else if (PQtransactionStatus(conn_) == PQTRANS_INERROR) {
      Recover();
    }
    return status;
  }

  // A guarded write within a pass, in one round trip: the savepoint, the
  // statement and the savepoint's release sent together. A statement that
  // fails is undone alone (the release is skipped): rolled back to the
  // savepoint, the pass goes on.
  int PassWrite(const Prepared& p, const std::string& name, bool zeroRowsIsNoData) {
    if (!PQenterPipelineMode(conn_)) return kOtherError - 99;
    const std::string savepoint = "SAVEPOINT " + name;
    const std::string release = "RELEASE SAVEPOINT " + name;
    bool sent =
        PQsendQueryParams(conn_, savepoint.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    sent = sent && PQsendQueryPrepared(conn_, p.name.c_str(), p.params, pointers_.data(), nullptr,
                                       nullptr, 0);
    sent =
        sent && PQsendQueryParams(conn_, release.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    sent = sent && PQpipelineSync(conn_) && Flush();
    std::vector<Result> results;
    const bool complete = sent && Collect(3, &results);
    PQexitPipelineMode(conn_);
    if (!complete) return PQstatus(conn_) == CONNECTION_OK ? kConnectionLost : StatusOf(nullptr);
    const Result& opening = results[0];
    const Result& statement = results[1];
    if (!opening.Ok()) return StatusOf(opening.get());  // the transaction is aborted
    if (!statement.Ok()) {
      const int status = StatusOf(statement.get());
      Simple("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name);
      return status;
    }
    NoteRowsProcessed(RowsTouched(statement.get()));
    if (zeroRowsIsNoData && RowsTouched(statement.get()) == 0) return kNoData;
    return kOk;
  }

  // A session-level advisory lock: it outlives commits and rollbacks and goes
  // with the connection. Its wait is bounded by lock_timeout.
  int LockWorkplace(std::string_view apl) override { return Advisory("pg_advisory_lock", apl); }
  int UnlockWorkplace(std::string_view apl) override { return Advisory("pg_advisory_unlock", apl); }

  // Last resort when a control statement failed: the open transaction goes.
  void Recover() {
    Simple("ROLLBACK");
    Reset();
  }

  void Reset() {
    clean_ = true;
    anchor_.clear();
    savepoints_.clear();
  }

  int Advisory(const char* function, std::string_view apl) {
    std::int32_t space = 0, lockKey = 0;
    WorkplaceLockKeys(apl, &space, &lockKey);
    const std::string key = std::to_string(lockKey);
    const std::string sql =
        std::string("SELECT ") + function + "(" + std::to_string(space) + ", $1::int4)";
    return Protected(false, [&]() {
      const char* params[] = {key.c_str()};
      if (!PQsendQueryParams(conn_, sql.c_str(), 1, nullptr, params, nullptr, nullptr, 0))
        return StatusOf(nullptr);
      Result r = AllResults();
      return r.Ok() ? kOk : StatusOf(r.get());
    });
  }

  int Simple(const std::string& sql) {
    Quiesce();
    Result r = ExecText(sql);
    return r.Ok() ? kOk : StatusOf(r.get());
  }

  // What PQexec does, with every wait bounded: the text sent, its results
  // read; the last one answered (after a failure nothing more runs).
  Result ExecText(const std::string& sql) {
    if (!PQsendQuery(conn_, sql.c_str())) return Result();
    return AllResults();
  }

  // Every result of the command sent last, up to its end; the last one kept.
  Result AllResults() {
    Result last;
    if (!Flush()) return last;
    while (PGresult* r = NextResult()) last = r;
    return last;
  }

  // Sends what libpq holds for the server. False when the connection broke,
  // or the server took nothing within the limit (the connection is dropped).
  bool Flush() {
    const auto deadline = Deadline();
    for (;;) {
      const int f = PQflush(conn_);
      if (f == 0) return true;
      if (f < 0) return false;
      if (!Await(POLLOUT | POLLIN, deadline)) return false;
      if ((last_ & POLLIN) && !PQconsumeInput(conn_)) return false;
    }
  }

  // The next result of the command, waiting for it at most the server wait
  // limit; nullptr at its end, or when the connection broke or was dropped.
  PGresult* NextResult() {
    const auto deadline = Deadline();
    while (PQisBusy(conn_)) {
      if (!Await(POLLIN, deadline)) return nullptr;
      if (!PQconsumeInput(conn_)) break;  // PQgetResult tells the failure
    }
    return PQgetResult(conn_);
  }

  static std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ServerWaitMs());
  }

  // Waits for the socket; past the deadline the connection is dropped: the
  // server, if it ever answers, finds it closed and rolls back what was open.
  bool Await(short events, std::chrono::steady_clock::time_point deadline) {
    const int fd = PQsocket(conn_);
    if (fd < 0) return false;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        Drop();
        return false;
      }
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n > 0) {
        last_ = p.revents;
        return true;
      }
      if (n < 0 && errno != EINTR) return false;
    }
  }

  void Drop() {
    ::shutdown(PQsocket(conn_), SHUT_RDWR);
    PQconsumeInput(conn_);  // libpq sees the connection closed
  }

  bool Idle() const { return PQtransactionStatus(conn_) == PQTRANS_IDLE; }

  static long RowsTouched(const PGresult* r) {
    const char* n = PQcmdTuples(const_cast<PGresult*>(r));
    long v = 0;
    if (n && *n) std::from_chars(n, n + std::strlen(n), v);
    return v;
  }

  // Reads the results of a pipeline of `commands` ending in one sync: the
  // first result of each command in order. False when the connection broke.
  bool Collect(std::size_t commands, std::vector<Result>* out) {
    out->clear();
    out->resize(commands);
    std::size_t k = 0;
    int nulls = 0;
    for (;;) {
      PGresult* r = NextResult();
      if (!r) {
        // The end of one command's results; two in a row: nothing more comes.
        if (++nulls > 1 || PQstatus(conn_) != CONNECTION_OK) return false;
        ++k;
        continue;
      }
      nulls = 0;
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        return k == commands;
      }
      if (k < commands && !(*out)[k].get())
        (*out)[k] = r;
      else
        PQclear(r);
    }
  }

  // The streaming cursor reads the rest of its rows, so that the connection
  // is free for the next step.
  void Quiesce() {
    if (streaming_) streaming_->Drain();
  }

  int StatusOf(const PGresult* r) {
    if (PQstatus(conn_) != CONNECTION_OK) return kConnectionLost;
    return SqlStateStatus(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
  }

  // Prepares once per statement for the whole connection: the prepared
  // statement, or null with the failure's status in *status.
  const Prepared* PrepareOnce(const Statement& st, int* status) {
    std::string key;
    StatementKey(st, &key);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      Translation t = Translate(st, Dialect::kPostgres);
      Prepared p{"pelvaro_" + std::to_string(cache_.size() + 1), t.params};
      if (!PQsendPrepare(conn_, p.name.c_str(), t.text.c_str(), 0, nullptr)) {
        *status = StatusOf(nullptr);
        return nullptr;
      }
      Result r = AllResults();
      if (!r.Ok()) {
        *status = StatusOf(r.get());
        return nullptr;
      }
      it = cache_.emplace(std::move(key), std::move(p)).first;
    }
    *status = kOk;
    return &it->second;
  }

  // Binds every input as text of a type the server infers.
  void Bind(const Prepared& p, std::span<const HostVar> in) {
    values_.assign(static_cast<std::size_t>(p.params), std::string());
    pointers_.assign(static_cast<std::size_t>(p.params), nullptr);
    const std::size_t n = std::min<std::size_t>(values_.size(), in.size());
    for (std::size_t i = 0; i < n; ++i) {
      const HostVar& v = in[i];
      std::string& s = values_[i];
      switch (v.kind) {
        case HostKind::kText: {
          const char* t = static_cast<const char*>(v.addr);
          AppendUtf8(std::string_view(t, strnlen(t, static_cast<std::size_t>(v.width))), &s);
          break;
        }
        case HostKind::kInt16:
          s = std::to_string(*static_cast<const std::int16_t*>(v.addr));
          break;
        case HostKind::kInt32:
          s = std::to_string(*static_cast<const std::int32_t*>(v.addr));
          break;
        case HostKind::kFloat64: {
          char buf[32];
          auto r = std::to_chars(buf, buf + sizeof buf, *static_cast<const double*>(v.addr));
          s.assign(buf, r.ptr);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < values_.size(); ++i) pointers_[i] = values_[i].c_str();
  }

  int Run(const Statement& st, std::span<const HostVar> in, Result* out) {
    int status = kOk;
    const Prepared* p = PrepareOnce(st, &status);
    if (!p) return status;
    Bind(*p, in);
    if (!PQsendQueryPrepared(conn_, p->name.c_str(), p->params, pointers_.data(), nullptr, nullptr,
                             0))
      return StatusOf(nullptr);
    *out = AllResults().release();
    return out->Ok() ? kOk : StatusOf(out->get());
  }

  // A cursor whose statement's rows arrive one result each (single-row
  // mode). Rows read ahead, when another step needed the connection, wait in
  // `ahead_`; the failure that ended such a read waits behind them.
  class Streamer final : public BackendCursor {
   public:
    explicit Streamer(PgBackend* owner) : owner_(owner) { owner_->streaming_ = this; }
    ~Streamer() override { Close(); }

    int Fetch(std::span<const HostVar> out) override {
      if (next_ < ahead_.Rows()) {
        CopyRow(ahead_, next_++, out);
        return kOk;
      }
      if (owner_ && owner_->streaming_ == this) {
        const int status = Pull();
        if (status == kOk) {
          CopyRow(row_, 0, out);
          return kOk;
        }
        return status;
      }
      return end_;
    }

    int Close() override {
      // What is left goes unread.
      while (owner_ && owner_->streaming_ == this && Pull() == kOk) {
      }
      ahead_.Clear();
      next_ = 0;
      return kOk;
    }

    // The next result read ahead: a row waits for its fetch.
    int ReadAhead() {
      const int status = Pull();
      if (status == kOk) {
        if (ahead_.columns == 0) ahead_.columns = row_.columns;
        AppendRow(row_, 0, &ahead_);
      }
      return status;
    }

    // The next result of the statement into row_: kOk for a row, else the
    // end of the rows (kNoData or the failure), after which the connection is
    // free.
    int Pull() {
      PGresult* r = owner_->NextResult();
      if (r && PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        row_.Clear();
        Materialise(r, &row_, 0);
        PQclear(r);
        return kOk;
      }
      end_ = r && PQresultStatus(r) == PGRES_TUPLES_OK ? kNoData : owner_->StatusOf(r);
      PQclear(r);
      while ((r = owner_->NextResult()) != nullptr) PQclear(r);
      owner_->streaming_ = nullptr;
      return end_;
    }

    // Reads the remaining rows ahead; Fetch delivers them in turn.
    void Drain() {
      while (owner_->streaming_ == this && ReadAhead() == kOk) {
      }
    }

    void Detach() { owner_ = nullptr; }

   private:
    static void AppendRow(const ResultSet& from, std::size_t row, ResultSet* to) {
      for (int c = 0; c < from.columns; ++c) {
        Cell cell = from.cells[row * from.columns + c];
        if (cell.kind == Cell::kText) {
          const std::uint32_t off = static_cast<std::uint32_t>(to->arena.size());
          to->arena.append(from.arena, cell.off, cell.len);
          cell.off = off;
        }
        to->cells.push_back(cell);
      }
    }

    PgBackend* owner_;
    ResultSet row_;
    ResultSet ahead_;
    std::size_t next_ = 0;
    int end_ = kNoData;
  };

  static void Materialise(const PGresult* r, ResultSet* rs, std::size_t maxRows) {
    const int cols = PQnfields(r);
    std::size_t rows = static_cast<std::size_t>(PQntuples(r));
    if (maxRows && rows > maxRows) rows = maxRows;
    rs->columns = cols;
    std::vector<Cell::Kind> kinds(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) {
      switch (PQftype(r, c)) {
        case kBoolOid:
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid:
          kinds[c] = Cell::kInt;
          break;
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid:
          kinds[c] = Cell::kReal;
          break;
        default:
          kinds[c] = Cell::kText;
          break;
      }
    }
    rs->cells.reserve(rs->cells.size() + rows * static_cast<std::size_t>(cols));
    for (std::size_t row = 0; row < rows; ++row) {
      for (int c = 0; c < cols; ++c) {
        Cell cell;
        const int i = static_cast<int>(row);
        if (PQgetisnull(r, i, c)) {
          rs->cells.push_back(cell);
          continue;
        }
        const char* v = PQgetvalue(r, i, c);
        const std::size_t len = static_cast<std::size_t>(PQgetlength(r, i, c));
        cell.kind = kinds[c];
        switch (cell.kind) {
          case Cell::kInt:
            if (len == 1 && (*v == 't' || *v == 'f'))
              cell.i = *v == 't';
            else
              std::from_chars(v, v + len, cell.i);
            break;
          case Cell::kReal:
            std::from_chars(v, v + len, cell.d);
            break;
          default:
            // One byte per character in the program's character set.
            cell.off = static_cast<std::uint32_t>(rs->arena.size());
            AppendCp1252(std::string_view(v, len), &rs->arena);
            cell.len = static_cast<std::uint32_t>(rs->arena.size() - cell.off);
            break;
        }
        rs->cells.push_back(cell);
      }
    }
  }

  PGconn* conn_;
  short last_ = 0;                       // the events of the socket's last wait
  Streamer* streaming_ = nullptr;        // the cursor whose rows are arriving
  bool clean_ = true;                    // nothing but reads since BEGIN
  std::string anchor_;                   // the savepoint that is the transaction's last change
  std::vector<std::string> savepoints_;  // the savepoints of the open transaction, oldest first
  std::unordered_map<std::string, Prepared> cache_;
  std::vector<std::string> values_;
  std::vector<const char*> pointers_;
};

}  // namespace

int OpenPgBackend(const std::string& conninfo, const std::string& user, const std::string& password,
                  std::unique_ptr<Backend>* out, std::string* words) {
  PGconn* conn = nullptr;
  std::string said;
  int status = OpenConnection(conninfo, user, password, &conn, &said);
  if (status != kOk) {
    if (words) *words = said;
    return status;
  }
  auto backend = std::make_unique<PgBackend>(conn);
  status = backend->Setup();
  if (status != kOk) {
    if (words) *words = "the session settings failed with status " + std::to_string(status);
    return status;
  }
  *out = std::move(backend);
  return kOk;
}

namespace {

// The tables created over a libpq connection.
class PgDdl final : public DdlSession {
 public:
  explicit PgDdl(PGconn* conn) : conn_(conn) {}
  bool Run(const std::string& sql, std::string* words) override {
    Result r(PQexec(conn_, sql.c_str()));
    if (!r.Ok()) *words = PQerrorMessage(conn_);
    return r.Ok();
  }
  bool SelectNumber(const std::string& sql, long* value, std::string* words) override {
    Result r(PQexec(conn_, sql.c_str()));
    if (!r.Ok() || PQntuples(r.get()) != 1) {
      *words = PQerrorMessage(conn_);
      return false;
    }
    *value = std::strtol(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    return true;
  }
  bool Begin(std::string* words) override { return Run("BEGIN", words); }
  bool Commit(std::string* words) override { return Run("COMMIT", words); }
  void Rollback() override { PQclear(PQexec(conn_, "ROLLBACK")); }

 private:
  PGconn* conn_;
};

}  // namespace

TablesCreated CreatePgTables(const std::string& conninfo, const std::string& user,
                             const std::string& password, std::string* text) {
  PGconn* conn = nullptr;
  std::string words;
  const int status = OpenConnection(conninfo, user, password, &conn, &words);
  if (status != kOk) {
    *text =
        "no connection to the PostgreSQL database: status " + std::to_string(status) + ": " + words;
    return TablesCreated::kFailed;
  }
  std::unique_ptr<PGconn, void (*)(PGconn*)> guard(conn, PQfinish);
  PgDdl session(conn);
  return CreatePostgresSchema(session, text) ? TablesCreated::kCreated : TablesCreated::kFailed;
}

}  // namespace pelvaro::rt
