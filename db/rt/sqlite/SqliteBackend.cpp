#include "db/rt/sqlite/SqliteBackend.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/rt/Charset.h"
#include "db/rt/Schema.h"
#include "db/rt/Translate.h"
#include "util/Clock.h"
#include "util/Env.h"

namespace pelvaro::rt {

// SQLite result codes and the status codes they map to. Errors that have no
// Oracle number of their own map to -(20000 + SQLite's primary code).
//   SQLITE_CONSTRAINT_PRIMARYKEY, _UNIQUE   -1      unique key violated
//   SQLITE_CONSTRAINT_NOTNULL               -1400   NULL into a NOT NULL column
//   SQLITE_BUSY, SQLITE_LOCKED              -54     resource busy
//   "no such table"                         -942    table or view does not exist
//   "no such column"                        -904    invalid identifier
//   a date text that names no instant       -1861   literal does not match format string
//   SQLITE_TOOBIG                           -12899  value too large
//   SQLITE_CANTOPEN (connect)               -(20000 + 14)
//   SQLITE_NOTADB (connect)                 -(20000 + 26)
//   anything else                           -(20000 + primary code)
namespace {
constexpr const char* kDateFormatMessage = "literal does not match format string";
}  // namespace

int SqliteStatus(int code, const char* message) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return kOk;
  switch (code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      return kUniqueViolation;
    case SQLITE_CONSTRAINT_NOTNULL:
      return kNotNull;
    default:
      break;
  }
  int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return kResourceBusy;
  if (primary == SQLITE_TOOBIG) return kValueTooLarge;
  if (primary == SQLITE_ERROR && message) {
    if (std::strstr(message, "no such table")) return kNoSuchTable;
    if (std::strstr(message, "no such column")) return kInvalidIdentifier;
    if (std::strstr(message, kDateFormatMessage)) return kDateFormat;
  }
  return kOtherError - primary;
}

namespace {

// Where each digit of a yyyymmddHHMMSS text stands in 'YYYY-MM-DD HH:MM:SS'.
constexpr int kStoredAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};

bool Digits(const unsigned char* s, int from, int n) {
  for (int i = from; i < from + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int Number(const unsigned char* s, int from, int n) {
  int v = 0;
  for (int i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// pelvaro_to_date(text, 'yyyymmdd' | 'yyyymmddHH24MISS'): the stored form
// 'YYYY-MM-DD HH:MM:SS' of a date text. An empty text or NULL is no date; a
// text that names no instant fails the statement.
void ToDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const unsigned char* s = sqlite3_value_text(argv[0]);
  const unsigned char* fmt = sqlite3_value_text(argv[1]);
  const int n = sqlite3_value_bytes(argv[0]);
  if (!s || n == 0) {
    sqlite3_result_null(ctx);
    return;
  }
  const bool withTime = fmt && std::strcmp(reinterpret_cast<const char*>(fmt), "yyyymmdd") != 0;
  const int want = withTime ? 14 : 8;
  bool ok = n == want && Digits(s, 0, want);
  if (ok) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = Number(s, 0, 4), m = Number(s, 4, 2), d = Number(s, 6, 2);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    ok = y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    if (ok && withTime) ok = Number(s, 8, 2) < 24 && Number(s, 10, 2) < 60 && Number(s, 12, 2) < 60;
  }
  if (!ok) {
    sqlite3_result_error(ctx, kDateFormatMessage, -1);
    return;
  }
  char out[20] = "0000-00-00 00:00:00";
  for (int i = 0; i < want; ++i) out[kStoredAt[i]] = static_cast<char>(s[i]);
  sqlite3_result_text(ctx, out, 19, SQLITE_TRANSIENT);
}

// The formats of pelvaro_to_char and what strftime() calls them.
struct CharFormat {
  const char* name;
  const char* strftime;
  bool date, time;
};
constexpr CharFormat kCharFormats[] = {
    {"yyyymmdd", "%Y%m%d", true, false},
    {"HH24MISS", "%H%M%S", false, true},
    {"yyyymmddHH24MISS", "%Y%m%d%H%M%S", true, true},
};

// A stored date in one of the forms the program writes: 'YYYY-MM-DD
// HH:MM:SS', a bare day 'YYYY-MM-DD' or a bare time 'HH:MM:SS' (which SQLite
// reads as a time on 2000-01-01), each naming an instant that exists. Fills
// the fourteen digits yyyymmddHHMMSS; false for any other text.
bool CanonicalStamp(const unsigned char* s, int n, char* digits) {
  const unsigned char* day = nullptr;
  const unsigned char* time = nullptr;
  if (n == 19 && s[10] == ' ') {
    day = s;
    time = s + 11;
  } else if (n == 10) {
    day = s;
  } else if (n == 8) {
    time = s;
  } else {
    return false;
  }
  if (day) {
    if (!Digits(day, 0, 4) || day[4] != '-' || !Digits(day, 5, 2) || day[7] != '-' ||
        !Digits(day, 8, 2))
      return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = Number(day, 0, 4), m = Number(day, 5, 2), d = Number(day, 8, 2);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap ? 1 : 0))
      return false;
    std::memcpy(digits, day, 4);
    std::memcpy(digits + 4, day + 5, 2);
    std::memcpy(digits + 6, day + 8, 2);
  } else {
    std::copy_n("20000101", 8, digits);  // digits only, no terminator
  }
  if (time) {
    if (!Digits(time, 0, 2) || time[2] != ':' || !Digits(time, 3, 2) || time[5] != ':' ||
        !Digits(time, 6, 2))
      return false;
    if (Number(time, 0, 2) > 23 || Number(time, 3, 2) > 59 || Number(time, 6, 2) > 59) return false;
    std::memcpy(digits + 8, time, 2);
    std::memcpy(digits + 10, time + 3, 2);
    std::memcpy(digits + 12, time + 6, 2);
  } else {
    std::copy_n("000000", 6, digits + 8);
  }
  return true;
}

// pelvaro_to_char(x, 'yyyymmdd' | 'HH24MISS' | 'yyyymmddHH24MISS'): exactly
// what strftime('%Y%m%d' | '%H%M%S' | '%Y%m%d%H%M%S', x) gives, the
// translation of TO_CHAR. The stored forms of a valid instant are converted
// here; anything else (NULL, numbers, other texts, days that do not exist,
// which strftime moves on or refuses) is left to the connection's own
// strftime(), so that both always agree.
void ToChar(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The format is a constant of the statement: looked up once, kept with it.
  const auto* format = static_cast<const CharFormat*>(sqlite3_get_auxdata(ctx, 1));
  if (!format) {
    const auto* fmt = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    for (const CharFormat& f : kCharFormats)
      if (fmt && std::strcmp(fmt, f.name) == 0) format = &f;
    if (!format) {
      sqlite3_result_error(ctx, "pelvaro_to_char: unknown format", -1);
      return;
    }
    sqlite3_set_auxdata(ctx, 1, const_cast<CharFormat*>(format), nullptr);
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  char digits[14];
  // The stored bytes: a text that is not UTF-8 fails the form and goes the
  // long way below.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT &&
      CanonicalStamp(static_cast<const unsigned char*>(sqlite3_value_blob(argv[0])),
                     sqlite3_value_bytes(argv[0]), digits)) {
    const int from = format->date ? 0 : 8;
    const int to = format->time ? 14 : 8;
    sqlite3_result_text(ctx, digits + from, to - from, SQLITE_TRANSIENT);
    return;
  }
  sqlite3_stmt* st = nullptr;
  sqlite3* db = sqlite3_context_db_handle(ctx);
  int rc = sqlite3_prepare_v2(db, "SELECT strftime(?1,?2)", -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_bind_text(st, 1, format->strftime, -1, SQLITE_STATIC);
  if (rc == SQLITE_OK) rc = sqlite3_bind_value(st, 2, argv[0]);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc == SQLITE_ROW)
    sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
  else
    sqlite3_result_error_code(ctx, rc == SQLITE_OK || rc == SQLITE_DONE ? SQLITE_ERROR : rc);
  sqlite3_finalize(st);
}

// A stored text as the program holds it. SQLite keeps texts as UTF-8, so
// they are turned into the program's Windows-1252, one byte per character (a
// character the code page lacks reads as '?'); the field's width then cuts
// characters, not bytes. A text that is not valid UTF-8 was written by an
// earlier version, which stored the program's bytes as they were: it is taken
// as those bytes, as that version read it.
std::string_view ProgramText(std::string_view stored, std::string* scratch) {
  if (IsAscii(stored) || !IsUtf8(stored)) return stored;
  scratch->clear();
  AppendCp1252(stored, scratch);
  return *scratch;
}

class SqliteBackend : public Backend {
 public:
  SqliteBackend(sqlite3* db, bool utf8) : db_(db), utf8_(utf8) {}
  ~SqliteBackend() override {
    for (Stepper* c : steppers_) c->Detach();
    for (auto& [key, stmt] : cache_) sqlite3_finalize(stmt.handle);
    for (auto& [key, stmt] : control_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  int Query(const Statement& st, std::span<const HostVar> in, ResultSet* rs,
            std::size_t maxRows) override {
    sqlite3_stmt* h = nullptr;
    int status = Prepare(st, in, &h);
    if (status != kOk) return status;
    const int cols = sqlite3_column_count(h);
    rs->columns = cols;
    int rc;
    std::size_t rows = 0;
    while ((rc = sqlite3_step(h)) == SQLITE_ROW) {
      for (int c = 0; c < cols; ++c)
        rs->cells.push_back(ReadCell(h, c, &rs->arena, utf8_, &scratch_));
      if (maxRows && ++rows >= maxRows) {
        rc = SQLITE_DONE;
        break;
      }
    }
    status = rc == SQLITE_DONE ? kOk : LastStatus();
    sqlite3_reset(h);
    return status;
  }

  // A cursor steps its statement as it fetches: one row in memory at a time.
  int OpenCursor(const Statement& st, std::span<const HostVar> in,
                 std::unique_ptr<BackendCursor>* out) override {
    if (st.snapshot) return Backend::OpenCursor(st, in, out);
    sqlite3_stmt* h = nullptr;
    // The inputs are copied: the caller's buffers may change before a fetch.
    // A statement another open cursor steps gets a handle of its own.
    bool own = false;
    const int status = Prepare(st, in, &h, SQLITE_TRANSIENT, &own);
    if (status == kOk) *out = std::make_unique<Stepper>(this, h, own);
    return status;
  }

  int Exec(const Statement& st, std::span<const HostVar> in, long* changes) override {
    sqlite3_stmt* h = nullptr;
    int status = Prepare(st, in, &h);
    if (status != kOk) return status;
    int rc;
    while ((rc = sqlite3_step(h)) == SQLITE_ROW) {
    }
    status = rc == SQLITE_DONE ? kOk : LastStatus();
    *changes = status == kOk ? sqlite3_changes(db_) : 0;
    sqlite3_reset(h);
    return status;
  }

  int Savepoint(std::string_view name) override {
    if (!IsName(name)) return kInvalidIdentifier;
    // A transaction takes the write lock first, so that it waits for another
    // writer with the busy timeout instead of failing midway.
    const bool began = sqlite3_get_autocommit(db_);
    if (began) {
      if (int status = Run("BEGIN IMMEDIATE"); status != kOk) return status;
      savepoints_.clear();
    }
    const int status = Run("SAVEPOINT " + std::string(name));
    if (status == kOk) {
      savepoints_.emplace_back(name);
    } else if (began) {
      Run("ROLLBACK");
    }
    return status;
  }

  // Rolled back to the savepoint that opened the transaction, nothing is
  // pending: the transaction ends and its write lock goes back. A nested
  // savepoint of the same name keeps what lies before it. Within a pass the
  // savepoint goes too, so that they do not pile up.
  int RollbackTo(std::string_view name) override {
    if (sqlite3_get_autocommit(db_)) savepoints_.clear();
    for (std::size_t k = savepoints_.size(); k-- > 0;) {
      if (savepoints_[k] != name) continue;
      savepoints_.resize(k + 1);
      if (k == 0 && !InPass()) return Rollback();
      const int status = Run("ROLLBACK TO " + std::string(name));
      if (status == kOk && InPass()) return ReleaseSavepoint(name);
      return status;
    }
    return kUnknownSavepoint;
  }

  int ReleaseSavepoint(std::string_view name) override {
    if (sqlite3_get_autocommit(db_)) savepoints_.clear();
    for (std::size_t k = savepoints_.size(); k-- > 0;) {
      if (savepoints_[k] != name) continue;
      savepoints_.resize(k);
      return Run("RELEASE " + std::string(name));
    }
    return kUnknownSavepoint;
  }

  // The pass's transaction holds the write lock of the database file from
  // its start: its reads see one state, and no other writer changes the file
  // until it ends. That lock is the workplace lock too (see LockWorkplace).
  int BeginPass() override {
    if (!sqlite3_get_autocommit(db_)) {
      if (int status = Commit(); status != kOk) return status;
    }
    savepoints_.clear();
    const int status = Run("BEGIN IMMEDIATE");
    if (status == kOk) SetInPass(true);
    return status;
  }

  // Under WAL a deferred transaction reads one snapshot from its first read
  // on, and writers do not wait for it; query_only refuses every write.
  int BeginReadOnly() override {
    if (!sqlite3_get_autocommit(db_)) {
      if (int status = Commit(); status != kOk) return status;
    }
    savepoints_.clear();
    int status = Run("PRAGMA query_only=1");
    if (status == kOk) status = Run("BEGIN DEFERRED");
    if (status != kOk) Run("PRAGMA query_only=0");
    return status;
  }

  int EndReadOnly() override {
    savepoints_.clear();
    const int status = sqlite3_get_autocommit(db_) ? kOk : Run("ROLLBACK");
    const int writable = Run("PRAGMA query_only=0");
    return status != kOk ? status : writable;
  }

  int EndPass(bool commit) override {
    const bool wasInPass = InPass();
    SetInPass(false);
    savepoints_.clear();
    if (sqlite3_get_autocommit(db_)) {
      // SQLite rolls a transaction back by itself after some failures (a
      // full disk, an I/O error): what the pass wrote is gone.
      return commit && wasInPass ? kOtherError - SQLITE_ABORT : kOk;
    }
    if (!commit) return Run("ROLLBACK");
    const int status = Run("COMMIT");
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }

  int Commit() override {
    savepoints_.clear();
    if (sqlite3_get_autocommit(db_)) return kOk;  // nothing pending
    const int status = Run("COMMIT");
    // A commit that failed (a full disk, an I/O error) may leave the
    // transaction open: it is undone, never committed later by accident.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }

  int Rollback() override {
    savepoints_.clear();
    if (sqlite3_get_autocommit(db_)) return kOk;
    return Run("ROLLBACK");
  }

  // The pass's write transaction (BeginPass) is the workplace lock: SQLite
  // lets one writer at a time into the file, whatever name a run opened it
  // by (it follows symbolic links to the file), and the lock goes with the
  // transaction when the process ends.
  int LockWorkplace(std::string_view) override { return kOk; }
  int UnlockWorkplace(std::string_view) override { return kOk; }

  bool Narrows() const override { return true; }
  std::string ExecutedText(const Statement& st) override {
    return Translate(st, Dialect::kSqlite).text;
  }

 private:
  struct Prepared {
    sqlite3_stmt* handle = nullptr;
    int params = 0;
  };

  int LastStatus() const {
    return SqliteStatus(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
  }

  // A transaction statement (BEGIN, SAVEPOINT, COMMIT, ROLLBACK), prepared
  // once per text for the connection: a guarded write runs three of them.
  int Run(const std::string& sql) {
    auto it = control_.find(sql);
    if (it == control_.end()) {
      sqlite3_stmt* h = nullptr;
      if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &h, nullptr) != SQLITE_OK) {
        const int status = LastStatus();
        sqlite3_finalize(h);
        return status;
      }
      it = control_.emplace(sql, h).first;
    }
    const int rc = sqlite3_step(it->second);
    const int status = rc == SQLITE_DONE || rc == SQLITE_ROW ? kOk : LastStatus();
    sqlite3_reset(it->second);
    return status;
  }

  // Savepoint names are the program's own identifiers.
  static bool IsName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
  }

  static Cell ReadCell(sqlite3_stmt* h, int c, std::string* arena, bool utf8,
                       std::string* scratch) {
    const char* text = nullptr;
    Cell cell = ReadCell(h, c, &text, utf8, scratch);
    if (cell.kind == Cell::kText) {
      cell.off = static_cast<std::uint32_t>(arena->size());
      arena->append(text, cell.len);
    }
    return cell;
  }

  // One column of the current row; a text stays in the statement, at *text,
  // until the next step. In a UTF-8 database a text is taken as the bytes it
  // is stored as: without the NUL that sqlite3_column_text would add to a
  // copy of its own. The column is read through its value, one call into the
  // statement instead of three: the connection has no mutex
  // (SQLITE_OPEN_NOMUTEX), so the value needs no protection. A text that is
  // not ASCII is converted (see ProgramText) into *scratch, valid until the
  // next call.
  static Cell ReadCell(sqlite3_stmt* h, int c, const char** text, bool utf8, std::string* scratch) {
    Cell cell;
    sqlite3_value* v = sqlite3_column_value(h, c);
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER:
        cell.kind = Cell::kInt;
        cell.i = sqlite3_value_int64(v);
        break;
      case SQLITE_FLOAT:
        cell.kind = Cell::kReal;
        cell.d = sqlite3_value_double(v);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const char* p =
            reinterpret_cast<const char*>(utf8 ? sqlite3_value_blob(v) : sqlite3_value_text(v));
        const int n = sqlite3_value_bytes(v);
        cell.kind = Cell::kText;
        // A NUL inside a text ends it, as it would in the program's buffers.
        const std::size_t len = p ? strnlen(p, static_cast<std::size_t>(n)) : 0;
        const std::string_view t = ProgramText(std::string_view(p ? p : "", len), scratch);
        cell.len = static_cast<std::uint32_t>(t.size());
        *text = t.data();
        break;
      }
      default:
        break;
    }
    return cell;
  }

  int Compile(const Statement& st, Prepared* p) {
    Translation t = Translate(st, Dialect::kSqlite);
    p->params = t.params;
    int rc = sqlite3_prepare_v3(db_, t.text.c_str(), static_cast<int>(t.text.size()),
                                SQLITE_PREPARE_PERSISTENT, &p->handle, nullptr);
    if (rc == SQLITE_OK) return kOk;
    const int status = SqliteStatus(rc, sqlite3_errmsg(db_));
    sqlite3_finalize(p->handle);
    p->handle = nullptr;
    return status;
  }

  bool Held(sqlite3_stmt* h) const {
    return std::any_of(steppers_.begin(), steppers_.end(),
                       [h](const Stepper* c) { return c->handle() == h; });
  }

  // Prepares once per statement for the whole connection, then binds. With
  // `own`, a statement whose cached handle an open cursor holds is prepared
  // anew into a handle of the caller's (*own set), which it finalizes.
  int Prepare(const Statement& st, std::span<const HostVar> in, sqlite3_stmt** out,
              sqlite3_destructor_type texts = SQLITE_STATIC, bool* own = nullptr) {
    StatementKey(st, &key_);
    auto it = cache_.find(key_);
    if (it == cache_.end()) {
      Prepared p;
      if (int status = Compile(st, &p); status != kOk) return status;
      it = cache_.emplace(key_, p).first;
    }
    Prepared p = it->second;
    if (own && Held(p.handle)) {
      if (int status = Compile(st, &p); status != kOk) return status;
      *own = true;
    }
    sqlite3_stmt* h = p.handle;
    sqlite3_clear_bindings(h);
    const int n = std::min<int>(p.params, static_cast<int>(in.size()));
    for (int i = 0; i < n; ++i) {
      const HostVar& v = in[i];
      int rc = SQLITE_OK;
      switch (v.kind) {
        case HostKind::kText: {
          // Stored as UTF-8, as SQLite and its tools keep texts.
          const char* s = static_cast<const char*>(v.addr);
          const std::string_view t(s, strnlen(s, static_cast<std::size_t>(v.width)));
          if (IsAscii(t)) {
            rc = sqlite3_bind_text(h, i + 1, s, static_cast<int>(t.size()), texts);
          } else {
            std::string utf8;
            AppendUtf8(t, &utf8);
            rc = sqlite3_bind_text64(h, i + 1, utf8.data(), utf8.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
          }
          break;
        }
        case HostKind::kInt16:
          rc = sqlite3_bind_int(h, i + 1, *static_cast<const std::int16_t*>(v.addr));
          break;
        case HostKind::kInt32:
          rc = sqlite3_bind_int(h, i + 1, *static_cast<const std::int32_t*>(v.addr));
          break;
        case HostKind::kFloat64:
          rc = sqlite3_bind_double(h, i + 1, *static_cast<const double*>(v.addr));
          break;
      }
      if (rc != SQLITE_OK) return SqliteStatus(rc, sqlite3_errmsg(db_));
    }
    *out = h;
    return kOk;
  }

  // An open cursor: the cached statement, stepped row by row.
  class Stepper final : public BackendCursor {
   public:
    Stepper(SqliteBackend* owner, sqlite3_stmt* h, bool own) : owner_(owner), h_(h), own_(own) {
      owner_->steppers_.push_back(this);
    }
    sqlite3_stmt* handle() const { return h_; }
    ~Stepper() override {
      Close();
      if (owner_) std::erase(owner_->steppers_, this);
    }
    // The connection closes before the cursor: the statement goes with it.
    void Detach() {
      if (h_ && own_) sqlite3_finalize(h_);
      h_ = nullptr;
      owner_ = nullptr;
    }
    int Fetch(std::span<const HostVar> out) override {
      if (!h_) return kInvalidCursor;
      const int rc = sqlite3_step(h_);
      if (rc == SQLITE_DONE) return kNoData;
      if (rc != SQLITE_ROW) return owner_ ? owner_->LastStatus() : kNotConnected;
      // Each column straight from the statement into its output.
      const std::size_t n =
          std::min<std::size_t>(out.size(), static_cast<std::size_t>(sqlite3_column_count(h_)));
      for (std::size_t c = 0; c < n; ++c) {
        const char* text = nullptr;
        const Cell cell =
            ReadCell(h_, static_cast<int>(c), &text, owner_->utf8_, &owner_->scratch_);
        CopyValue(cell, text, out[c]);
      }
      return kOk;
    }
    int Close() override {
      if (h_ && own_)
        sqlite3_finalize(h_);
      else if (h_)
        sqlite3_reset(h_);
      h_ = nullptr;
      return kOk;
    }

   private:
    SqliteBackend* owner_;
    sqlite3_stmt* h_;
    bool own_;  // a handle of its own, not the cached one
  };

  sqlite3* db_;
  bool utf8_;                            // the database's texts are stored as UTF-8
  std::string scratch_;                  // a text read, converted to the program's character set
  std::vector<Stepper*> steppers_;       // the open cursors
  std::vector<std::string> savepoints_;  // of the open transaction, outermost first
  std::unordered_map<std::string, Prepared> cache_;         // by StatementKey
  std::string key_;                                         // the key looked up last
  std::unordered_map<std::string, sqlite3_stmt*> control_;  // see Run
};

}  // namespace

// pelvaro_now(): the database's current time, 'YYYY-MM-DD HH:MM:SS'. The
// embedded database has no clock of its own: it is the program's clock.
void Now(sqlite3_context* ctx, int, sqlite3_value**) {
  char ts[15];
  pelvaro::TimestampText(pelvaro::CurrentEnv()->Now(), ts);
  char out[20] = "0000-00-00 00:00:00";
  for (int i = 0; i < 14; ++i) out[kStoredAt[i]] = ts[i];
  sqlite3_result_text(ctx, out, 19, SQLITE_TRANSIENT);
}

void RegisterSqliteFunctions(sqlite3* db) {
  sqlite3_create_function_v2(db, "pelvaro_now", 0, SQLITE_UTF8, nullptr, Now, nullptr, nullptr,
                             nullptr);
  sqlite3_create_function_v2(db, "pelvaro_to_date", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             ToDate, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "pelvaro_to_char", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             ToChar, nullptr, nullptr, nullptr);
}

namespace {

// SQLite keeps memory statistics unless told otherwise, at the cost of a
// mutex and counting on every allocation; nothing here reads them. The
// setting is taken only before the library initializes: at start-up, before
// main and before any thread, so that no other SQLite call can run meanwhile.
const bool kMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

}  // namespace

bool SqliteMemoryStatisticsOff() { return kMemoryStatisticsOff; }

namespace {

// SQLite's words for a file that did not open as a database: a file that is
// not there or no file is named as such.
std::string WhyNotOpened(const std::string& path, sqlite3* db) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::string("no database file ") + path + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return path + " is not a file";
  std::string words = path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
  if (db && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY)
    words += " (file or folder not writable?)";
  return words;
}

}  // namespace

int OpenSqliteBackend(const std::string& path, std::unique_ptr<Backend>* out, std::string* words) {
  // An empty name would open a private temporary database: a missing
  // configuration must fail the connect instead.
  if (path.empty()) {
    if (words) *words = "no database named";
    return kOtherError - SQLITE_CANTOPEN;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (words) *words = WhyNotOpened(path, db);
    sqlite3_close_v2(db);
    return kOtherError - (rc & 0xff);
  }
  sqlite3_busy_timeout(db, kLockWaitMs);
  RegisterSqliteFunctions(db);
  // WAL with synchronous=NORMAL: every commit is ordered and atomic; a crash
  // can lose only the latest commits, which a rerun rebuilds.
  // Two processes that switch one file to WAL at once can meet in a lock
  // that the busy handler does not wait out; the switch is tried again
  // within the lock limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  while ((rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr,
                            nullptr, nullptr)) == SQLITE_BUSY &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool utf8 = false;
  if (rc == SQLITE_OK) {
    // A file that is not a database fails here at the latest.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(
        db, "PRAGMA encoding",
        [](void* flag, int n, char** values, char**) {
          *static_cast<bool*>(flag) = n == 1 && values[0] && std::strcmp(values[0], "UTF-8") == 0;
          return 0;
        },
        &utf8, nullptr);
  }
  if (rc != SQLITE_OK) {
    int code = sqlite3_extended_errcode(db);
    if (words) *words = WhyNotOpened(path, db);
    sqlite3_close_v2(db);
    return kOtherError - (code & 0xff);
  }
  *out = std::make_unique<SqliteBackend>(db, utf8);
  return kOk;
}

bool CreateSqliteDatabase(const std::string& path, std::string* error) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    *error = "file exists already: " + path;
    return false;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    char* msg = nullptr;
    rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_exec(db, (std::string("BEGIN;") + kSchemaSqlite + "COMMIT;").c_str(), nullptr,
                        nullptr, &msg);
    }
    if (rc != SQLITE_OK) {
      *error = msg ? msg : sqlite3_errmsg(db);
      sqlite3_free(msg);
    }
  } else {
    *error = sqlite3_errmsg(db);
  }
  sqlite3_close_v2(db);
  if (rc != SQLITE_OK) ::unlink(path.c_str());
  return rc == SQLITE_OK;
}

}  // namespace pelvaro::rt
