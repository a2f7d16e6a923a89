// Master data read once per pass. The works calendar, the shift models, their
// assignments and breaks are tables no pass writes, so a pass may keep what it
// read of them; only reads that succeeded (or found no row) are kept, a
// failed one is asked again the next time.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "db/Dbstd.h"
#include "db/rt/Runtime.h"

namespace pelvaro {

// The stores of one pass: made when the pass begins, handed to what reads
// master data, gone with the pass.
class RunCache {
 public:
  static constexpr std::size_t kMaxEntries = 4096;  // per store; a full store starts afresh

  RunCache() = default;
  RunCache(const RunCache&) = delete;
  RunCache& operator=(const RunCache&) = delete;

  // DateCalc(2, n, date, out): the calendar day n calendar days from date.
  int DayAdd(int n, const char* date, char* out);

  // db::Pms_SumPause(rec, date).
  int SumPause(db::EmoPmsRow* rec, const char* date);

  // What the pass keeps of one kind, by key.
  template <typename Value>
  std::unordered_map<std::string, Value>& Store() {
    std::shared_ptr<void>& store = stores_[std::type_index(typeid(Value))];
    if (!store) store = std::make_shared<std::unordered_map<std::string, Value>>();
    return *static_cast<std::unordered_map<std::string, Value>*>(store.get());
  }

  // Keeps value under key; a full store starts afresh.
  template <typename Value>
  Value& Keep(std::string key, Value value) {
    auto& store = Store<Value>();
    if (store.size() >= kMaxEntries) store.clear();
    return store.insert_or_assign(std::move(key), std::move(value)).first->second;
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> stores_;
};

// A cursor over master data, keyed by its inputs. The first time in a pass it
// reads from the database, row by row as before, and keeps the rows once it
// has read them to the end (1403); later in the pass it gives the kept rows
// without asking the database. Without a cache every reading goes to the
// database.
template <typename Row>
class KeptCursor {
 public:
  using Rows = std::shared_ptr<const std::vector<Row>>;

  KeptCursor(RunCache* cache, std::string key) : cache_(cache), key_(std::move(key)) {
    if (!cache_) return;
    auto& store = cache_->Store<Rows>();
    if (auto it = store.find(key_); it != store.end()) kept_ = it->second;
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
    if (!cache_) return status;
    if (status == rt::kOk) {
      read_.push_back(*row);
    } else if (status == rt::kNoData) {
      cache_->Keep<Rows>(key_, std::make_shared<const std::vector<Row>>(std::move(read_)));
      read_.clear();
    }
    return status;
  }
  int Close(int (*close)()) { return kept_ ? rt::kOk : close(); }

 private:
  RunCache* cache_;
  std::string key_;
  Rows kept_;
  std::size_t next_ = 0;
  std::vector<Row> read_;
};

// The key of a kept reading: its inputs, each up to its end.
std::string CursorKey(std::initializer_list<std::string_view> inputs);

}  // namespace pelvaro
