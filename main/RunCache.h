// Master data read once per run. The works calendar, the shift models, their
// assignments and breaks are tables no run writes, so a run may keep what it
// read of them; only reads that succeeded (or found no row) are kept, a
// failed one is asked again the next time.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/Dbstd.h"
#include "db/rt/Runtime.h"

namespace pelvaro {

// Keeps the reads while it lives (one run); without it, every read goes to
// the database.
class RunCache {
 public:
  RunCache();
  ~RunCache();
  RunCache(const RunCache&) = delete;
  RunCache& operator=(const RunCache&) = delete;
};

// DateCalc(2, n, date, out): the calendar day n calendar days from date.
int CachedDayAdd(int n, const char* date, char* out);

// db::Pms_SumPause(rec, date).
int CachedSumPause(db::EmoPmsRow* rec, const char* date);

namespace runcache {
constexpr std::size_t kMaxEntries = 4096;   // per kind; a full store starts afresh
// The run whose reads are kept; 0 while none is.
unsigned long CurrentRun();
}  // namespace runcache

// A cursor over master data, keyed by its inputs. The first time in a run it
// reads from the database, row by row as before, and keeps the rows once it
// has read them to the end (1403); later in the run it gives the kept rows
// without asking the database.
template <typename Row>
class KeptCursor {
 public:
  explicit KeptCursor(std::string key) : key_(std::move(key)) {
    Store& s = TheStore();
    if (s.run != runcache::CurrentRun()) {
      s.rows.clear();
      s.run = runcache::CurrentRun();
    }
    if (s.run == 0) return;
    if (auto it = s.rows.find(key_); it != s.rows.end()) kept_ = it->second;
  }

  template <typename F>
  int Open(F open) {
    return kept_ ? rt::kOk : open();
  }
  int Read(int (*read)(Row*), Row* row) {
    if (kept_) {
      if (next_ >= kept_->size()) return rt::kNoData;
      *row = (*kept_)[next_++];
      return rt::kOk;
    }
    const int status = read(row);
    if (TheStore().run == 0) return status;  // outside a run nothing is kept
    if (status == rt::kOk) {
      read_.push_back(*row);
    } else if (status == rt::kNoData) {
      Store& s = TheStore();
      if (s.rows.size() >= runcache::kMaxEntries) s.rows.clear();
      s.rows.emplace(key_, std::make_shared<const std::vector<Row>>(std::move(read_)));
      read_.clear();
    }
    return status;
  }
  int Close(int (*close)()) { return kept_ ? rt::kOk : close(); }

 private:
  struct Store {
    unsigned long run = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<Row>>> rows;
  };
  static Store& TheStore() {
    static Store store;
    return store;
  }

  std::string key_;
  std::shared_ptr<const std::vector<Row>> kept_;
  std::size_t next_ = 0;
  std::vector<Row> read_;
};

// The key of a kept cursor: its inputs, each up to its end.
std::string CursorKey(std::initializer_list<std::string_view> inputs);

}  // namespace pelvaro
