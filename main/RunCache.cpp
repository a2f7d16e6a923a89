#include "main/RunCache.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/DateCalc.h"
#include "db/rt/Runtime.h"
#include "util/Text.h"

namespace pelvaro {
namespace {

using runcache::kMaxEntries;

unsigned long gRuns = 0;     // runs so far
unsigned long gCurrent = 0;  // the run that keeps its reads

struct DayStep {
  int status;
  char out[9];
};

struct PauseSum {
  int status;
  std::int32_t minutes;
};

struct Store {
  std::unordered_map<std::string, DayStep> days;
  std::unordered_map<std::string, PauseSum> pauses;
};

std::unique_ptr<Store>& TheStore() {
  static std::unique_ptr<Store> store;
  return store;
}

bool Keep(int status) { return status == rt::kOk || status == rt::kNoData; }

template <typename Map, typename Value>
void Put(Map& map, std::string key, const Value& value) {
  if (map.size() >= kMaxEntries) map.clear();
  map.emplace(std::move(key), value);
}

}  // namespace

RunCache::RunCache() {
  TheStore() = std::make_unique<Store>();
  gCurrent = ++gRuns;
}
RunCache::~RunCache() {
  TheStore().reset();
  gCurrent = 0;
}

unsigned long runcache::CurrentRun() { return gCurrent; }

std::string CursorKey(std::initializer_list<std::string_view> inputs) {
  std::string key;
  for (std::string_view in : inputs) key.append(in.substr(0, in.find('\0'))).append(1, '\0');
  return key;
}

int CachedDayAdd(int n, const char* date, char* out) {
  Store* store = TheStore().get();
  if (!store) return DateCalc(2, n, date, out);
  std::string key(date, strnlen(date, 9));
  key.append(1, '\0').append(std::to_string(n));
  if (auto it = store->days.find(key); it != store->days.end()) {
    if (out) CopyText(out, 9, TextOf(it->second.out));
    return it->second.status;
  }
  DayStep step{};
  const int status = DateCalc(2, n, date, step.out);
  if (out) CopyText(out, 9, TextOf(step.out));
  step.status = status;
  if (Keep(status)) Put(store->days, std::move(key), step);
  return status;
}

int CachedSumPause(db::EmoPmsRow* rec, const char* date) {
  Store* store = TheStore().get();
  if (!store) return db::Pms_SumPause(rec, date);
  std::string key(TextOf(rec->EmoEmo));
  key.append(1, '\0').append(TextOf(rec->EmoTtp)).append(1, '\0').append(date, strnlen(date, 9));
  if (auto it = store->pauses.find(key); it != store->pauses.end()) {
    rec->PmsPse = it->second.minutes;
    return it->second.status;
  }
  const int status = db::Pms_SumPause(rec, date);
  if (Keep(status)) Put(store->pauses, std::move(key), PauseSum{status, rec->PmsPse});
  return status;
}

}  // namespace pelvaro
