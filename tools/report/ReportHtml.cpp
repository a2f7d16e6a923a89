// The report as one self-contained HTML page: inline CSS and SVG, no script,
// no external resource; printable on A4 landscape.
#include "tools/report/ReportHtml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/admin/Admin.h"
#include "tools/readers/TextEdges.h"

namespace pelvaro::admin {

namespace {

// Texts from the database are in the program's character set; the page is
// UTF-8, control characters as character references.
std::string Esc(const std::string& s) { return HtmlText(s); }

// A workplace as an element id and link target: letters, digits, '-' and '.'
// as they are, every other byte as _HH, so that no two workplaces share one
// and no character of a text can break the link.
std::string Id(const std::string& workplace) {
  // '_' is not among the bytes kept, so a literal underscore becomes _5F and every _ in the result
  // starts an escape; a space becomes _20, so "A 1" gives "wp-A_201".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "wp-";
  for (char ch : workplace) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.') {
      out += ch;
    } else {
      out += '_';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The page as it is built: handed to the sink in pieces of about kPiece bytes.
class Page {
 public:
  // The sink is held by reference and must outlive the page.
  explicit Page(const Sink& sink) : sink_(sink) { out_.reserve(kPiece * 2); }
  std::string& out() { return out_; }
  // Hands on what was built once it is a piece, or all of it.
  void Flush(bool all = false) {
    // Below kPiece nothing is handed on unless all is set; at or above it the whole buffer goes in
    // one call, 70000 bytes as well as 65536. Once the sink has returned false, later flushes hand
    // on nothing.
    if (!ok_ || out_.empty() || (!all && out_.size() < kPiece)) return;
    ok_ = sink_(out_);
    out_.clear();
  }
  bool ok() const { return ok_; }
  // Marks the page failed from outside, as when records cannot be read, so that WriteHtml returns
  // false and nothing more reaches the sink.
  void Fail() { ok_ = false; }

 private:
  // 65536 bytes per piece; the buffer reserves twice that to leave room for what is appended past
  // the threshold before the next Flush.
  static constexpr std::size_t kPiece = 1 << 16;
  const Sink& sink_;
  std::string out_;
  bool ok_ = true;
};

std::string Num(double v) {
  // One decimal, with a trailing .0 dropped: 13.0 gives "13", 12.5 gives "12.5".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// Index 0 is unused: Weekday gives 1 for Monday to 7 for Sunday.
const char* const kDayNames[] = {"", "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

std::string DayLabel(const std::string& day) {
  // Characters 6-7 and 4-5 of yyyymmdd are day and month, so a Monday yyyymmdd gives "Mo dd.mm.".
  return std::string(kDayNames[Weekday(day)]) + " " + day.substr(6, 2) + "." + day.substr(4, 2) +
         ".";
}

// The class names are the ones the SVG code writes: work, intr, brk and brki for shift parts, outs
// and outi for gap parts. idle and gapw use non-scaling-stroke because those bars sit in a group
// scaled by about 0.0116 in x, which would otherwise thin their outlines. The path stroke-width of
// 9 equals kBar, so a stroked part is as thick as a bar.
constexpr const char* kStyle = R"CSS(
@page { size: A4 landscape; margin: 10mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 11px; color: #222; margin: 12px; }
h1 { font-size: 20px; margin: 0 0 4px 0; }
h2 { font-size: 15px; margin: 18px 0 6px 0; border-bottom: 1px solid #999; }
h3 { font-size: 12px; margin: 10px 0 2px 0; }
.meta { color: #444; margin: 2px 0; }
.note { color: #555; max-width: 1100px; }
table.sum { border-collapse: collapse; margin: 4px 0; }
table.sum th, table.sum td { border: 1px solid #bbb; padding: 2px 6px; }
table.sum th { background: #eee; }
table.sum td.n { text-align: right; font-variant-numeric: tabular-nums; }
table.sum tr.total td { font-weight: bold; background: #f4f4f4; }
.legend { margin: 6px 0; }
.legend span { display: inline-block; margin-right: 14px; }
.sw { display: inline-block; width: 14px; height: 10px; vertical-align: middle; margin-right: 4px; border: 1px solid #777; }
.wp { break-inside: avoid; page-break-inside: avoid; }
svg { display: block; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; }
.work { fill: #2e7d32; } .intr { fill: #d32f2f; } .brk { fill: #f9a825; } .brki { fill: #ef6c00; }
g.rec path { fill: none; stroke-width: 9; }
path.work { stroke: #2e7d32; } path.intr { stroke: #d32f2f; } path.brk { stroke: #f9a825; }
path.brki { stroke: #ef6c00; } path.outs { stroke: #1565c0; } path.outi { stroke: #7e57c2; }
.idle { fill: #e8e8e8; stroke: #9e9e9e; stroke-width: 0.5; vector-effect: non-scaling-stroke; }
.outs { fill: #1565c0; } .outi { fill: #7e57c2; }
.gapw { fill: none; stroke: #1565c0; stroke-width: 0.6; stroke-dasharray: 2 1.5; vector-effect: non-scaling-stroke; }
.stale { fill: #78909c; fill-opacity: 0.55; } .norep { fill: #a1887f; fill-opacity: 0.45; }
.nott { fill: #9575cd; fill-opacity: 0.45; } .tag { font-size: 7px; fill: #263238; font-style: italic; }
.wkend { fill: #f3ecf9; } .grid { stroke: #ccc; stroke-width: 0.5; }
.missing { fill: #37474f; } .missing-word { fill: #fff; font-weight: bold; }
.trouble { color: #b71c1c; }
.lbl { font-size: 9px; fill: #333; } .small { font-size: 8px; fill: #555; }
.heat text { font-size: 8px; }
a { color: #0d47a1; text-decoration: none; }
@media print { h2 { break-after: avoid; } .toc { display: none; } }
)CSS";

// A legend swatch.
std::string Swatch(const char* color, const char* text, const char* extra = "") {
  // extra goes into the same style attribute after the background, as the dashed border of the
  // window swatch does.
  return std::string("<span><i class=\"sw\" style=\"background:") + color + ";" + extra +
         "\"></i>" + text + "</span>";
}

// The timelines' rows: the days shown, by their day number since 1970.
struct Rows {
  std::vector<std::string> days;              // yyyymmdd, in order
  std::map<std::int64_t, std::size_t> byDay;  // day number -> row
  std::int64_t lastDay = 0;
};

// The set yields days in order, so rows are numbered top to bottom by date and lastDay ends as the
// latest day number.
Rows RowsOf(const std::set<std::string>& days) {
  Rows rows;
  for (const std::string& day : days) {
    const std::int64_t n = EpochOf(day + "000000") / 86400;
    rows.byDay[n] = rows.days.size();
    rows.days.push_back(day);
    rows.lastDay = n;
  }
  return rows;
}

// Timeline of one workplace: a row per day shown, 00:00 to 24:00; every
// record a group of bars from its begin to its end (split at midnight onto
// the next row). A shift is stacked to scale: working, interrupted, in
// breaks, not occupied; a gap or closing record shows its window and its
// occupied time.
void Timeline(std::string& out, const WorkplaceReport& w, const std::vector<Record>& records,
              const Rows& shown) {
  const std::vector<std::string>& rows = shown.days;
  // Layout in SVG units: 92 for day labels, 1000 for 24 hours, rows of 13 with bars of 9, and 14
  // above the first row for hour labels; 10 rows make the image 14 + 130 + 2 = 146 high.
  constexpr double kLabel = 92, kWidth = 1000, kRow = 13, kBar = 9, kTop = 14;
  const double height = kTop + kRow * static_cast<double>(rows.size()) + 2;
  // 1000 / 86400, about 0.01157 units per second, so one hour spans about 41.7 units.
  const double perSecond = kWidth / 86400.0;
  out += "<svg viewBox=\"0 0 " + Num(kLabel + kWidth + 16) + " " + Num(height) +
         "\" width=\"100%\" role=\"img\" aria-label=\"timeline of workplace " + Esc(w.workplace) +
         "\">";
  // Hours.
  for (int h = 0; h <= 24; h += 2) {
    // h = 12 lands at 92 + 43200 * 1000 / 86400 = 592.
    const double x = kLabel + h * 3600 * perSecond;
    out += "<line class=\"grid\" x1=\"" + Num(x) + "\" y1=\"" + Num(kTop - 3) + "\" x2=\"" +
           Num(x) + "\" y2=\"" + Num(height) + "\"/><text class=\"small\" x=\"" + Num(x) +
           "\" y=\"9\" text-anchor=\"middle\">" + std::to_string(h) + ":00</text>";
  }
  // Day rows, weekends shaded; the model's planned breaks of the day in the title.
  std::map<std::string, std::string> dayType, dayBreaks;
  // Only shift records supply a day's type and break note, and only the first one beginning on
  // that day; later shifts of the day are not consulted.
  for (const Record& r : records) {
    if (r.kind != RecordKind::kShift) continue;
    const std::string day = r.begin.substr(0, 8);
    if (!dayType.count(day)) dayType[day] = r.dayType;
    if (!dayBreaks.count(day))
      dayBreaks[day] =
          r.model + ": planned breaks of all its shifts that day " + HMm(r.modelBreakMinutes * 60);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& day = rows[i];
    const double y = kTop + kRow * static_cast<double>(i);
    const int wd = Weekday(day);
    // Weekday 6 and 7 are Saturday and Sunday; the shading spans label and plot.
    if (wd >= 6)
      out += "<rect class=\"wkend\" x=\"0\" y=\"" + Num(y) + "\" width=\"" + Num(kLabel + kWidth) +
             "\" height=\"" + Num(kRow) + "\"/>";
    std::string label = DayLabel(day);
    auto t = dayType.find(day);
    if (t != dayType.end() && !t->second.empty()) label += " " + t->second;
    // The baseline sits kBar below the row top, level with the bottom of the bars.
    out += "<text class=\"lbl\" x=\"2\" y=\"" + Num(y + kBar) + "\">" + Esc(label);
    auto b = dayBreaks.find(day);
    if (b != dayBreaks.end()) out += "<title>" + Esc(b->second) + "</title>";
    out += "</text>";
    // A day whose planned shifts have no record: a band across the row, and the word.
    const auto missing = w.missing.find(day);
    if (missing != w.missing.end()) {
      const int shifts = missing->second;
      const std::string what = "missing: " + std::to_string(shifts) +
                               (shifts == 1 ? " planned shift" : " planned shifts") + ", no record";
      // The band spans all 24 hours and comes before the record group, so any bar drawn later on
      // that row paints over it.
      out += "<g class=\"missing-day\" data-day=\"" + day + "\"><rect class=\"missing\" x=\"" +
             Num(kLabel) + "\" y=\"" + Num(y + (kRow - kBar) / 2) + "\" width=\"" + Num(kWidth) +
             "\" height=\"" + Num(kBar) + "\"/><text class=\"lbl missing-word\" x=\"" +
             Num(kLabel + 6) + "\" y=\"" + Num(y + kBar) + "\">" + Esc(what) + "</text><title>" +
             Esc(w.workplace) + " " + IsoDay(day) + ": " + Esc(what) + "</title></g>";
    }
  }
  // The parts of [from, to) (seconds since 1970) on the rows of their days;
  // a part on a day not shown is left out. `start` is its second of the day.
  struct Piece {
    std::size_t row;
    std::int64_t from, to, start;
  };
  // Splits [from, to) at midnights: 22:00 to 02:00 the next day gives a piece on the first day's
  // row starting at second 79200, 7200 s long, and one on the next row starting at 0, 7200 s long.
  // Days without a row are skipped, the loop stops past the last row's day, and an empty or
  // reversed interval gives no piece.
  auto pieces = [&](std::int64_t from, std::int64_t to) {
    std::vector<Piece> out;
    while (from < to) {
      // Floor division, as in DayPlus, so seconds before 1970 fall on the earlier day.
      const std::int64_t day = from >= 0 ? from / 86400 : (from - 86399) / 86400;
      if (day > shown.lastDay) break;
      const std::int64_t until = std::min(to, (day + 1) * 86400);
      auto row = shown.byDay.find(day);
      if (row != shown.byDay.end()) out.push_back({row->second, from, until, from - day * 86400});
      from = until;
    }
    return out;
  };
  // Bars in seconds of the day: x and width are the seconds themselves, so
  // that every part lies exactly at its time; the group scales them to the
  // row's width.
  auto rect = [&](std::size_t row, std::int64_t fromSecond, std::int64_t seconds, const char* cls) {
    // The group scales only x, so y and height are in row units while x and width stay in seconds.
    const double y = kTop + kRow * static_cast<double>(row) + (kRow - kBar) / 2;
    out += "<rect class=\"" + std::string(cls) + "\" x=\"" + std::to_string(fromSecond) +
           "\" y=\"" + Num(y) + "\" width=\"" + std::to_string(seconds) + "\" height=\"" +
           Num(kBar) + "\"/>";
  };
  char scale[96];
  // %.12g carries enough digits that 86400 seconds map onto the full 1000 units.
  std::snprintf(scale, sizeof scale, "<g transform=\"translate(%g 0) scale(%.12g 1)\">", kLabel,
                perSecond);
  out += scale;
  // Labels of the bars drawn with their figures only, in the row's units.
  std::string tags;
  for (const Record& r : records) {
    const std::int64_t begin = EpochOf(r.begin);
    const std::int64_t span = r.Span();
    const std::int64_t end = begin + span;
    const bool shift = r.kind == RecordKind::kShift;
    std::string title = std::string(KindName(r.kind)) + " " + r.shift + " " + IsoTime(r.begin) +
                        " - " + IsoTime(r.end) + ": occupied " + HMm(r.occupied);
    // data-f lists occupied, working, interrupted, breakWorking and breakInterrupted in seconds,
    // as stored.
    out += "<g class=\"rec rec-" + std::string(KindName(r.kind)) + "\" data-begin=\"" + r.begin +
           "\" data-end=\"" + r.end + "\" data-drawn=\"" + DrawnName(r.drawn) + "\" data-f=\"" +
           std::to_string(r.occupied) + " " + std::to_string(r.working) + " " +
           std::to_string(r.interrupted) + " " + std::to_string(r.breakWorking) + " " +
           std::to_string(r.breakInterrupted) + "\">";
    const std::vector<Piece> window = pieces(begin, end);
    // The window goes first, so the parts painted after it lie on top: grey idle for a shift, a
    // dashed outline for a gap or closing record.
    for (const Piece& p : window) rect(p.row, p.start, p.to - p.from, shift ? "idle" : "gapw");
    if (r.drawn == Drawn::kAtTimes) {
      // One path per kind: each part a stroke as thick as a bar along the
      // middle of its row, "M<second of the day> <y>h<seconds>".
      std::string parts[4];
      // The interval kind, 0 to 3 as RecordSpill::Read checks, indexes the four paths; one path
      // per kind per record keeps the element count small. Its y is the row's middle, y + 6.5, so
      // the 9-thick stroke covers y + 2 to y + 11, the same band as a rect.
      for (const Interval& i : r.intervals)
        for (const Piece& p : pieces(i.from, i.to))
          parts[static_cast<std::size_t>(i.kind)] +=
              "M" + std::to_string(p.start) + " " +
              Num(kTop + kRow * static_cast<double>(p.row) + kRow / 2) + "h" +
              std::to_string(p.to - p.from);
      static const char* const kShiftParts[] = {"work", "intr", "brk", "brki"};
      // Gap and closing parts are coloured only by interrupted or not: kinds 0 and 2 both draw as
      // outs, 1 and 3 as outi.
      static const char* const kGapParts[] = {"outs", "outi", "outs", "outi"};
      for (std::size_t k = 0; k < 4; ++k)
        if (!parts[k].empty())
          out += "<path class=\"" + std::string((shift ? kShiftParts : kGapParts)[k]) + "\" d=\"" +
                 parts[k] + "\"/>";
    } else {
      // Its figures only: the window marked by why.
      const char* cls = r.drawn == Drawn::kOutOfDate    ? "stale"
                        : r.drawn == Drawn::kNotAtTimes ? "nott"
                                                        : "norep";
      const char* word = r.drawn == Drawn::kOutOfDate    ? "out of date"
                         : r.drawn == Drawn::kNotAtTimes ? "not at times"
                                                         : "not replayed";
      for (const Piece& p : window) {
        rect(p.row, p.start, p.to - p.from, cls);
        // A word only on pieces of at least 3 hours (10800 s, about 125 units wide), where it has
        // room.
        if (p.to - p.from >= 3L * 3600)
          tags += "<text class=\"tag\" x=\"" +
                  Num(kLabel + static_cast<double>(p.start) * perSecond + 3) + "\" y=\"" +
                  Num(kTop + kRow * static_cast<double>(p.row) + kBar - 1) + "\">" + word +
                  "</text>";
      }
    }
    // Target is in minutes, hence * 60, since HMm is given seconds everywhere else.
    if (shift)
      title += ", working " + HMm(r.working) + ", interrupted " + HMm(r.interrupted) +
               ", in breaks " + HMm(r.InBreaks()) + ", target " + HMm(r.targetMinutes * 60);
    else if (r.interrupted != 0)
      title += ", interrupted " + HMm(r.interrupted);
    if (r.drawn == Drawn::kOutOfDate)
      title += " (out of date: its figures only)";
    else if (r.drawn == Drawn::kNotAtTimes)
      title += " (not at times: its figures only)";
    else if (r.drawn == Drawn::kNotReplayed)
      title += " (not replayed: its figures only)";
    out += "<title>" + Esc(title) + "</title></g>";
  }
  // The tags come after the scaled group closes, so their text is not squeezed by the x scale;
  // that is why their x is converted to row units by hand.
  out += "</g>" + tags;
  out += "</svg>";
}

// Occupancy colour: red (low) over yellow to green (full).
std::string HeatColour(double pct) {
  const double p = std::clamp(pct, 0.0, 100.0) / 100.0;
  // Red at 0 (#d73c3c), green rising to #d7d23c at 50, then red falling to #2daa3c at 100; values
  // outside 0..100 are clamped to the ends.
  const int r = p < 0.5 ? 215 : static_cast<int>(215 - (p - 0.5) * 2 * 170);
  const int g =
      p < 0.5 ? static_cast<int>(60 + p * 2 * 150) : static_cast<int>(210 - (p - 0.5) * 2 * 40);
  const int b = 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  return buf;
}

void HeatMap(Page& page, const ReportData& d, const std::vector<std::string>& days) {
  std::string& out = page.out();
  constexpr double kLabel = 80, kTop = 26, kRow = 13;
  // Cell width 1000 / days, kept between 12 and 36: 10 days give 36, 50 give 20, 200 give 12.
  const double cell = std::max(12.0, std::min(36.0, 1000.0 / static_cast<double>(days.size())));
  const double width = kLabel + cell * static_cast<double>(days.size()) + 4;
  const double height = kTop + kRow * static_cast<double>(d.workplaces.size()) + 2;
  // A wide map fills the page width; a narrow one is drawn at 1.3 pixels per unit.
  out += "<svg class=\"heat\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" width=\"" +
         (width > 700 ? std::string("100%") : Num(width * 1.3) + "px") +
         "\" role=\"img\" aria-label=\"occupancy per workplace and day\">";
  for (std::size_t c = 0; c < days.size(); ++c) {
    const double x = kLabel + cell * static_cast<double>(c);
    const int wd = Weekday(days[c]);
    out += "<text class=\"small\" x=\"" + Num(x + cell / 2) + "\" y=\"10\" text-anchor=\"middle\"" +
           (wd >= 6 ? " style=\"fill:#7b1fa2\"" : "") + ">" + kDayNames[wd] + "</text>" +
           "<text class=\"small\" x=\"" + Num(x + cell / 2) +
           "\" y=\"21\" text-anchor=\"middle\">" + days[c].substr(6, 2) + "</text>";
  }
  for (std::size_t r = 0; r < d.workplaces.size(); ++r) {
    const WorkplaceReport& w = d.workplaces[r];
    const double y = kTop + kRow * static_cast<double>(r);
    // The link leads to the workplace's timeline, whose div carries the same Id.
    out += "<a href=\"#" + Id(w.workplace) + "\"><text class=\"lbl\" x=\"2\" y=\"" + Num(y + 10) +
           "\">" + Esc(w.workplace) + "</text></a>";
    for (std::size_t c = 0; c < days.size(); ++c) {
      const double x = kLabel + cell * static_cast<double>(c);
      const auto missing = w.missing.find(days[c]);
      // A missing day wins over any totals of that day and skips the occupancy cell.
      if (missing != w.missing.end()) {
        out +=
            "<g class=\"missing-day\" data-day=\"" + days[c] + "\"><rect class=\"missing\" x=\"" +
            Num(x + 0.5) + "\" y=\"" + Num(y + 0.5) + "\" width=\"" + Num(cell - 1) +
            "\" height=\"" + Num(kRow - 1) + "\"/><text class=\"missing-word\" x=\"" +
            Num(x + cell / 2) + "\" y=\"" + Num(y + 9) + "\" text-anchor=\"middle\" textLength=\"" +
            Num(cell - 3) +
            "\" lengthAdjust=\"spacingAndGlyphs\" style=\"font-size:6px\">missing</text><title>" +
            Esc(w.workplace) + " " + IsoDay(days[c]) + ": missing - " +
            std::to_string(missing->second) +
            (missing->second == 1 ? " planned shift" : " planned shifts") +
            ", no record</title></g>";
        continue;
      }
      auto it = w.days.find(days[c]);
      // No totals for the day, or a target of 0, gives -1 and a plain grey cell with no title.
      const double pct = it == w.days.end() ? -1 : it->second.Occupancy();
      if (pct < 0) {
        out += "<rect x=\"" + Num(x + 0.5) + "\" y=\"" + Num(y + 0.5) + "\" width=\"" +
               Num(cell - 1) + "\" height=\"" + Num(kRow - 1) + "\" fill=\"#f2f2f2\"/>";
        continue;
      }
      out += "<rect x=\"" + Num(x + 0.5) + "\" y=\"" + Num(y + 0.5) + "\" width=\"" +
             Num(cell - 1) + "\" height=\"" + Num(kRow - 1) + "\" fill=\"" + HeatColour(pct) +
             "\"><title>" + Esc(w.workplace) + " " + IsoDay(days[c]) + ": occupancy " +
             Percent(pct) + " (" + HMm(it->second.occupied) + " of " + HMm(it->second.target) +
             ")</title></rect>";
      // The rounded per cent is printed only in cells of 20 units or wider, that is for up to 50
      // days.
      if (cell >= 20)
        out += "<text x=\"" + Num(x + cell / 2) + "\" y=\"" + Num(y + 9.5) +
               "\" text-anchor=\"middle\" fill=\"#000\">" +
               std::to_string(static_cast<int>(std::lround(pct))) + "</text>";
    }
    // Flushing per workplace keeps the buffer near one piece; out stays valid because Flush clears
    // the same string.
    page.Flush();
  }
  out += "</svg>";
}

// Pareto of interrupted time: the workplaces with the most, their bars, and
// the running share of all interrupted time.
void Pareto(std::string& out, const ReportData& d) {
  std::vector<const WorkplaceReport*> ranked;
  std::int64_t all = 0;
  for (const auto& w : d.workplaces) {
    ranked.push_back(&w);
    // Negative interrupted time counts as 0 in the sum and in the bars.
    all += std::max<std::int64_t>(w.totals.interrupted, 0);
  }
  // Most first; stable, so ties keep the workplaces' order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto* a, const auto* b) {
    return a->totals.interrupted > b->totals.interrupted;
  });
  constexpr std::size_t kShown = 25;
  const std::size_t n = std::min(kShown, ranked.size());
  // Checked before ranked[0] is read below: with no workplaces all is 0 and this returns.
  if (all <= 0) {
    out += "<p>No interrupted time in the span.</p>";
    return;
  }
  constexpr double kLeft = 50, kTop = 12, kPlot = 180, kBottom = 60;
  // Bar width 900 / n, at most 40: 25 bars are 36 wide, 10 bars 40.
  const double bar = std::min(40.0, 900.0 / static_cast<double>(n));
  const double width = kLeft + bar * static_cast<double>(n) + 50;
  const double height = kTop + kPlot + kBottom;
  // At least 1, so the heights below never divide by 0.
  const double max = static_cast<double>(std::max<std::int64_t>(ranked[0]->totals.interrupted, 1));
  out += "<svg viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" width=\"" +
         (width > 700 ? std::string("100%") : Num(width * 1.2) + "px") +
         "\" role=\"img\" aria-label=\"workplaces ranked by interrupted time\">";
  // Axes: hours on the left, cumulative per cent on the right.
  for (int i = 0; i <= 4; ++i) {
    // Four equal steps: the left labels are quarters of the largest bar in h:mm, the right ones 0
    // to 100 % of all interrupted time.
    const double y = kTop + kPlot - kPlot * i / 4.0;
    out += "<line class=\"grid\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(y) + "\" x2=\"" +
           Num(width - 50) + "\" y2=\"" + Num(y) + "\"/>" + "<text class=\"small\" x=\"" +
           Num(kLeft - 3) + "\" y=\"" + Num(y + 3) + "\" text-anchor=\"end\">" +
           HMm(static_cast<std::int64_t>(max * i / 4.0)) + "</text>" +
           "<text class=\"small\" x=\"" + Num(width - 46) + "\" y=\"" + Num(y + 3) + "\">" +
           std::to_string(25 * i) + "%</text>";
  }
  std::string line;
  std::int64_t running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const WorkplaceReport& w = *ranked[i];
    const double v = static_cast<double>(std::max<std::int64_t>(w.totals.interrupted, 0));
    const double h = kPlot * v / max;
    const double x = kLeft + bar * static_cast<double>(i);
    // Each bar takes the middle 80 % of its slot, 10 % free on each side; its title gives the
    // exact h:mm.
    out += "<rect class=\"intr\" x=\"" + Num(x + bar * 0.1) + "\" y=\"" + Num(kTop + kPlot - h) +
           "\" width=\"" + Num(bar * 0.8) + "\" height=\"" + Num(h) + "\"><title>" +
           Esc(w.workplace) + ": interrupted " + HMm(w.totals.interrupted) + "</title></rect>";
    // Names are turned 60 degrees below the axis, into the 60 units that kBottom leaves.
    out += "<text class=\"small\" transform=\"translate(" + Num(x + bar / 2 + 3) + "," +
           Num(kTop + kPlot + 4) + ") rotate(60)\">" + Esc(w.workplace) + "</text>";
    running += std::max<std::int64_t>(w.totals.interrupted, 0);
    // The running share in plot height: after the bars shown, the line reaches the top only when
    // they hold all interrupted time.
    const double cy =
        kTop + kPlot - kPlot * static_cast<double>(running) / static_cast<double>(all);
    line += (line.empty() ? "" : " ") + Num(x + bar / 2) + "," + Num(cy);
  }
  out += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#333\" stroke-width=\"1.2\"/>";
  out += "</svg>";
  // With more than 25 workplaces the rest appear only as a count and a summed time.
  if (ranked.size() > n) {
    std::int64_t rest = 0;
    for (std::size_t i = n; i < ranked.size(); ++i) rest += ranked[i]->totals.interrupted;
    out += "<p class=\"note\">Shown: the " + std::to_string(n) +
           " workplaces with the most interrupted time; the other " +
           std::to_string(ranked.size() - n) + " together " + HMm(rest) + ".</p>";
  }
}

void SummaryRow(std::string& out, const std::string& first, const std::string& group,
                const Totals& t, int planned, std::size_t missing, bool total) {
  // data-s carries the exact seconds behind each h:mm cell.
  auto cell = [&](const char* key, std::int64_t s) {
    out += "<td class=\"n\" data-k=\"" + std::string(key) + "\" data-s=\"" + std::to_string(s) +
           "\">" + HMm(s) + "</td>";
  };
  out += total ? "<tr class=\"total\">" : "<tr class=\"wp-row\">";
  // first is inserted as HTML, since the caller passes a link or "all", while the group is escaped
  // here.
  out += "<td>" + first + "</td><td>" + Esc(group) + "</td><td class=\"n\">" +
         std::to_string(t.shifts) + "</td><td class=\"n\" data-planned=\"" +
         std::to_string(planned) + "\">" + std::to_string(planned) +
         "</td><td class=\"n\" data-missing=\"" + std::to_string(missing) + "\">" +
         std::to_string(missing) + "</td>";
  // Each total named as the CSV column whose sum it is (without "_s").
  cell("target", t.target);
  cell("occupied", t.occupied);
  cell("working", t.working);
  cell("interrupted", t.interrupted);
  cell("in_breaks", t.inBreaks);
  cell("breaks_working", t.breakWorking);
  cell("breaks_interrupted", t.breakInterrupted);
  cell("not_occupied", t.notOccupied);
  cell("outside_shifts", t.outside);
  out += "<td class=\"n\">" + Percent(t.Occupancy()) + "</td><td class=\"n\">" +
         Percent(t.InterruptionShare()) + "</td><td class=\"n\">" + Percent(t.BreakShare()) +
         "</td></tr>\n";
}

}  // namespace

// Writes the page in order: head and notes, the summary table, the heat map and Pareto only when
// there is more than one workplace, then one timeline per workplace, reading that workplace's
// records through records(i, ...) just before drawing them. Returns false when the sink refuses a
// piece or records fails.
bool WriteHtml(const ReportData& d, const std::string& generated, const RecordSource& records,
               const Sink& sink) {
  Page page(sink);
  std::string& out = page.out();
  const std::string from = IsoDay(d.from), to = IsoDay(d.to);
  // Computed once here for the heat map columns and the timeline rows.
  const ShownDays shown = d.Shown();
  const std::vector<std::string>& days = shown.days;
  // What was asked for, and the days shown: cut to those that hold records.
  const bool whole = d.WholeSpan();
  std::string span = from + " to " + to;
  // Whole span: "(N days)" follows the dates; otherwise the note on what it was cut to, in its own
  // span.
  if (whole)
    span += " " + d.SpanNote();
  else
    span += " &middot; <span class=\"cut\">" + d.SpanNote() + "</span>";
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Occupancy " +
      Esc(d.selection) + " " + from + " to " + to + "</title><style>" + kStyle +
      "</style></head><body>\n";
  out += "<h1>Workplace occupancy against the shift model</h1>\n";
  // d.Records() counts every record added, over all workplaces.
  out += "<p class=\"meta\"><b>" + Esc(d.selection) + "</b> &middot; " + span + " &middot; " +
         std::to_string(d.workplaces.size()) + " workplaces, " + std::to_string(d.Records()) +
         " evaluation records</p>\n";
  out += "<p class=\"meta\">Latest run stamp: " +
         (d.stamp.empty() ? std::string("none") : IsoTime(d.stamp) + " by " + Esc(d.stampUser)) +
         " &middot; newest record written " +
         (d.latestWritten.empty() ? std::string("-") : IsoTime(d.latestWritten)) +
         " &middot; report made " + Esc(generated) + " by pelvaro-admin " + Version() + "</p>\n";
  const std::size_t missingDays = d.MissingDays();
  // The trouble class colours the line only when some day is missing.
  out += "<p class=\"meta" + std::string(missingDays > 0 ? " trouble" : "") +
         "\" id=\"missing\" data-missing-days=\"" + std::to_string(missingDays) +
         "\"><b>Missing: " + std::to_string(missingDays) + (missingDays == 1 ? " day" : " days") +
         "</b> of a workplace with planned shifts and no record (" +
         std::to_string(d.MissingShifts()) + " of " + std::to_string(d.PlannedShifts()) +
         " planned shifts); occupancy is computed over the " + std::to_string(d.totals.shifts) +
         " shifts with records, missing days left out. Days from the report's day on count only "
         "when they hold records.</p>\n";
  // data-at-times holds the same count as the first figure in the text.
  out += "<p class=\"meta\" id=\"drawn\" data-at-times=\"" +
         std::to_string(d.DrawnAs(Drawn::kAtTimes)) +
         "\">Timelines: " + std::to_string(d.DrawnAs(Drawn::kAtTimes)) +
         " records drawn at their times, " + std::to_string(d.DrawnAs(Drawn::kOutOfDate)) +
         " out of date, " + std::to_string(d.DrawnAs(Drawn::kNotReplayed)) + " not replayed, " +
         std::to_string(d.DrawnAs(Drawn::kNotAtTimes)) + " not at times.</p>\n";
  if (d.journalRead) {
    if (d.troubles.empty()) {
      out +=
          "<p class=\"meta\" id=\"passes\">Run journal: no pass failed or left unfinished over "
          "days of the span.</p>\n";
    } else {
      out +=
          "<div class=\"meta trouble\" id=\"passes\"><b>Run journal: passes that failed or did not "
          "finish over days of the span</b><ul>";
      // The journal's texts are UTF-8 already.
      for (const std::string& t : d.troubles)
        out += "<li class=\"failed-pass\">" + HtmlUtf8(t) + "</li>";
      out += "</ul></div>\n";
    }
  }
  out +=
      "<p class=\"note\">All times in <b>h:mm</b> (hours:minutes). <b>Target</b> is the "
      "length of the shifts of the shift model. Within a shift the <b>occupied</b> time (an "
      "order position was being worked on) splits into <b>working</b>, <b>interrupted</b> "
      "(interruptions outside the breaks) and <b>in breaks</b> (occupied time within the "
      "model's breaks, interrupted or not). <b>Outside shifts</b> is occupied time between "
      "shifts and after the last one. Occupancy = occupied / target; interruption share = "
      "interrupted / occupied; break share = in breaks / occupied.";
  // Only a cut span needs the explanation of which days are shown.
  if (!whole)
    out +=
        " The heat map and the timelines show the days of the span that hold records or "
        "are missing, and the days between them, unless more than " +
        std::to_string(kLongestGapShown) + " days in a row are neither.";
  out += "</p>\n";
  const std::string legend =
      "<div class=\"legend\">" + Swatch("#2e7d32", "working") + Swatch("#d32f2f", "interrupted") +
      Swatch("#f9a825", "in breaks, working") + Swatch("#ef6c00", "in breaks, interrupted") +
      Swatch("#e8e8e8", "shift, not occupied") + Swatch("#1565c0", "working outside shifts") +
      Swatch("#7e57c2", "interrupted outside shifts") +
      Swatch("transparent", "between shifts (window)", "border:1px dashed #1565c0;") +
      Swatch("rgba(120,144,156,0.55)", "out of date: figures only") +
      Swatch("rgba(161,136,127,0.45)", "not replayed: figures only") +
      Swatch("rgba(149,117,205,0.45)", "not at times: figures only") +
      Swatch("#f3ecf9", "weekend") + Swatch("#37474f", "missing (planned shifts, no record)") +
      "</div>\n";

  // The contents line links the heat map and Pareto sections, which exist only for more than one
  // workplace.
  if (d.workplaces.size() > 1)
    out +=
        "<p class=\"toc\">Contents: <a href=\"#summary\">summary</a> &middot; <a "
        "href=\"#heat\">occupancy per day</a> &middot; <a href=\"#pareto\">interrupted time "
        "ranking</a> &middot; <a href=\"#timelines\">timelines</a> (each workplace number "
        "links to its own)</p>\n";
  // Summary.
  out +=
      "<h2 id=\"summary\">Summary per workplace</h2>\n<table "
      "class=\"sum\"><tr><th>workplace</th><th>group</th>"
      "<th>shifts</th><th>planned shifts</th><th>missing "
      "days</th><th>target</th><th>occupied</th><th>working</th><th>interrupted</th>"
      "<th>in breaks</th><th>in breaks working</th><th>in breaks interrupted</th>"
      "<th>not occupied</th><th>outside shifts</th><th>occupancy</th><th>interruption share</th>"
      "<th>break share</th></tr>\n";
  for (const auto& w : d.workplaces) {
    SummaryRow(out, "<a href=\"#" + Id(w.workplace) + "\">" + Esc(w.workplace) + "</a>", w.group,
               w.totals, w.planned, w.missing.size(), false);
    // Flushed per row, so a long table does not grow the buffer.
    page.Flush();
  }
  // With one workplace the total would repeat its row, so it is written only for more than one.
  if (d.workplaces.size() > 1)
    SummaryRow(out, "all", "", d.totals, d.PlannedShifts(), d.MissingDays(), true);
  out += "</table>\n";

  if (d.workplaces.size() > 1) {
    out +=
        "<h2 id=\"heat\">Occupancy per workplace and day</h2>\n<p class=\"note\">Occupancy of the "
        "day's "
        "shifts in per cent: <span style=\"color:#d73c3c\">red</span> low, "
        "<span style=\"color:#9c9e3c\">yellow</span> half, "
        "<span style=\"color:#2daa3c\">green</span> full; grey: no shift planned and none recorded "
        "that day; <span style=\"color:#37474f\"><b>dark: missing</b></span>, shifts planned "
        "but no record (left out of occupancy).</p>\n";
    HeatMap(page, d, days);
    out +=
        "<h2 id=\"pareto\">Interrupted time by workplace (Pareto)</h2>\n<p class=\"note\">Bars: "
        "interrupted "
        "time outside breaks over the span, most first (left axis, h:mm). Line: running share "
        "of all interrupted time (right axis).</p>\n";
    Pareto(out, d);
  }

  out += "<h2 id=\"timelines\">Timeline per workplace</h2>\n" + legend +
         "<p class=\"note\">One row per day, 0:00 to 24:00. Each record is a bar from its begin "
         "to its end, its parts drawn <b>when</b> they were: the evaluation's own accounting, "
         "replayed when the report was made (reading only), gives the times at which each "
         "shift was working, interrupted and in its breaks (where the shift model places "
         "them), grey where it was not occupied; dashed, a window between shifts, blue and "
         "violet where it was worked and interrupted. The parts add up to the record's "
         "figures. Drawn as the evaluation counts: an occupation or interruption running into "
         "a window from before is drawn from the window's begin, and one running through a "
         "window between shifts in which nothing is booked counts nothing there and is not "
         "drawn. A record whose figures differ from the replay (its messages changed since it "
         "was written, a recalculation is pending) is drawn <b>out of date</b> with its stored "
         "figures only; one that no replayed window pairs with (also when replayed over its "
         "own days, as a pass that ended or began there ran them), or of a workplace whose "
         "message buffer disagrees with its messages, <b>not replayed</b>; one whose accounting "
         "counts some moment twice <b>not at times</b>. "
         "Hover over a bar or a day for its figures.</p>\n";
  // Rows: the days shown, and those into which a record runs on.
  std::set<std::string> rowDays(days.begin(), days.end());
  // Rows are the shown days plus the days records run into, so a record's tail past the last shown
  // day still has a row; all workplaces share these rows, so their timelines line up day for day.
  rowDays.insert(d.runDays.begin(), d.runDays.end());
  const Rows rows = RowsOf(rowDays);
  // Reused for each workplace, so memory holds only the current workplace's records.
  std::vector<Record> recs;
  // Stops as soon as the sink or the record source has failed.
  for (std::size_t i = 0; i < d.workplaces.size() && page.ok(); ++i) {
    const WorkplaceReport& w = d.workplaces[i];
    // The source is asked by the workplace's index in d.workplaces.
    if (!records(i, &recs)) {
      page.Fail();
      break;
    }
    // The heading repeats the workplace's totals so each timeline reads on its own, and names why
    // none could be replayed when notReplayed is set.
    out +=
        "<div class=\"wp\" id=\"" + Id(w.workplace) + "\"><h3>Workplace " + Esc(w.workplace) +
        (w.group.empty() ? "" : " &middot; group " + Esc(w.group)) + " &middot; occupancy " +
        Percent(w.totals.Occupancy()) + " over " + std::to_string(w.totals.shifts) +
        " shifts with records, " + std::to_string(w.planned) + " planned" +
        (w.missing.empty() ? std::string()
                           : ", <span class=\"trouble\">" + std::to_string(w.missing.size()) +
                                 (w.missing.size() == 1 ? " day" : " days") + " missing</span>") +
        " &middot; occupied " + HMm(w.totals.occupied) + " of " + HMm(w.totals.target) +
        ", interrupted " + HMm(w.totals.interrupted) + ", in breaks " + HMm(w.totals.inBreaks) +
        ", outside shifts " + HMm(w.totals.outside) +
        (w.notReplayed.empty() ? std::string()
                               : " &middot; <span class=\"trouble\">not replayed: " +
                                     Esc(w.notReplayed) + "</span>") +
        "</h3>\n";
    // With no rows at all the timeline is left out; the heading still shows the totals.
    if (!rows.days.empty()) Timeline(out, w, recs, rows);
    out += "</div>\n";
    page.Flush();
  }
  out += "</body></html>\n";
  // Hands on the rest, however short.
  page.Flush(true);
  return page.ok();
}

}  // namespace pelvaro::admin
