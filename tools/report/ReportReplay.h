// When the report's records were worked: the evaluation's own accounting of
// a workplace replayed read-only, its windows paired with the stored records.
#pragma once

#include <string>
#include <vector>

#include "main/Replay.h"
#include "tools/report/Records.h"

namespace pelvaro::admin {

// The parts of a replayed window at their times, from the spans its walk
// counted: they add up per kind to the window's figures. False when the
// spans count some moment twice, or less than never, for a kind (a part that
// no bar can show).
bool IntervalsOf(const pelvaro::ReplayedWindow& window, std::vector<Interval>* out);

// Replays the evaluation of the workplace from the day before its first
// record's day to the day after its last one (at most today) and sets how
// each record is drawn: with its intervals when a replayed window of the same
// begin, end, model and name agrees with it within a second in every figure;
// out of date when one differs; not replayed when none pairs, or when the
// workplace cannot be replayed (*why then says why, else it is emptied).
// `records` are the workplace's, in time order.
void DrawRecords(const std::string& workplace, std::vector<Record>* records, std::string* why);

}  // namespace pelvaro::admin
