#include "tests/hooks/FaultInjection.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "util/CivilDate.h"
#include "util/Clock.h"
#include "util/Env.h"

namespace pelvaro::hooks {
namespace {

struct Plan {
  std::string op;
  int opStatus = 0;
  int opTimes = 0;
  long at = 0;
  int atStatus = 0;
  long count = 0;
  long killAt = 0;
  // Cursors and selects run as written, every select item read, as on
  // Oracle: the backend's narrowing turned off.
  bool asWritten = false;
  std::FILE* trace = nullptr;
  // The pause: before the pauseNth step of pauseOp the file pausePath is
  // made, and the step waits while it exists.
  std::string pauseOp;
  long pauseNth = 0;
  long pauseSeen = 0;
  std::string pausePath;
};

Plan& ThePlan() {
  static Plan plan;
  return plan;
}

// Makes the pause file and waits (at most two minutes) until the test
// removes it.
void Pause(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fprintf(f, "%ld\n", static_cast<long>(::getpid()));
    std::fclose(f);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (::access(path.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Counts the step and answers its injected status, or 0 to run it.
int Step(const char* kind, const char* op) {
  Plan& p = ThePlan();
  ++p.count;
  if (p.trace) std::fprintf(p.trace, "%ld %s %s\n", p.count, kind, op);
  if (p.pauseNth != 0 && p.pauseOp == op && ++p.pauseSeen == p.pauseNth) Pause(p.pausePath);
#ifdef _WIN32
  // Ended as a killed process ends: no cleanup, no flush.
  if (p.killAt != 0 && p.count == p.killAt) std::_Exit(137);
#else
  if (p.killAt != 0 && p.count == p.killAt) std::raise(SIGKILL);
#endif
  if (p.at != 0 && p.count == p.at) {
    p.at = 0;
    return p.atStatus;
  }
  if (p.opTimes > 0 && p.op == op) {
    --p.opTimes;
    return p.opStatus;
  }
  return 0;
}

// Whether a step may fail, kill or be traced.
bool Armed() {
  const Plan& p = ThePlan();
  return p.trace != nullptr || p.killAt != 0 || p.at != 0 || p.opTimes > 0 || p.pauseNth != 0;
}

class FaultCursor final : public rt::BackendCursor {
 public:
  FaultCursor(std::unique_ptr<rt::BackendCursor> real, const char* op)
      : real_(std::move(real)), op_(op) {}
  int Fetch(std::span<const rt::HostVar> out) override {
    if (int f = Step("fetch", op_)) return f;
    return real_->Fetch(out);
  }
  int Close() override {
    const int status = real_->Close();
    if (int f = Step("close", op_)) return f;
    return status;
  }

 private:
  std::unique_ptr<rt::BackendCursor> real_;
  const char* op_;
};

class FaultBackend final : public rt::Backend {
 public:
  explicit FaultBackend(std::unique_ptr<rt::Backend> real) : real_(std::move(real)) {
    ThePlan().count = 0;
  }
  int Query(const rt::Statement& st, std::span<const rt::HostVar> in, rt::ResultSet* rs,
            std::size_t maxRows) override {
    if (int f = Step("select", st.op)) return f;
    return real_->Query(AsRun(st), in, rs, maxRows);
  }
  int OpenCursor(const rt::Statement& st, std::span<const rt::HostVar> in,
                 std::unique_ptr<rt::BackendCursor>* out) override {
    if (int f = Step("open", st.op)) return f;
    std::unique_ptr<rt::BackendCursor> real;
    const int status = real_->OpenCursor(AsRun(st), in, &real);
    if (status == rt::kOk) *out = std::make_unique<FaultCursor>(std::move(real), st.op);
    return status;
  }
  int Exec(const rt::Statement& st, std::span<const rt::HostVar> in, long* changes) override {
    *changes = 0;
    if (int f = Step("exec", st.op)) return f;
    return real_->Exec(st, in, changes);
  }
  // Unarmed, the backend's own guarded write runs (on PostgreSQL in one round
  // trip), counted as its three steps; armed, the steps one by one, so that
  // each can fail, kill or be traced.
  int GuardedWrite(const rt::WriteStatement& ws, std::span<const rt::HostVar> in,
                   bool zeroRowsIsNoData) override {
    if (Armed()) return rt::Backend::GuardedWrite(ws, in, zeroRowsIsNoData);
    ThePlan().count += 3;
    return real_->GuardedWrite(ws, in, zeroRowsIsNoData);
  }
  int Savepoint(std::string_view name) override {
    if (int f = Step("savepoint", "savepoint")) return f;
    return real_->Savepoint(name);
  }
  int RollbackTo(std::string_view name) override {
    if (int f = Step("rollback", "rollback")) return f;
    return real_->RollbackTo(name);
  }
  int ReleaseSavepoint(std::string_view name) override {
    if (int f = Step("release", "release")) return f;
    return real_->ReleaseSavepoint(name);
  }
  int BeginPass() override {
    if (int f = Step("begin", "BeginPass")) return f;
    return real_->BeginPass();
  }
  int BeginReadOnly() override {
    if (int f = Step("begin", "BeginReadOnly")) return f;
    return real_->BeginReadOnly();
  }
  int EndReadOnly() override { return real_->EndReadOnly(); }
  bool InPass() const override { return real_->InPass(); }
  // A commit made to fail rolls the pass back, as a real failing commit does.
  int EndPass(bool commit) override {
    if (int f = Step(commit ? "commit" : "rollback", commit ? rt::kCommitWork.op : "Rollback")) {
      real_->EndPass(false);
      return f;
    }
    return real_->EndPass(commit);
  }
  int Commit() override {
    if (int f = Step("commit", rt::kCommitWork.op)) {
      real_->Rollback();
      return f;
    }
    return real_->Commit();
  }
  int Rollback() override {
    if (int f = Step("rollback", "Rollback")) return f;
    return real_->Rollback();
  }
  int LockWorkplace(std::string_view apl) override {
    if (int f = Step("lock", "LockWorkplace")) return f;
    return real_->LockWorkplace(apl);
  }
  int UnlockWorkplace(std::string_view apl) override { return real_->UnlockWorkplace(apl); }
  std::string ExecutedText(const rt::Statement& st) override {
    return real_->ExecutedText(AsRun(st));
  }
  bool Narrows() const override { return !ThePlan().asWritten && real_->Narrows(); }

 private:
  static rt::Statement AsRun(const rt::Statement& st) {
    rt::Statement run = st;
    if (ThePlan().asWritten) run.narrow = 0;
    return run;
  }

  std::unique_ptr<rt::Backend> real_;
};

bool ParseLong(std::string_view s, long* v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The clocks stopped: the local one, the UTC one (the run journal's), or
// both; files and sleeps are the real ones.
class StoppedClock final : public pelvaro::EnvWrapper {
 public:
  StoppedClock() : EnvWrapper(pelvaro::Env::Default()) {}
  pelvaro::LocalTime Now() override { return local_ ? now_ : target()->Now(); }
  std::int64_t UtcNowMs() override { return utc_ ? utcMs_ : target()->UtcNowMs(); }
  void StopLocal(const pelvaro::LocalTime& now) {
    now_ = now;
    local_ = true;
  }
  void StopUtc(std::int64_t ms) {
    utcMs_ = ms;
    utc_ = true;
  }
  bool Stopped() const { return local_ || utc_; }

 private:
  pelvaro::LocalTime now_;
  bool local_ = false;
  std::int64_t utcMs_ = 0;
  bool utc_ = false;
};

// The digits of a variable of the environment as numbers: at(k, n) is the
// number of n digits from position k. False when it is not `len` digits.
bool DigitsOf(const char* v, std::size_t len) {
  return v != nullptr && std::strlen(v) == len && std::strspn(v, "0123456789") == len;
}

int NumberAt(const char* v, int at, int n) {
  int x = 0;
  for (int k = at; k < at + n; ++k) x = x * 10 + (v[k] - '0');
  return x;
}

void StopClockFromEnvironment() {
  static StoppedClock clock;
  const char* v = std::getenv("PELVARO_NOW");
  if (DigitsOf(v, 14))
    clock.StopLocal(pelvaro::LocalTime{NumberAt(v, 0, 4), NumberAt(v, 4, 2), NumberAt(v, 6, 2),
                                       NumberAt(v, 8, 2), NumberAt(v, 10, 2), NumberAt(v, 12, 2)});
  // PELVARO_UTC_NOW=yyyymmddHHMMSS or yyyymmddHHMMSSmmm, in UTC.
  const char* u = std::getenv("PELVARO_UTC_NOW");
  if (DigitsOf(u, 14) || DigitsOf(u, 17)) {
    const std::int64_t days =
        pelvaro::DaysFromCivil(NumberAt(u, 0, 4), NumberAt(u, 4, 2), NumberAt(u, 6, 2));
    std::int64_t ms =
        (days * 86400 + NumberAt(u, 8, 2) * 3600 + NumberAt(u, 10, 2) * 60 + NumberAt(u, 12, 2)) *
        1000;
    if (std::strlen(u) == 17) ms += NumberAt(u, 14, 3);
    clock.StopUtc(ms);
  }
  if (clock.Stopped()) pelvaro::SetEnv(&clock);
}

}  // namespace

void InjectFault(std::string_view op, int status, int times) {
  WrapCurrentBackend();
  Plan& p = ThePlan();
  p.op = std::string(op);
  p.opStatus = status;
  p.opTimes = times;
}

void InjectFaultAt(long n, int status) {
  WrapCurrentBackend();
  ThePlan().at = n;
  ThePlan().atStatus = status;
}

void SelectAsWritten(bool on) {
  // The connections made from now on too (a batch run in this process).
  rt::WrapConnectedBackends(on ? WithFaults : nullptr);
  WrapCurrentBackend();
  ThePlan().asWritten = on;
}

void ClearFaults() {
  Plan& p = ThePlan();
  if (p.asWritten) rt::WrapConnectedBackends(nullptr);
  p.asWritten = false;
  p.op.clear();
  p.opTimes = 0;
  p.at = 0;
}

long StatementCount() {
  // Counting starts when the connection is first wrapped, so wrap it first:
  // a count read before would belong to an earlier connection.
  WrapCurrentBackend();
  return ThePlan().count;
}

std::unique_ptr<rt::Backend> WithFaults(std::unique_ptr<rt::Backend> real) {
  return std::make_unique<FaultBackend>(std::move(real));
}

void WrapCurrentBackend() {
  rt::Backend* b = rt::CurrentBackend();
  if (b && !dynamic_cast<FaultBackend*>(b)) rt::Install(WithFaults(rt::Release()));
}

void InstallFromEnvironment() {
  StopClockFromEnvironment();
  Plan& p = ThePlan();
  long v = 0;
  if (const char* kill = std::getenv("PELVARO_KILL_AT"); kill && ParseLong(kill, &v)) p.killAt = v;
  if (const char* wait = std::getenv("PELVARO_SERVER_WAIT_MS"); wait && ParseLong(wait, &v))
    rt::SetServerWaitMs(static_cast<int>(v));
  if (const char* pause = std::getenv("PELVARO_PAUSE"); pause && *pause) {
    // OP:N:PATH
    std::string_view s(pause);
    const auto c1 = s.find(':');
    const auto c2 = c1 == std::string_view::npos ? c1 : s.find(':', c1 + 1);
    long nth = 0;
    if (c2 != std::string_view::npos && ParseLong(s.substr(c1 + 1, c2 - c1 - 1), &nth) && nth > 0) {
      p.pauseOp = std::string(s.substr(0, c1));
      p.pauseNth = nth;
      p.pausePath = std::string(s.substr(c2 + 1));
    }
  }
  if (const char* w = std::getenv("PELVARO_SELECT_AS_WRITTEN"); w && *w == '1') p.asWritten = true;
  if (const char* trace = std::getenv("PELVARO_TRACE"); trace && *trace) {
    p.trace = std::fopen(trace, "w");
    if (p.trace) std::setvbuf(p.trace, nullptr, _IOLBF, 0);
  }
  if (const char* at = std::getenv("PELVARO_FAULT_AT"); at && *at) {
    std::string_view s(at);
    auto colon = s.find(':');
    long n = 0, status = 0;
    if (colon != std::string_view::npos && ParseLong(s.substr(0, colon), &n) &&
        ParseLong(s.substr(colon + 1), &status)) {
      p.at = n;
      p.atStatus = static_cast<int>(status);
    }
  }
  if (const char* op = std::getenv("PELVARO_FAULT_OP"); op && *op) {
    std::string_view s(op);
    auto c1 = s.find(':');
    if (c1 != std::string_view::npos) {
      auto rest = s.substr(c1 + 1);
      auto c2 = rest.find(':');
      long status = 0, times = 1;
      bool ok = ParseLong(rest.substr(0, c2), &status);
      if (c2 != std::string_view::npos) ok = ok && ParseLong(rest.substr(c2 + 1), &times);
      if (ok) {
        p.op = std::string(s.substr(0, c1));
        p.opStatus = static_cast<int>(status);
        p.opTimes = static_cast<int>(times);
      }
    }
  }
  // Every connection the program makes is observed.
  rt::WrapConnectedBackends(WithFaults);
}

}  // namespace pelvaro::hooks
