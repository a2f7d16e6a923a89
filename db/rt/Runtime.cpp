/*
 * Keeps one process-wide backend and routes each runtime call through it, answering kNotConnected
 * when none is installed. Connect opens a backend from the connect string, passes it through the
 * optional wrapper and installs it. Query results come back as cells, and CopyRow, CopyCell and
 * CopyValue convert them into host variables, clamping integers and cutting texts. Cursors
 * remember the statement's narrow bits when the backend narrows, so that Fetch can spread a
 * shortened row back over the written outputs. Execute and the guarded write leave their
 * touched-row count in one global that RowsProcessed reads.
 */
#include "db/rt/Runtime.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "db/rt/Door.h"

namespace pelvaro::rt {

const Statement kCommitWork{"CommitWork", "COMMIT WORK"};

namespace {

// The single backend lives here until Disconnect, Release, Install or the next Connect replaces or
// drops it.
std::unique_ptr<Backend>& TheBackend() {
  static std::unique_ptr<Backend> backend;
  return backend;
}

// Clamps to T's range instead of wrapping: 40000 as std::int16_t gives 32767.
template <typename T>
T Saturate(std::int64_t v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// A real is truncated toward zero; NaN and infinities give 0, and values beyond about ±9.2e18 are
// clamped first, since casting a double outside int64's range is undefined. For a text cell,
// `text` must point at its characters.
std::int64_t CellInt(const Cell& c, const char* text) {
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
      const char* p = text;
      const char* e = p + c.len;
      while (p < e && *p == ' ') ++p;
      // std::from_chars rejects a leading '+', so one is skipped: "  +42abc" reads as 42. A failed
      // parse leaves v at 0.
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

// Reads a text as a double the same way; no clamping is needed.
double CellReal(const Cell& c, const char* text) {
  switch (c.kind) {
    case Cell::kInt:
      return static_cast<double>(c.i);
    case Cell::kReal:
      return c.d;
    case Cell::kText: {
      const char* p = text;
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

}  // namespace

// Copies min(outputs, columns) cells; surplus outputs stay untouched. `row` must be below
// rs.Rows().
void CopyRow(const ResultSet& rs, std::size_t row, std::span<const HostVar> out) {
  const std::size_t n = std::min<std::size_t>(out.size(), static_cast<std::size_t>(rs.columns));
  const Cell* cells = rs.cells.data() + row * rs.columns;
  for (std::size_t i = 0; i < n; ++i) CopyCell(rs, cells[i], out[i]);
}

// Each call hands out the next stored row; after the last one every call answers kNoData.
int MaterialisedCursor::Fetch(std::span<const HostVar> out) {
  if (next_ >= rows_.Rows()) return kNoData;
  CopyRow(rows_, next_++, out);
  return kOk;
}

// maxRows 0 materialises every row. *out is set only on kOk; on failure the new cursor is dropped.
int Backend::OpenCursor(const Statement& st, std::span<const HostVar> in,
                        std::unique_ptr<BackendCursor>* out) {
  auto cursor = std::make_unique<MaterialisedCursor>();
  const int status = Query(st, in, &cursor->rows(), 0);
  if (status == kOk) *out = std::move(cursor);
  return status;
}

void CopyCell(const ResultSet& rs, const Cell& cell, const HostVar& out) {
  // Only a text cell's offset is meaningful, so other kinds get no text pointer.
  CopyValue(cell, cell.kind == Cell::kText ? rs.arena.data() + cell.off : nullptr, out);
}

// The indicator is set before any conversion. A text output takes at most width - 1 characters
// plus a NUL: width 4 and "ABCDE" give "ABC". A NULL cell leaves len 0, so the text becomes empty.
void CopyValue(const Cell& cell, const char* text, const HostVar& out) {
  if (out.indicator) *out.indicator = cell.kind == Cell::kNull ? -1 : 0;
  switch (out.kind) {
    case HostKind::kText: {
      if (out.width <= 0) return;
      char* dst = static_cast<char*>(out.addr);
      std::size_t len = 0;
      if (cell.kind == Cell::kText) {
        len = std::min<std::size_t>(cell.len, static_cast<std::size_t>(out.width - 1));
        if (len) std::memcpy(dst, text, len);
      } else if (cell.kind == Cell::kInt) {
        // 24 bytes hold any int64 in decimal (at most 20 characters).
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
      *static_cast<std::int16_t*>(out.addr) = Saturate<std::int16_t>(CellInt(cell, text));
      return;
    case HostKind::kInt32:
      *static_cast<std::int32_t*>(out.addr) = Saturate<std::int32_t>(CellInt(cell, text));
      return;
    case HostKind::kFloat64:
      *static_cast<double*>(out.addr) = CellReal(cell, text);
      return;
  }
}

BackendWrapper& TheWrapper() {
  // nullptr means backends are installed as opened.
  static BackendWrapper wrap = nullptr;
  return wrap;
}

int Connect(std::string_view connectString, std::string* words) {
  // The old backend is dropped first, so a failed connect leaves Connected() false. The wrapper
  // sees only backends that opened.
  TheBackend().reset();
  std::unique_ptr<Backend> backend;
  const int status = OpenConnectString(connectString, &backend, words);
  if (status != kOk) return status;
  if (BackendWrapper wrap = TheWrapper()) backend = wrap(std::move(backend));
  TheBackend() = std::move(backend);
  return kOk;
}

void Disconnect() { TheBackend().reset(); }
bool Connected() { return TheBackend() != nullptr; }
Backend* CurrentBackend() { return TheBackend().get(); }
void Install(std::unique_ptr<Backend> backend) { TheBackend() = std::move(backend); }
std::unique_ptr<Backend> Release() { return std::move(TheBackend()); }
void WrapConnectedBackends(BackendWrapper wrap) { TheWrapper() = wrap; }

// Asking for two rows is enough to tell one from many. The thread_local set keeps its buffers
// between calls. On kNoData or kTooManyRows the outputs stay untouched.
int SelectOne(const Statement& st, std::span<const HostVar> in, std::span<const HostVar> out) {
  Backend* b = CurrentBackend();
  if (!b) return kNotConnected;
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
  // Reset first, so that a failed open leaves the cursor closed.
  c.impl_.reset();
  Backend* b = CurrentBackend();
  if (!b) return kNotConnected;
  c.narrow_ = b->Narrows() ? st.narrow : 0;
  const int status = b->OpenCursor(st, in, &c.impl_);
  if (status != kOk) c.impl_.reset();
  return status;
}

namespace {

// An output as a NULL leaves it: an empty text or 0.
void Empty(const HostVar& out) {
  if (out.indicator) *out.indicator = -1;
  switch (out.kind) {
    case HostKind::kText:
      if (out.width > 0) *static_cast<char*>(out.addr) = '\0';
      break;
    case HostKind::kInt16:
      *static_cast<std::int16_t*>(out.addr) = 0;
      break;
    case HostKind::kInt32:
      *static_cast<std::int32_t*>(out.addr) = 0;
      break;
    case HostKind::kFloat64:
      *static_cast<double*>(out.addr) = 0.0;
      break;
  }
}

// A fetch of a narrowed cursor: its items go to the outputs they stand for in
// the written select list, the other outputs are left empty.
int FetchNarrowed(BackendCursor& cursor, std::uint64_t narrow, std::span<const HostVar> out) {
  // Kept from fetch to fetch: built anew, its 64 entries would cost more
  // than the fetch itself.
  thread_local std::array<HostVar, 64> picked;
  // With narrow 0b101 and three outputs, out[0] and out[2] receive the two fetched columns and
  // out[1] is emptied. Outputs from index 64 on are always emptied. On kNoData or a failure, no
  // output is changed.
  std::size_t n = 0;
  for (std::size_t i = 0; i < out.size() && i < 64; ++i)
    if (narrow >> i & 1) picked[n++] = out[i];
  const int status = cursor.Fetch(std::span(picked.data(), n));
  if (status != kOk) return status;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i >= 64 || !(narrow >> i & 1)) Empty(out[i]);
  return status;
}

}  // namespace

int Fetch(Cursor& c, std::span<const HostVar> out) {
  if (!c.impl_) return kInvalidCursor;
  if (c.narrow_) return FetchNarrowed(*c.impl_, c.narrow_, out);
  return c.impl_->Fetch(out);
}

// The cursor is closed even when the backend's Close fails; that status is still returned.
int Close(Cursor& c) {
  if (!c.impl_) return kInvalidCursor;
  const int status = c.impl_->Close();
  c.impl_.reset();
  c.narrow_ = 0;
  return status;
}

namespace {
// Shared by Execute and both GuardedWrite functions; it is neither thread_local nor guarded.
long gRowsProcessed = 0;
}  // namespace

long RowsProcessed() { return gRowsProcessed; }
void NoteRowsProcessed(long rows) { gRowsProcessed = rows; }

int Execute(const Statement& st, std::span<const HostVar> in) {
  // Zeroed before the connection check, so an unconnected Execute reports 0 rows.
  gRowsProcessed = 0;
  Backend* b = CurrentBackend();
  if (!b) return kNotConnected;
  long changes = 0;
  const int status = b->Exec(st, in, &changes);
  gRowsProcessed = status == kOk ? changes : 0;
  return status;
}

// Trailing spaces and semicolons are trimmed, then the last word is taken: "savepoint Upd_Sp;"
// gives "Upd_Sp". With no space left, the length end - npos wraps to end + 1, the whole text. The
// view points into `text`.
std::string_view SavepointName(const char* text) {
  std::string_view s(text);
  auto end = s.find_last_not_of(" ;");
  if (end == std::string_view::npos) return {};
  auto begin = s.find_last_of(' ', end);
  return s.substr(begin == std::string_view::npos ? 0 : begin + 1, end - begin);
}

int Savepoint(std::string_view name) {
  Backend* b = CurrentBackend();
  return b ? b->Savepoint(name) : kNotConnected;
}

int RollbackTo(std::string_view name) {
  Backend* b = CurrentBackend();
  return b ? b->RollbackTo(name) : kNotConnected;
}

int Commit() {
  Backend* b = CurrentBackend();
  return b ? b->Commit() : kNotConnected;
}

int Rollback() {
  Backend* b = CurrentBackend();
  return b ? b->Rollback() : kNotConnected;
}

int LockWorkplace(std::string_view apl) {
  Backend* b = CurrentBackend();
  return b ? b->LockWorkplace(apl) : kNotConnected;
}

int UnlockWorkplace(std::string_view apl) {
  Backend* b = CurrentBackend();
  return b ? b->UnlockWorkplace(apl) : kNotConnected;
}

// Unqualified Savepoint, Exec, Commit, RollbackTo and InPass call this backend's own virtuals. The
// count is noted before zeroRowsIsNoData turns an empty success into kNoData, which then takes the
// RollbackTo branch.
int Backend::GuardedWrite(const WriteStatement& ws, std::span<const HostVar> in,
                          bool zeroRowsIsNoData) {
  const std::string_view name = SavepointName(ws.savepoint);
  Savepoint(name);  // its status is not examined
  long changes = 0;
  int status = Exec(ws.stmt, in, &changes);
  NoteRowsProcessed(status == kOk ? changes : 0);
  if (status == kOk && zeroRowsIsNoData && changes == 0) status = kNoData;
  if (status == kOk && InPass()) {
    ReleaseSavepoint(name);  // the pass commits it; the status is not examined
  } else if (status == kOk) {
    // A write whose commit fails is undone and fails with the commit's status.
    status = Commit();
  } else {
    RollbackTo(name);
  }
  return status;
}

int BeginPass() {
  Backend* b = CurrentBackend();
  return b ? b->BeginPass() : kNotConnected;
}

int EndPass(bool commit) {
  Backend* b = CurrentBackend();
  return b ? b->EndPass(commit) : kNotConnected;
}

int BeginReadOnly() {
  Backend* b = CurrentBackend();
  return b ? b->BeginReadOnly() : kNotConnected;
}

int EndReadOnly() {
  Backend* b = CurrentBackend();
  return b ? b->EndReadOnly() : kNotConnected;
}

bool InPass() {
  Backend* b = CurrentBackend();
  return b && b->InPass();
}

namespace {
int gServerWaitMs = kServerWaitMs;
ServerStallHandler gStallHandler = nullptr;
}  // namespace

int ServerWaitMs() { return gServerWaitMs; }
// A non-positive value restores kServerWaitMs.
void SetServerWaitMs(int ms) { gServerWaitMs = ms > 0 ? ms : kServerWaitMs; }
void SetServerStallHandler(ServerStallHandler handler) { gStallHandler = handler; }
ServerStallHandler CurrentServerStallHandler() { return gStallHandler; }

int GuardedWrite(const WriteStatement& ws, std::span<const HostVar> in, bool zeroRowsIsNoData) {
  // Zeroed before the call and again on failure, because a backend's own guarded write may have
  // noted rows before failing. kNoData keeps whatever count was noted.
  NoteRowsProcessed(0);
  Backend* b = CurrentBackend();
  const int status = b ? b->GuardedWrite(ws, in, zeroRowsIsNoData) : kNotConnected;
  // A write that failed touched nothing that stays.
  if (rt::IsFailure(status)) NoteRowsProcessed(0);
  return status;
}

}  // namespace pelvaro::rt
