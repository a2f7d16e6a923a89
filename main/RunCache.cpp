/*
 * Caches two master-data reads within one pass: the day n days from a date, and a pause sum. Each
 * is looked up by a text key in its own RunCache store and read from the database only on a miss.
 */
#include "main/RunCache.h"

#include <cstring>
#include <string>
#include <string_view>

#include "db/DateCalc.h"
#include "db/rt/Runtime.h"
#include "util/Text.h"

namespace pelvaro {
namespace {

struct DayStep {
  int status;
  char out[9];
};

struct PauseSum {
  int status;
  std::int32_t minutes;
};

// A row found and no row found are both kept; any other status is returned, and that read is made
// again next time.
bool Keepable(int status) { return status == rt::kOk || status == rt::kNoData; }

}  // namespace

std::string CursorKey(std::initializer_list<std::string_view> inputs) {
  std::string key;
  // Each input is cut at its first NUL and followed by one, so the inputs "ab","c" and "a","bc"
  // give different keys.
  for (std::string_view in : inputs) key.append(in.substr(0, in.find('\0'))).append(1, '\0');
  return key;
}

int RunCache::DayAdd(int n, const char* date, char* out) {
  auto& days = Store<DayStep>();
  std::string key(date, strnlen(date, 9));
  // The key is the date, up to 9 bytes, then a NUL, then n in decimal; for example "yyyymmdd",
  // NUL, "-1" for n = -1.
  key.append(1, '\0').append(std::to_string(n));
  if (auto it = days.find(key); it != days.end()) {
    if (out) CopyText(out, 9, TextOf(it->second.out));
    return it->second.status;
  }
  DayStep step{};
  const int status = DateCalc(2, n, date, step.out);
  if (out) CopyText(out, 9, TextOf(step.out));
  // The status is kept with the day, so a hit returns the same status the first call returned.
  step.status = status;
  if (Keepable(status)) Keep(std::move(key), step);
  return status;
}

int RunCache::SumPause(db::EmoPmsRow* rec, const char* date) {
  auto& pauses = Store<PauseSum>();
  std::string key(TextOf(rec->EmoEmo));
  key.append(1, '\0').append(TextOf(rec->EmoTtp)).append(1, '\0').append(date, strnlen(date, 9));
  if (auto it = pauses.find(key); it != pauses.end()) {
    // A hit sets only PmsPse on rec, the one field kept from the read; the other fields of rec are
    // left as the caller set them.
    rec->PmsPse = it->second.minutes;
    return it->second.status;
  }
  const int status = db::Pms_SumPause(rec, date);
  if (Keepable(status)) Keep(std::move(key), PauseSum{status, rec->PmsPse});
  return status;
}

}  // namespace pelvaro
