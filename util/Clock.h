// The clocks of the platform layer as text: the local clock in the system's
// forms, the UTC clock in the run journal's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/Env.h"

namespace pelvaro {

// yyyymmddHHMMSS of a local time.
void TimestampText(const LocalTime& t, char (&out)[15]);
// yyyymmdd of a local time.
void DateText(const LocalTime& t, char (&out)[9]);

// Milliseconds since 1970-01-01 00:00:00 UTC as "yyyy-mm-ddTHH:MM:SS.mmm+00:00".
std::string UtcText(std::int64_t ms);
// The instant of a time with its offset: "yyyy-mm-ddTHH:MM:SS[.fff]" followed
// by "Z" or "+HH:MM" / "-HH:MM" (a space in place of the T too; fewer
// fraction digits are tenths or hundredths, more are cut to milliseconds).
// False for any other text or a date that does not exist.
bool ParseUtcText(std::string_view text, std::int64_t* ms);

}  // namespace pelvaro
