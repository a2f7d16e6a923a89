// pelvaro-admin report DB FROM TO [--group G | --workplace W] (--html FILE |
// --csv FILE): the evaluation records of a span at a glance, read through the
// program's own table operations on either backend. Reads only.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "db/Dbstd.h"
#include "db/Runtime.h"
#include "tools/Admin.h"
#include "tools/JournalReader.h"
#include "tools/ReportHtml.h"
#include "tools/RunHistory.h"
#include "tools/Site.h"
#include "util/Env.h"
#include "util/Text.h"

namespace pelvaro::admin {

namespace {

// The parsed options of one report. An empty string means the option was not given, and sep starts
// as a comma.
struct ReportArgs {
  std::string db, from, to, group, workplace, html, csv, sep = ",", workdir;
};

// The records and totals of the selection; 0, or a failed read's status.
int Gather(const ReportArgs& a, admin::ReportData* d) {
  d->from = a.from;
  d->to = a.to;
  std::vector<std::string> workplaces, groups;
  int status = 0;
  // With --workplace, the workplace row is read by its key. kNoData still adds the workplace, with
  // an empty group, so that Run can tell an unknown workplace by its empty group and zero records.
  // Any other failing status is returned at once.
  if (!a.workplace.empty()) {
    d->selection = "workplace " + a.workplace;
    db::Kvn531Apl apl{};
    pelvaro::CopyText(apl.AplApl, a.workplace);
    status = db::Apl_PKeySel(&apl);
    if (status != rt::kOk && status != rt::kNoData) return status;
    workplaces.push_back(a.workplace);
    groups.push_back(status == 0 ? std::string(pelvaro::TextOf(apl.AplApg)) : "");
    // The kNoData status is cleared here so it does not carry into the later checks.
    status = 0;
  } else {
    d->selection = a.group.empty() ? "all workplaces" : "group " + a.group;
    status = admin::ReadWorkplaces(a.group, &workplaces, &groups);
    if (status != 0) return status;
  }
  // One cache is handed to every ReadPlannedShifts call of this gathering.
  admin::PlanCache plans;
  for (std::size_t i = 0; i < workplaces.size(); ++i) {
    admin::WorkplaceReport w;
    w.workplace = workplaces[i];
    w.group = groups[i];
    status = admin::ReadRecords(w.workplace, a.from, a.to, &w.records);
    if (status != 0) return status;
    for (const admin::Record& r : w.records) {
      w.totals.Add(r);
      // Records are grouped by the first eight characters of their begin, the yyyymmdd part. A
      // record that runs past midnight therefore counts only on the day it begins.
      w.days[r.begin.substr(0, 8)].Add(r);
      d->totals.Add(r);
      d->latestWritten = std::max(d->latestWritten, r.written);
    }
    // A day with planned shifts and no shift record is missing.
    status = admin::ReadPlannedShifts(w.workplace, w.group, a.from, a.to, &w.planned, &plans);
    if (status != 0) return status;
    // A planned day is missing when it has no entry in days, or when its entry counts zero shifts.
    // A day with only other records is still missing.
    for (const auto& [day, shifts] : w.planned) {
      auto it = w.days.find(day);
      if (it == w.days.end() || it->second.shifts == 0) w.missing.push_back(day);
    }
    d->workplaces.push_back(std::move(w));
  }
  // Reads the parameter row with NzpAkz 4 for the stamp shown in the report. A failed read is not
  // an error here: stamp and stampUser stay empty.
  db::Kvn591Nzp nzp{};
  nzp.NzpAkz = 4;
  if (db::Nzp_PKeyAdt(&nzp) == 0) {
    d->stamp = std::string(pelvaro::TextOf(nzp.NzpAdt));
    d->stampUser = std::string(pelvaro::TextOf(nzp.NzpAus));
  }
  return 0;
}

// Writes to path plus ".tmp" and renames that over path. On any failure the temporary file is
// removed, and a file already at path is left as it was.
bool WriteFile(const std::string& path, const std::string& text, std::string* error) {
  const std::string temp = path + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is checked first, so bytes that fail to flush count as a failure. Short-circuiting
  // skips the rename when the write or the close failed.
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Yields "code function: message", followed by " (table T)" only when a table is named.
std::string FailureText(const admin::JournalFailure& f) {
  std::string text = std::to_string(f.code) + " " + f.function + ": " + f.message;
  if (!f.table.empty()) text += " (table " + f.table + ")";
  return text;
}

// The passes that failed or did not finish over days of the span, from the
// run journal of the working directory `workdir`.
void ReadTroubles(const std::string& workdir, admin::ReportData* d) {
  // The report's workplace names and its span limit what SpanHistory keeps from the journal.
  std::set<std::string> workplaces;
  for (const auto& w : d->workplaces) workplaces.insert(w.workplace);
  admin::SpanHistory history(d->from, d->to, workplaces);
  // Each journal file is read in turn. An open or read error stores its text in journalError and
  // returns with journalRead still false, which Run treats as fatal.
  for (const char* file : admin::kJournalFiles) {
    admin::JournalStream stream(workdir + "/" + file, /*mixed=*/false);
    std::string error;
    if (!stream.Open(&error)) {
      d->journalError = error;
      return;
    }
    admin::JournalRecord r;
    std::optional<admin::JournalUnreadable> unreadable;
    // Unreadable entries are passed over. Next ends the loop both at the end of the file and on an
    // error, so a non-empty error afterwards marks a failed read.
    while (stream.Next(&r, &unreadable, &error))
      if (!unreadable) history.Add(r);
    if (!error.empty()) {
      d->journalError = error;
      return;
    }
  }
  // Set only once every journal file has been read to its end.
  d->journalRead = true;
  // The current host's name is passed along with the accumulated history to compute the troubles.
  const admin::SpanTrouble trouble = history.Result(pelvaro::CurrentEnv()->HostName());
  // Only the first 19 characters of each pass's time are shown, labelled UTC.
  for (const admin::JournalRecord& p : trouble.failedPasses)
    d->troubles.push_back("workplace " + p.workplace + ", days " + p.begin + " to " + p.end +
                          ": the pass of mode " + p.kind + " at " + p.at.substr(0, 19) +
                          " UTC failed: " +
                          (p.failure ? FailureText(*p.failure) : std::string("no failure named")) +
                          (p.committed ? " (the days it evaluated were kept)" : " (nothing of it kept)"));
  // Failed passes beyond those listed are summed into one closing line.
  if (trouble.moreFailed > 0)
    d->troubles.push_back("and " + std::to_string(trouble.moreFailed) + " more failed passes");
  for (const admin::RunInfo& run : trouble.unfinishedRuns) {
    std::string from, to;
    // The day span is taken from the run's start record when it exists and RunSpan accepts it.
    // Otherwise the text points to the run's markers.
    const std::string days = run.start && admin::RunSpan(*run.start, &from, &to)
                                 ? "days " + from + " to " + to
                                 : std::string("the days of its markers");
    const std::string started =
        run.start ? run.start->at.substr(0, 19) + " UTC" : std::string("(start not in the journal)");
    d->troubles.push_back("the run of mode " + run.kind + " started " + started +
                          " did not finish (" + days + "; " + std::to_string(run.passes) +
                          " passes recorded): workplaces without a pass of it may lack records");
  }
}

// All arguments are checked before any database connection is made.
int Run(const ReportArgs& a) {
  if (!admin::IsDay(a.from) || !admin::IsDay(a.to))
    return admin::Fail("report", "FROM and TO must be days yyyymmdd");
  // Both values are eight-digit yyyymmdd, so comparing them as strings orders them as days.
  if (a.from > a.to) return admin::Fail("report", "FROM lies after TO");
  // The separator must be exactly one character, and not a quote, CR or LF, since those carry
  // meaning in RFC 4180 fields.
  if (a.sep.size() != 1 || a.sep == "\"" || a.sep == "\r" || a.sep == "\n")
    return admin::Fail("report", "--sep takes one character other than a quote or a line end");
  std::string error;
  if (!admin::ConnectDb(a.db, &error)) return admin::Fail("report", error);
  admin::ReportData data;
  const int status = Gather(a, &data);
  // The connection is closed right after gathering, before the status is checked, so it closes on
  // success and on failure alike. Reading the journal and rendering need no database.
  rt::Disconnect();
  if (status != 0)
    return admin::Fail("report", "reading the evaluation records failed with status " +
                                     std::to_string(status) + "; nothing written");
  // With --workplace, a successful Gather always pushes exactly one entry, so front() exists. An
  // empty group with no records means the key read found no row.
  if (!a.workplace.empty() && data.workplaces.front().group.empty() && data.Records() == 0)
    return admin::Fail("report", "no workplace " + a.workplace);
  // The journal is read only when --workdir is given. An unreadable journal stops the command
  // before any file is written.
  if (!a.workdir.empty()) {
    ReadTroubles(a.workdir, &data);
    if (!data.journalRead)
      return admin::Fail("report", "the run journal cannot be read: " + data.journalError +
                                       "; nothing written");
  }
  std::string text;
  // The HTML report carries the local time of its making as "yyyy-mm-dd HH:MM". The CSV instead
  // uses the separator's single character.
  if (!a.html.empty()) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char made[32];
    std::strftime(made, sizeof made, "%Y-%m-%d %H:%M", &tm);
    text = admin::RenderHtml(data, made);
  } else {
    text = admin::RenderCsv(data, a.sep[0]);
  }
  // The callback in Setup demands exactly one of --html and --csv, so an empty html means the CSV
  // path.
  const std::string& path = a.html.empty() ? a.csv : a.html;
  if (!WriteFile(path, text, &error)) return admin::Fail("report", error);
  std::printf("wrote %s: %s, %s to %s, %zu workplaces, %zu records, %zu bytes\n", path.c_str(),
              data.selection.c_str(), admin::IsoDay(a.from).c_str(), admin::IsoDay(a.to).c_str(),
              data.workplaces.size(), data.Records(), text.size());
  return 0;
}

// The options write into one shared ReportArgs, which the returned runner keeps alive until it is
// run.
admin::Runner Setup(CLI::App& cmd) {
  auto a = std::make_shared<ReportArgs>();
  cmd.add_option("DB", a->db, "SQLite file, pg:CONNINFO, or odbc:CONNECTION")->required();
  cmd.add_option("FROM", a->from, "first day, yyyymmdd")->required();
  cmd.add_option("TO", a->to, "last day, yyyymmdd")->required();
  auto* group = cmd.add_option("--group", a->group, "only the workplaces of this group");
  auto* workplace = cmd.add_option("--workplace", a->workplace, "only this workplace");
  group->excludes(workplace);
  auto* html = cmd.add_option("--html", a->html, "write the HTML report to FILE")->type_name("FILE");
  auto* csv = cmd.add_option("--csv", a->csv, "write the records as CSV to FILE")->type_name("FILE");
  html->excludes(csv);
  cmd.add_option("--workdir", a->workdir,
                 "the batch program's working directory: the head lists the passes that failed "
                 "or did not finish over days of the span, from its run journal")
      ->type_name("DIR");
  // needs(csv) rejects --sep unless --csv is also given.
  cmd.add_option("--sep", a->sep, "CSV field separator, e.g. ';' for spreadsheets with a German locale")
      ->capture_default_str()
      ->needs(csv);
  // excludes() forbids giving both options but not giving neither, so this callback demands
  // exactly one.
  cmd.callback([html, csv]() {
    if (html->count() + csv->count() != 1) throw CLI::RequiredError("--html FILE or --csv FILE");
  });
  cmd.footer("The records whose begin day lies from FROM to TO. HTML: a summary per workplace "
             "(target, occupied, working, interrupted, in breaks, outside shifts, shares), for a "
             "group or all workplaces a heat map of occupancy and a ranking by interrupted time, "
             "and per workplace a timeline of its days. CSV: one row per record, RFC 4180, "
             "durations in seconds and as h:mm:ss. On PostgreSQL the login comes from the "
             "configuration file the current directory sees, else from libpq's defaults.");
  return [a]() { return Run(*a); };
}

}  // namespace

ADMIN_COMMAND(report, "report",
              "writes the evaluation of a span as an HTML report with pictures, or as CSV", Setup);

}  // namespace pelvaro::admin
