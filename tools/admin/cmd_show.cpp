// pelvaro-admin show DB WORKPLACE FROM TO: the evaluation records of a
// workplace whose begin day lies from FROM to TO, as a table for operators
// checking a run, read through the program's own table operations on either
// backend. Durations are stored as minutes.seconds (62.05 is 62 minutes 5
// seconds) and shown as h:mm:ss; target and breaks are whole minutes, h:mm.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/rt/Runtime.h"
#include "tools/admin/Admin.h"
#include "tools/report/Records.h"
#include "tools/admin/Site.h"
#include "tools/readers/TextEdges.h"

namespace pelvaro::admin {

namespace {

struct ShowArgs {
  std::string db, workplace, from, to;
};

int Run(ShowArgs a) {
  // Typed in UTF-8; held, and looked up, in the program's character set.
  std::string workplace;
  if (!admin::TypedText(a.workplace, &workplace))
    return admin::Fail("show",
                       "WORKPLACE holds a character that the database's texts cannot hold "
                       "(Windows-1252), or is not UTF-8");
  a.workplace = workplace;
  if (a.workplace.empty() || a.workplace.size() > 10)
    return admin::Fail("show", "WORKPLACE must have 1 to 10 characters");
  if (!admin::IsDay(a.from) || !admin::IsDay(a.to))
    return admin::Fail("show", "FROM and TO must be days yyyymmdd");
  std::string error;
  if (!admin::ConnectDb(a.db, &error)) return admin::Fail("show", error);
  std::vector<admin::Record> records;
  const int status = admin::ReadRecords(a.workplace, a.from, a.to, &records);
  rt::Disconnect();
  if (status != 0)
    return admin::Fail(
        "show", "reading the evaluation records failed with status " + std::to_string(status));

  const std::string fromIso = admin::IsoDay(a.from), toIso = admin::IsoDay(a.to);
  std::printf("workplace %s, %s to %s: %zu evaluation record%s\n",
              admin::Escaped(a.workplace).c_str(), fromIso.c_str(), toIso.c_str(), records.size(),
              records.size() == 1 ? "" : "s");
  if (records.empty()) return 0;

  const std::vector<std::string> header = {"begin", "end",       "kind",    "model",
                                           "shift", "occupied",  "working", "interrupted",
                                           "break", "int.break", "target",  "breaks"};
  const std::size_t kFirstNumber = 5;  // columns from here on are right-aligned
  std::vector<std::vector<std::string>> rows;
  rows.reserve(records.size());
  for (const admin::Record& r : records)
    rows.push_back({admin::IsoTime(r.begin), admin::IsoTime(r.end), admin::KindName(r.kind),
                    admin::Escaped(r.model), admin::Escaped(r.shift), admin::HMmSs(r.occupied),
                    admin::HMmSs(r.working), admin::HMmSs(r.interrupted),
                    admin::HMmSs(r.breakWorking), admin::HMmSs(r.breakInterrupted),
                    admin::HMm(r.targetMinutes * 60), admin::HMm(r.modelBreakMinutes * 60)});

  // Widths in characters: texts are UTF-8, one column each.
  std::vector<std::size_t> width(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) width[i] = header[i].size();
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i)
      width[i] = std::max(width[i], admin::Characters(row[i]));
  auto print = [&](const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - admin::Characters(row[i]), ' ');
      if (i) line += "  ";
      line += i >= kFirstNumber ? pad + row[i] : row[i] + pad;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  };
  print(header);
  for (const auto& row : rows) print(row);
  return 0;
}

admin::Runner Setup(CLI::App& cmd) {
  auto a = std::make_shared<ShowArgs>();
  cmd.add_option("DB", a->db, "SQLite file, pg:CONNINFO, or odbc:CONNECTION")->required();
  cmd.add_option("WORKPLACE", a->workplace, "workplace number")->required();
  cmd.add_option("FROM", a->from, "first begin day, yyyymmdd")->required();
  cmd.add_option("TO", a->to, "last begin day, yyyymmdd")->required();
  cmd.footer(
      "Columns: occupied = working + interrupted + break + int.break (int.break: "
      "interrupted within breaks); target is the shift's length, breaks the break "
      "minutes of ALL shifts of its model that day. Texts in UTF-8, control characters "
      "escaped (\\n, \\t, \\\\, \\xHH). On PostgreSQL the login comes from "
      "the configuration file the current directory sees, else from libpq's defaults "
      "($PGUSER, $PGPASSWORD, ~/.pgpass).");
  return [a]() { return Run(*a); };
}

}  // namespace

ADMIN_COMMAND(show, "show", "prints the evaluation records of one workplace as a table", Setup);

}  // namespace pelvaro::admin
