// The report's records for spreadsheets: one row per record, durations in
// whole seconds and as h:mm:ss.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/readers/TextEdges.h"
#include "tools/report/ReportHtml.h"

namespace pelvaro::admin {

namespace {

// The characters by which a spreadsheet takes a cell for a formula (or, for
// the apostrophe, for text): a text cell beginning with one is guarded.
bool NeedsGuard(std::string_view text) {
  if (text.empty()) return false;
  // Only the first character decides: a text beginning with one of these gets an apostrophe in
  // front, so =A1 is written as '=A1; an empty text is left as it is.
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\'':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// A field as it is: numbers and times, which are never guarded.
std::string Plain(const std::string& s, char sep) {
  // Quotes the field only when it holds the separator, a double quote or a control character,
  // doubling each inner quote: with ';' as separator, a;b becomes "a;b" and 1"2 becomes "1""2".
  if (s.find_first_of(std::string(1, sep) + "\"") == std::string::npos && !HasControl(s)) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string CsvText(std::string_view cp1252, const CsvFormat& format) {
  // The guard goes in before the quoting check, so a guarded text that also needs quotes carries
  // its apostrophe inside them; with format.raw set the text is written unguarded.
  std::string text;
  if (!format.raw && NeedsGuard(cp1252)) text += '\'';
  text += cp1252;
  // Decided on the cp1252 text before conversion; the separator and the double quote are single
  // ASCII bytes, and UTF-8 multibyte sequences never contain ASCII bytes, so doubling quotes after
  // the conversion stays exact.
  const bool quoted =
      text.find_first_of(std::string(1, format.separator) + "\"") != std::string::npos ||
      HasControl(text);
  std::string utf8 = Utf8Of(text);
  if (!quoted) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CsvHeader(const CsvFormat& format) {
  // The 25 names in the order CsvRows writes its fields: six text columns, then begin, end, nine
  // durations in seconds, six of them again as h:mm:ss, the model's break minutes and the written
  // time.
  static const char* const kHeader[] = {"workplace",
                                        "group",
                                        "kind",
                                        "model",
                                        "shift",
                                        "day_type",
                                        "begin",
                                        "end",
                                        "target_s",
                                        "occupied_s",
                                        "working_s",
                                        "interrupted_s",
                                        "in_breaks_s",
                                        "breaks_working_s",
                                        "breaks_interrupted_s",
                                        "not_occupied_s",
                                        "outside_shifts_s",
                                        "target",
                                        "occupied",
                                        "working",
                                        "interrupted",
                                        "in_breaks",
                                        "outside_shifts",
                                        "model_breaks_of_day_min",
                                        "written"};
  std::string out;
  for (const char* name : kHeader) {
    if (!out.empty()) out += format.separator;
    out += name;
  }
  // Ends in CRLF, as each row does.
  return out + "\r\n";
}

std::string CsvRows(const WorkplaceReport& w, const std::vector<Record>& records,
                    const CsvFormat& format) {
  const char sep = format.separator;
  std::string out;
  for (const Record& r : records) {
    // Every duration counts in the column of the page's total it belongs
    // to: a shift's time within shifts, a gap's or closing record's occupied
    // time only as outside shifts; so each column sums to the page's total.
    const bool shift = r.kind == RecordKind::kShift;
    // A shift's durations pass unchanged; for a gap or closing record within() gives 0, so a gap
    // with 1800 s occupied writes occupied_s 0 and outside_shifts_s 1800.
    auto within = [&](std::int64_t seconds) { return shift ? seconds : 0; };
    // targetMinutes is in minutes: 480 becomes 28800 s.
    const std::int64_t target = within(r.targetMinutes * 60);
    const std::int64_t occupied = within(r.occupied), working = within(r.working);
    const std::int64_t interrupted = within(r.interrupted), inBreaks = within(r.InBreaks());
    const std::int64_t outside = shift ? 0 : r.occupied;
    // Each text field carries its separator after it, so the first number follows with none in
    // front.
    for (const std::string* text : {&w.workplace, &w.group}) out += CsvText(*text, format) + sep;
    out += CsvText(KindName(r.kind), format) + sep;
    for (const std::string* text : {&r.model, &r.shift, &r.dayType})
      out += CsvText(*text, format) + sep;
    const std::string numbers[] = {IsoTime(r.begin),
                                   IsoTime(r.end),
                                   std::to_string(target),
                                   std::to_string(occupied),
                                   std::to_string(working),
                                   std::to_string(interrupted),
                                   std::to_string(inBreaks),
                                   std::to_string(within(r.breakWorking)),
                                   std::to_string(within(r.breakInterrupted)),
                                   std::to_string(r.NotOccupied()),
                                   std::to_string(outside),
                                   HMmSs(target),
                                   HMmSs(occupied),
                                   HMmSs(working),
                                   HMmSs(interrupted),
                                   HMmSs(inBreaks),
                                   HMmSs(outside),
                                   std::to_string(r.modelBreakMinutes),
                                   IsoTime(r.written)};
    bool first = true;
    for (const std::string& n : numbers) {
      if (!first) out += sep;
      first = false;
      // Numbers and times go through Plain, not CsvText, so a negative duration such as -60 stays
      // a number instead of gaining the apostrophe guard.
      out += Plain(n, sep);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace pelvaro::admin
