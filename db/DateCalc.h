// Day arithmetic through the works calendar.
#pragma once

namespace pelvaro {

// Kind 2: the calendar day n days after `date` into `out` (which may be the
// date's own buffer; on any failure it keeps the start date); returns the
// status of the calendar read (0, 1403 no such day, negative). Kind 1: the
// number of calendar days after `date` up to and including the date in
// `out`, 0 when the read fails. Any other kind: 0, nothing written.
int DateCalc(int kind, int n, const char* date, char* out);

}  // namespace pelvaro
