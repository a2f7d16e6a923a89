/*
 * Turns journal lines into JournalRecord values. ParseJournalRecord accepts a line only if it is
 * JSON of version 1 with a known "rec" type, a run id, a readable "at" time and a kind, and then
 * fills the fields of that type. JournalStream reads its file in 64 KB pieces and joins bytes into
 * lines in pending_, keeping at most 64 KB of any one line. TakeLine splits each complete line at
 * every record opening and queues each piece in ready_, as a record or as an unreadable line. Next
 * drains ready_ before reading more, so items come out in file order; Open must come before Next.
 */
#include "tools/readers/JournalReader.h"

#include <algorithm>

#include "util/Clock.h"
#include "util/Json.h"

namespace pelvaro::admin {

namespace {

// Every record starts with these bytes. TakeLine splits a line wherever they recur and, in a mixed
// file, reads only the lines that start with them.
constexpr std::string_view kRecordStart = "{\"v\":";
constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
constexpr std::size_t kShown = 200;
constexpr std::int64_t kVersion = 1;

// Turns control bytes into spaces and cuts the text to kShown bytes. A UTF-8 sequence cut by that
// limit becomes '?'. Example: if the last kept byte is 0xE2, the lead of a three-byte character,
// no continuation bytes follow it, need is 3 and only 1 byte is present, so it is replaced.
std::string Shown(std::string_view line) {
  std::string out;
  for (unsigned char c : line.substr(0, kShown)) out += c < 0x20 ? ' ' : static_cast<char>(c);
  // A character cut in the middle by the limit shows as '?'.
  std::size_t lead = out.size();
  // Walks back over at most three trailing continuation bytes (10xxxxxx) to reach the byte that
  // leads them.
  while (lead > 0 && out.size() - lead < 4 &&
         (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead > 0) {
    const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
    const std::size_t need = (c & 0xE0) == 0xC0   ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
    // lead - 1 indexes the lead byte, and out.size() - (lead - 1) is how many bytes of its
    // character survived. A complete character, or a lead that is no multi-byte lead (need 0), is
    // left alone.
    if (need > 0 && out.size() - (lead - 1) < need) {
      out.resize(lead - 1);
      out += '?';
    }
  }
  return out;
}

// Copies the five failure fields of one object. It serves both a pass's single failure and each
// entry of an end's failure list.
JournalFailure FailureOf(const JsonValue& v) {
  JournalFailure f;
  f.function = v.TextOf("function");
  f.message = v.TextOf("message");
  f.table = v.TextOf("table");
  f.statement = v.TextOf("statement");
  f.code = v.IntOf("code");
  return f;
}

}  // namespace

bool JournalTime(std::string_view text, std::int64_t* ms) { return ParseUtcText(text, ms); }

bool ParseJournalRecord(std::string_view line, JournalRecord* out) {
  JsonValue v;
  // A record of any version other than kVersion is refused, and the stream then reports it as an
  // unreadable line.
  if (!ParseJson(line, &v) || !v.IsObject() || v.IntOf("v", -1) != kVersion) return false;
  JournalRecord r;
  const std::string rec = v.TextOf("rec");
  if (rec == "start")
    r.type = JournalRecord::Type::kStart;
  else if (rec == "pass")
    r.type = JournalRecord::Type::kPass;
  else if (rec == "end")
    r.type = JournalRecord::Type::kEnd;
  else
    return false;
  r.run = v.TextOf("run");
  r.at = v.TextOf("at");
  // Every type needs a run id and an "at" that JournalTime can read. A kind is checked just below.
  if (r.run.empty() || !JournalTime(r.at, &r.atMs)) return false;
  r.mode = v.TextOf("mode");
  r.kind = v.TextOf("kind");
  if (r.kind.empty()) return false;
  r.workplace = v.TextOf("workplace");
  r.begin = v.TextOf("begin");
  r.end = v.TextOf("end");
  r.outcome = v.TextOf("outcome");
  switch (r.type) {
    case JournalRecord::Type::kStart: {
      r.host = v.TextOf("host");
      r.pid = static_cast<long>(v.IntOf("pid"));
      r.pidStart = v.TextOf("pidStart");
      r.group = v.TextOf("group");
      r.user = v.TextOf("user");
      r.db = v.TextOf("db");
      if (const JsonValue* args = v.Find("args"); args && args->kind == JsonValue::Kind::kArray)
        for (const JsonValue& a : args->items)
          if (a.kind == JsonValue::Kind::kString) r.args.push_back(a.text);
      break;
    }
    case JournalRecord::Type::kPass: {
      // A pass needs a workplace and an outcome of exactly "ok" or "failed". An end, further down,
      // accepts any outcome that is not empty.
      if (r.workplace.empty() || (r.outcome != "ok" && r.outcome != "failed")) return false;
      r.committed = v.BoolOf("committed");
      r.deleted = v.IntOf("deleted");
      r.written = v.IntOf("written");
      // failure stays unset unless the key holds an object. Array items that are not objects are
      // skipped.
      if (const JsonValue* f = v.Find("failure"); f && f->IsObject()) r.failure = FailureOf(*f);
      if (const JsonValue* w = v.Find("warnings"); w && w->kind == JsonValue::Kind::kArray)
        for (const JsonValue& item : w->items) {
          if (!item.IsObject()) continue;
          JournalWarning warning;
          warning.code = item.TextOf("code");
          warning.days = item.IntOf("days");
          warning.first = item.TextOf("first");
          warning.last = item.TextOf("last");
          warning.text = item.TextOf("text");
          r.warnings.push_back(std::move(warning));
        }
      break;
    }
    case JournalRecord::Type::kEnd: {
      if (r.outcome.empty()) return false;
      r.stamped = v.BoolOf("stamped");
      r.workplaces = v.IntOf("workplaces");
      r.passes = v.IntOf("passes");
      r.failedPasses = v.IntOf("failedPasses");
      r.deleted = v.IntOf("deleted");
      r.written = v.IntOf("written");
      r.moreFailures = v.IntOf("moreFailures");
      if (const JsonValue* f = v.Find("failures"); f && f->kind == JsonValue::Kind::kArray)
        for (const JsonValue& item : f->items)
          if (item.IsObject()) r.failures.push_back(FailureOf(item));
      break;
    }
  }
  *out = std::move(r);
  return true;
}

JournalStream::JournalStream(std::string path, bool mixed)
    : path_(std::move(path)), mixed_(mixed) {}

bool JournalStream::Open(std::string* error) {
  return file_.OpenForReader(path_, &exists_, &done_, error);
}

// One line: in a journal every line is a record (a record cut by a full disk
// may have the next one appended to it); in a stderr capture only the lines
// that begin as a record are read.
void JournalStream::TakeLine(std::string_view line, bool tooLong) {
  // Counts every physical line, blank and skipped ones too, so the numbers given to records match
  // the file.
  ++line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return;  // a blank line is no loss
  line.remove_prefix(first);
  // In a stderr capture, lines that do not start with a record opening (after leading blanks) are
  // log text and are dropped without a trace.
  if (mixed_ && line.substr(0, kRecordStart.size()) != kRecordStart) return;
  auto unreadable = [&](std::string_view text) {
    ready_.push_back({std::nullopt, JournalUnreadable{path_, line_, Shown(text)}});
  };
  // Only the first kMaxLine bytes of a too-long line are held, so it is shown whole as unreadable
  // and never split.
  if (tooLong) {
    unreadable(line);
    return;
  }
  // Each stretch from one record's opening to the next.
  std::size_t at = 0;
  while (at < line.size()) {
    // The search starts at at + 1 so the opening at `at` is not found again. Example: a cut
    // `{"v":1,"rec":"pa` followed by a whole `{"v":1,...}` gives two pieces, the first unreadable
    // and the second a record. In a journal, text before the first opening forms its own
    // unreadable piece.
    std::size_t next = line.find(kRecordStart, at + 1);
    if (next == std::string_view::npos) next = line.size();
    const std::string_view piece = line.substr(at, next - at);
    JournalRecord r;
    if (ParseJournalRecord(piece, &r)) {
      r.source = path_;
      r.line = line_;
      ready_.push_back({std::move(r), std::nullopt});
    } else {
      unreadable(piece);
    }
    at = next;
  }
}

// Serves queued items first. When the queue is empty it reads the next piece and loops, since a
// piece may finish no line and queue nothing.
bool JournalStream::Next(JournalRecord* r, std::optional<JournalUnreadable>* unreadable,
                         std::string* error) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  for (;;) {
    if (next_ < ready_.size()) {
      Item& item = ready_[next_++];
      if (item.record) {
        *r = std::move(*item.record);
        unreadable->reset();
      } else {
        *unreadable = std::move(item.unreadable);
      }
      return true;
    }
    // The queue is cleared only once it is drained, so memory holds the items of one piece at a
    // time.
    ready_.clear();
    next_ = 0;
    if (done_) return false;
    std::string piece;
    const long got = file_.Read(&piece, kPiece, error);
    // After a read error done_ is set, so later calls return false without reading again.
    if (got < 0) {
      done_ = true;
      return false;
    }
    std::string_view rest(piece);
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view part = rest.substr(0, nl);
      // Once a line passes the limit, longLine_ stays set until its newline, and the bytes after
      // the limit are dropped.
      if (pending_.size() + part.size() > kMaxLine) {
        // Only the first of a line's bytes are kept: it is shown, not read.
        if (!longLine_) pending_.append(part.substr(0, kMaxLine - pending_.size()));
        longLine_ = true;
      } else if (!longLine_) {
        pending_.append(part);
      }
      if (nl == std::string_view::npos) break;
      TakeLine(pending_, longLine_);
      pending_.clear();
      longLine_ = false;
      rest.remove_prefix(nl + 1);
    }
    // At end of file, a last line without a newline is still taken, even if it is a line cut by
    // the limit.
    if (got == 0) {
      done_ = true;
      if (!pending_.empty() || longLine_) TakeLine(pending_, longLine_);
      pending_.clear();
    }
  }
}

}  // namespace pelvaro::admin
