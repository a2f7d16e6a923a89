// pelvaro-admin report DB FROM TO [--group G | --workplace W] (--html FILE |
// --csv FILE): the evaluation records of a span at a glance, read through the
// program's own table operations on either backend. Reads only.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Dbstd.h"
#include "db/rt/Runtime.h"
#include "tools/admin/Admin.h"
#include "tools/readers/JournalReader.h"
#include "tools/report/ReportHtml.h"
#include "tools/report/ReportReplay.h"
#include "tools/readers/RunHistory.h"
#include "tools/admin/Site.h"
#include "tools/readers/TextEdges.h"
#include "tools/admin/WinFiles.h"
#include "util/Clock.h"
#include "util/Env.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {

struct ReportArgs {
  std::string db, from, to, group, workplace, html, csv, sep = ",", workdir;
  bool raw = false;
};

// The report file: written under a fresh name beside it (never through a
// name that exists) and renamed over it when complete, so that a failed
// report leaves no part and an old report stays until the new one is whole.
class ReportFile {
 public:
  ~ReportFile() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  bool Open(const std::string& path, std::string* error) {
    path_ = path;
    std::string temp = path + ".XXXXXX";
#ifdef _WIN32
    // A new file's access list, inherited from its folder.
    const int fd = CreateFreshFile(temp);
    if (fd < 0) return Failed(error);
    temp_ = temp;
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      return Failed(error);
    }
#else
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Failed(error);
    temp_ = temp;
    // The mode a new file gets from the umask, as the shell would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      return Failed(error);
    }
    if (::fchmod(fd, 0666 & ~mask) != 0) return Failed(error);
#endif
    return true;
  }
  bool Write(std::string_view bytes) {
    written_ += bytes.size();
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }
  bool Commit(std::string* error) {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
#ifdef _WIN32
    if (!closed || !ReplaceWith(temp_, path_)) return Failed(error);
#else
    if (!closed || ::rename(temp_.c_str(), path_.c_str()) != 0) return Failed(error);
#endif
    temp_.clear();
    return true;
  }
  bool Failed(std::string* error) const {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  std::string Folder() const {
    const std::size_t slash = path_.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  }
  std::size_t written() const { return written_; }

 private:
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  std::size_t written_ = 0;
};

// The workplaces of the selection, with their groups; 0 or a failed read's
// status. A workplace asked for by its number is there even without a row
// of its own (*known false then).
int Workplaces(const ReportArgs& a, admin::ReportData* d, bool* known) {
  std::vector<std::string> workplaces, groups;
  *known = true;
  if (!a.workplace.empty()) {
    d->selection = "workplace " + a.workplace;
    db::Kvn531Apl apl{};
    pelvaro::CopyText(apl.AplApl, a.workplace);
    const int status = db::Apl_PKeySel(&apl);
    if (status != rt::kOk && status != rt::kNoData) return status;
    *known = status == rt::kOk;
    workplaces.push_back(a.workplace);
    groups.push_back(status == rt::kOk ? std::string(pelvaro::TextOf(apl.AplApg)) : "");
  } else {
    d->selection = a.group.empty() ? "all workplaces" : "group " + a.group;
    const int status = admin::ReadWorkplaces(a.group, &workplaces, &groups);
    if (status != 0) return status;
  }
  for (std::size_t i = 0; i < workplaces.size(); ++i) {
    admin::WorkplaceReport w;
    w.workplace = workplaces[i];
    w.group = groups[i];
    d->workplaces.push_back(std::move(w));
  }
  return 0;
}

// The latest run stamp, when the parameter row can be read.
void Stamp(admin::ReportData* d) {
  db::Kvn591Nzp nzp{};
  nzp.NzpAkz = 4;
  if (db::Nzp_PKeyAdt(&nzp) == 0) {
    d->stamp = std::string(pelvaro::TextOf(nzp.NzpAdt));
    d->stampUser = std::string(pelvaro::TextOf(nzp.NzpAus));
  }
}

std::string FailureText(const admin::JournalFailure& f) {
  std::string text = std::to_string(f.code) + " " + f.function + ": " + f.message;
  if (!f.table.empty()) text += " (table " + f.table + ")";
  return text;
}

// The passes that failed or did not finish over days of the span, from the
// run journal of the working directory `workdir`; false with the reason when
// the journal cannot be read.
bool ReadTroubles(const std::string& workdir, admin::ReportData* d, std::string* error) {
  std::set<std::string> workplaces;
  for (const auto& w : d->workplaces) workplaces.insert(w.workplace);
  admin::SpanHistory history(d->from, d->to, workplaces);
  for (const char* file : admin::kJournalFiles) {
    admin::JournalStream stream(workdir + "/" + file, /*mixed=*/false);
    if (!stream.Open(error)) return false;
    admin::JournalRecord r;
    std::optional<admin::JournalUnreadable> unreadable;
    while (stream.Next(&r, &unreadable, error))
      if (!unreadable) history.Add(r);
    if (!error->empty()) return false;
  }
  d->journalRead = true;
  const admin::SpanTrouble trouble = history.Result(pelvaro::CurrentEnv()->HostName());
  for (const admin::JournalRecord& p : trouble.failedPasses)
    d->troubles.push_back(
        "workplace " + p.workplace + ", days " + p.begin + " to " + p.end + ": the pass of mode " +
        p.kind + " at " + p.at.substr(0, 19) +
        " UTC failed: " + (p.failure ? FailureText(*p.failure) : std::string("no failure named")) +
        (p.committed ? " (the days it evaluated were kept)" : " (nothing of it kept)"));
  if (trouble.moreFailed > 0)
    d->troubles.push_back("and " + std::to_string(trouble.moreFailed) + " more failed passes");
  for (const admin::RunInfo& run : trouble.unfinishedRuns) {
    std::string from, to;
    std::string days = "the days of its markers";
    if (run.start && admin::RunSpan(*run.start, &from, &to)) {
      days = "days " + from;
      days += " to " + to;
    }
    std::string text = "the run of mode " + run.kind + " started ";
    text += run.start ? run.start->at.substr(0, 19) + " UTC" : "(start not in the journal)";
    text += " did not finish (" + days + "; " + std::to_string(run.passes);
    text += " passes recorded): workplaces without a pass of it may lack records";
    d->troubles.push_back(std::move(text));
  }
  return true;
}

// Today on the local clock, yyyymmdd.
std::string Today() {
  char day[9];
  pelvaro::DateText(pelvaro::CurrentEnv()->Now(), day);
  return day;
}

std::string Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char made[32];
  std::strftime(made, sizeof made, "%Y-%m-%d %H:%M", &tm);
  return made;
}

// Writes the report: CSV row by row as the records are read; HTML after a
// first pass that sums every workplace's records and puts them aside, then
// drawn workplace by workplace. Memory holds the totals and one workplace's
// records. 0, or the exit status with the reason on stderr.
int Write(const ReportArgs& a, admin::ReportData* data, ReportFile* file) {
  std::string error;
  bool known = true;
  int status = Workplaces(a, data, &known);
  std::vector<admin::Record> records;
  const admin::CsvFormat csv{a.sep[0], a.raw};
  admin::RecordSpill spill;
  const bool html = !a.html.empty();
  if (html && !spill.Open(file->Folder(), &error)) return admin::Fail("report", error);
  if (!html && !file->Write(admin::CsvHeader(csv)))
    return admin::Fail("report", "cannot write: " + std::string(std::strerror(errno)));
  // The days of the works calendar in the span: the days a shift can be
  // planned on, and so be missing.
  std::vector<std::string> calendar;
  if (status == 0 && html) status = admin::ReadCalendarDays(a.from, a.to, &calendar);
  admin::PlanCache plans;
  const std::string today = Today();
  for (std::size_t i = 0; status == 0 && i < data->workplaces.size(); ++i) {
    admin::WorkplaceReport& w = data->workplaces[i];
    records.clear();
    status = admin::ReadRecords(w.workplace, a.from, a.to, &records);
    if (status != 0) break;
    // When the time was worked: the evaluation replayed, read-only.
    if (html) admin::DrawRecords(w.workplace, &records, &w.notReplayed);
    data->Add(&w, records);
    if (html) {
      std::map<std::string, int> planned;
      status = admin::ReadPlannedShifts(w.workplace, w.group, calendar, &planned, &plans);
      if (status != 0) break;
      data->AddPlanned(&w, planned, today);
    }
    const bool kept = html ? spill.Append(records) : file->Write(admin::CsvRows(w, records, csv));
    if (!kept)
      return admin::Fail("report", (html ? "cannot put the records aside: " : "cannot write: ") +
                                       std::string(std::strerror(errno)));
  }
  if (status == 0) Stamp(data);
  if (status != 0) {
    rt::Disconnect();
    return admin::Fail("report", "reading the evaluation records failed with status " +
                                     std::to_string(status) + "; nothing written");
  }
  rt::Disconnect();
  if (!known && data->Records() == 0)
    return admin::Fail("report", "no workplace " + admin::Escaped(a.workplace));
  if (!a.workdir.empty() && !ReadTroubles(a.workdir, data, &error))
    return admin::Fail("report", "the run journal cannot be read: " + error + "; nothing written");
  if (html) {
    const bool ok = admin::WriteHtml(
        *data, Now(),
        [&](std::size_t i, std::vector<admin::Record>* out) { return spill.Read(i, out); },
        [&](std::string_view piece) { return file->Write(piece); });
    if (!ok)
      return admin::Fail("report", "cannot write the page, or read back the records put aside: " +
                                       std::string(std::strerror(errno)));
  }
  if (!file->Commit(&error)) return admin::Fail("report", error);
  return 0;
}

int Run(ReportArgs a) {
  if (!admin::IsDay(a.from) || !admin::IsDay(a.to))
    return admin::Fail("report", "FROM and TO must be days yyyymmdd");
  if (a.from > a.to) return admin::Fail("report", "FROM lies after TO");
  if (a.sep.size() != 1 || a.sep == "\"" || a.sep == "\r" || a.sep == "\n" ||
      static_cast<unsigned char>(a.sep[0]) >= 0x80)
    return admin::Fail("report",
                       "--sep takes one ASCII character other than a quote or a line end");
  // Names typed in UTF-8, as the program holds them.
  for (auto [name, text] :
       {std::pair{"--group", &a.group}, std::pair{"--workplace", &a.workplace}}) {
    std::string held;
    if (!admin::TypedText(*text, &held))
      return admin::Fail("report", std::string(name) +
                                       " holds a character that the database's "
                                       "texts cannot hold (Windows-1252), or is not UTF-8");
    *text = held;
  }
  std::string error;
  const std::string& path = a.html.empty() ? a.csv : a.html;
  ReportFile file;
  if (!file.Open(path, &error)) return admin::Fail("report", error);
  if (!admin::ConnectDb(a.db, &error)) return admin::Fail("report", error);
  admin::ReportData data;
  data.from = a.from;
  data.to = a.to;
  if (const int status = Write(a, &data, &file); status != 0) return status;
  std::string note = data.SpanNote();
  if (note[0] != '(') note = "(" + note + ")";
  std::printf("wrote %s: %s, %s to %s %s, %zu workplaces, %zu records, %zu bytes\n", path.c_str(),
              admin::Escaped(data.selection).c_str(), admin::IsoDay(a.from).c_str(),
              admin::IsoDay(a.to).c_str(), note.c_str(), data.workplaces.size(), data.Records(),
              file.written());
  return 0;
}

admin::Runner Setup(CLI::App& cmd) {
  auto a = std::make_shared<ReportArgs>();
  cmd.add_option("DB", a->db, "SQLite file, pg:CONNINFO, or odbc:CONNECTION")->required();
  cmd.add_option("FROM", a->from, "first day, yyyymmdd")->required();
  cmd.add_option("TO", a->to, "last day, yyyymmdd")->required();
  auto* group = cmd.add_option("--group", a->group, "only the workplaces of this group");
  auto* workplace = cmd.add_option("--workplace", a->workplace, "only this workplace");
  group->excludes(workplace);
  auto* html =
      cmd.add_option("--html", a->html, "write the HTML report to FILE")->type_name("FILE");
  auto* csv =
      cmd.add_option("--csv", a->csv, "write the records as CSV to FILE")->type_name("FILE");
  html->excludes(csv);
  cmd.add_option("--workdir", a->workdir,
                 "the batch program's working directory: the head lists the passes that failed "
                 "or did not finish over days of the span, from its run journal")
      ->type_name("DIR")
      ->needs(html);
  cmd.add_option("--sep", a->sep,
                 "CSV field separator, e.g. ';' for spreadsheets with a German locale")
      ->capture_default_str()
      ->needs(csv);
  cmd.add_flag("--raw", a->raw,
               "CSV for programs: text cells as they are, without the apostrophe that guards a "
               "cell beginning with = + - @ ' a tab or a carriage return in a spreadsheet")
      ->needs(csv);
  cmd.callback([html, csv]() {
    if (html->count() + csv->count() != 1) throw CLI::RequiredError("--html FILE or --csv FILE");
  });
  cmd.footer(
      "The records whose begin day lies from FROM to TO. HTML: a summary per workplace "
      "(target, occupied, working, interrupted, in breaks, outside shifts, shares), for a "
      "group or all workplaces a heat map of occupancy and a ranking by interrupted time, "
      "and per workplace a timeline of its days, each record's parts drawn at the times the "
      "evaluation counted them (its accounting replayed, reading only), cut to the days "
      "that hold records or "
      "miss them (and the short stretches between them); the head says so when that cuts "
      "the span. A day before today on which the works calendar and the shift-model "
      "assignment plan shifts but no record exists is missing: marked in the heat map "
      "and the timeline, counted in the head, left out of occupancy. CSV: one row per record, RFC "
      "4180, UTF-8, durations in seconds and as h:mm:ss, each column summing to the page's "
      "total of its name (a gap's time only in outside_shifts_s); a text cell that a spreadsheet "
      "would take for a formula gets a leading apostrophe unless --raw. On PostgreSQL the "
      "login comes from the configuration file the current directory sees, else from "
      "libpq's defaults.");
  return [a]() { return Run(*a); };
}

}  // namespace

ADMIN_COMMAND(report, "report",
              "writes the evaluation of a span as an HTML report with pictures, or as CSV", Setup);

}  // namespace pelvaro::admin
