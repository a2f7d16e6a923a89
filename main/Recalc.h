// Run mode M: re-evaluation of the workplaces named by recalculation markers.
#pragma once

namespace pelvaro {

// One pass per marker of kind "LZM", from the day before the marker's day up
// to `today` (yyyymmdd, 9 bytes); each marker is deleted after a pass without
// failure. False when the connection is lost: the run then ends.
bool RecalculateFromMarkers(char* today);

}  // namespace pelvaro
