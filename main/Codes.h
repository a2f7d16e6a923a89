// The codes the evaluation reads and writes: what each booking message code
// does, the message-buffer rows that count, and the shift model of the
// records between shifts.
#pragma once

#include <cstring>

namespace pelvaro {

// The role of a booking message (its MelMsk) for the two counts.
enum class MessageRole {
  kNone,       // any other code: no effect at all
  kBegin,      // "AB", "RB": an occupation begins
  kEnd,        // "AT", "AE", "RE": an occupation ends
  kInterrupt,  // "AU": an interruption begins
  kResume,     // "AW": an interruption ends
};

inline MessageRole RoleOf(const char* code) {
  auto is = [code](const char* c) { return std::strcmp(code, c) == 0; };
  if (is("AB") || is("RB")) return MessageRole::kBegin;
  if (is("AT") || is("AE") || is("RE")) return MessageRole::kEnd;
  if (is("AU")) return MessageRole::kInterrupt;
  if (is("AW")) return MessageRole::kResume;
  return MessageRole::kNone;
}

// A message-buffer row of an order position running at the workplace, and
// its flag for an interrupted one.
inline constexpr const char* kRunningObject = "M_A";
inline constexpr const char* kInterruptedFlag = "1";

// The shift model of the gap and closing records.
inline constexpr const char* kGapShiftModel = "LMO00.00";

}  // namespace pelvaro
