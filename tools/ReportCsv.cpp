// The report's records for spreadsheets: one row per record, durations in
// whole seconds and as h:mm:ss.
#include <string>
#include <vector>

#include "tools/ReportHtml.h"

namespace pelvaro::admin {

namespace {

// Converts one field to UTF-8, then quotes it only when it needs quoting.
std::string Field(const std::string& s, char sep) {
  // Texts from the database are single-byte (Windows-1252); the file is UTF-8.
  std::string utf8;
  for (unsigned char c : s) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0xA0) {
      utf8 += '?';
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // A field holding the separator, a quote, CR or LF is wrapped in quotes with each quote doubled:
  // a"b becomes "a""b".
  if (utf8.find_first_of(std::string(1, sep) + "\"\r\n") == std::string::npos) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The header and the rows list their fields in the same order; a column added to one must go into
// the other at the same place.
std::string RenderCsv(const ReportData& d, char sep) {
  const std::vector<std::string> header = {
      "workplace", "group", "kind", "model", "shift", "day_type", "begin", "end",
      "span_s", "target_s", "occupied_s", "working_s", "interrupted_s", "in_breaks_s",
      "breaks_working_s", "breaks_interrupted_s", "not_occupied_s", "outside_shifts_s",
      "target", "occupied", "working", "interrupted", "in_breaks", "outside_shifts",
      "model_breaks_of_day_min", "written"};
  std::string out;
  auto row = [&](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) out += sep;
      out += Field(fields[i], sep);
    }
    out += "\r\n";
  };
  row(header);
  for (const auto& w : d.workplaces) {
    for (const Record& r : w.records) {
      const bool shift = r.kind == RecordKind::kShift;
      // Only shift records carry a target and a not-occupied time: a span of 28800 s with 27000 s
      // occupied gives 1800 s, clamped at 0. Gap and closing records put all their occupied time
      // under outside.
      const std::int64_t target = shift ? r.targetMinutes * 60 : 0;
      const std::int64_t notOccupied = shift ? std::max<std::int64_t>(r.Span() - r.occupied, 0) : 0;
      const std::int64_t outside = shift ? 0 : r.occupied;
      row({w.workplace, w.group, KindName(r.kind), r.model, r.shift, r.dayType, IsoTime(r.begin),
           IsoTime(r.end), std::to_string(r.Span()), std::to_string(target),
           std::to_string(r.occupied), std::to_string(r.working), std::to_string(r.interrupted),
           std::to_string(r.InBreaks()), std::to_string(r.breakWorking),
           std::to_string(r.breakInterrupted), std::to_string(notOccupied), std::to_string(outside),
           HMmSs(target), HMmSs(r.occupied), HMmSs(r.working), HMmSs(r.interrupted),
           HMmSs(r.InBreaks()), HMmSs(outside), std::to_string(r.modelBreakMinutes),
           IsoTime(r.written)});
    }
  }
  return out;
}

}  // namespace pelvaro::admin
