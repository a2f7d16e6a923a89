// The workplace evaluation pass and the shift evaluation pass: the evaluation
// records of one workplace over a span of days.
#pragma once

#include <cstdint>
#include <functional>

#include "db/Dbstd.h"
#include "main/RunCache.h"

namespace pelvaro {

// Rebuilds the records of workplace `apl` from `begin` to `end` (date
// buffers of 9 bytes, both changed: the end is cut to today, the begin is
// advanced past the end), in one transaction: a pass that fails changes
// nothing (but for the days evaluated before the works calendar ends).
// `lastStatement`, when given, runs as the pass's last step before its commit
// when nothing has failed (the deletion of the markers it served); a failure
// there is reported with HaltPass and undoes the pass. Returns 0 for a pass
// without failure, else the status of the first failure it reported (the
// caller then keeps the workplace's recalculation markers).
int EvaluateWorkplace(const char* apl, char* begin, char* end,
                      const std::function<void()>& lastStatement = {});

// Adds the order positions running and interrupted at 00:00 of `day`.
// *belowNone, when given, is set when the walk back meets a begin with none
// left running: the message buffer lacks a position that the messages since
// the day leave running. (An interruption met with none left is no sign: a
// position ended while interrupted leaves its interruption behind.)
void CountOpenPositions(const char* apl, const char* day, std::int32_t& running,
                        std::int32_t& interrupted, bool* belowNone = nullptr);

// The pass state at the start of a pass of `apl` from `begin`.
void StartPassState(const char* apl, const char* begin);

// Whether the works calendar holds the first day of a span; if not, the
// pass halts. The pass's master data are read through `cache`, here and below.
bool BeginDayKnown(RunCache& cache, const char* begin);

// The days of a pass after its deletion, from `begin` to `end`: the counts at
// the first day's start, every day's shift models, the closing record.
void EvaluateDays(RunCache& cache, char* begin, char* end, bool* bufferDisagrees = nullptr);

// The shifts of one shift-model row of a day, with the gaps before them.
void EvaluateShiftModel(RunCache& cache, const db::AemDayRow& row, std::int32_t& running,
                        std::int32_t& interrupted);

// The time from the end of the last shift up to 23:59:59 of the last day.
void WriteClosingRecord(const db::AemDayRow& row, std::int32_t& running, std::int32_t& interrupted);

}  // namespace pelvaro
