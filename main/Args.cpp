/*
 * Reads the batch program's command line into a RunArgs, choosing the run mode, and separately
 * recognises help and version requests and supplies their texts. ReadRunArgs takes user, kind and
 * workplace through Arg, which converts and cuts each word, and chooses the mode from them; mode M
 * returns before any date is read. The other modes need two date words, checked as calendar dates.
 * Every refusal goes through Refuse, which keeps whatever was read so far.
 */
#include "main/Args.h"

#include <cstring>
#include <string>
#include <string_view>

#include "db/rt/Charset.h"
#include "util/DateTime.h"
#include "util/Text.h"

#ifndef PELVARO_VERSION
// Without a build-supplied version the version text reads "pelvaro 0".
#define PELVARO_VERSION "0"
#endif

namespace pelvaro {

namespace {

constexpr const char* kAllWorkplaces = "0000000000";
constexpr const char* kAdminUser = "QUORVELT";
constexpr const char* kSingleWorkplaceKind = "APL";
constexpr const char* kNoDate = "00000000";

// Argument i in the program's character set, cut to max characters (a
// missing one reads as empty). A command line typed in UTF-8 (a Linux
// terminal) is converted, so that "Müller" is six characters, as a Windows
// console hands it over; any other bytes are taken as they are.
std::string Arg(int argc, const char* const* argv, int i, std::size_t max) {
  if (argv == nullptr || i >= argc || argv[i] == nullptr) return {};
  const std::string_view word(argv[i]);
  std::string text;
  if (!rt::IsAscii(word) && rt::IsUtf8(word))
    rt::AppendCp1252(word, &text);
  else
    text.assign(word);
  // The cut counts characters after conversion, so a UTF-8 "Müller" (seven bytes) keeps all six
  // letters with max 6.
  if (text.size() > max) text.resize(max);
  return text;
}

// Only mode is cleared: selected and the words already copied stay, so the caller still sees what
// the line asked for.
RunArgs Refuse(RunArgs args, const char* message, int code) {
  args.mode = '\0';
  args.refused = true;
  args.refusal = ArgsRefusal{"Main()", message, code};
  return args;
}

}  // namespace

RunArgs ReadRunArgs(int argc, const char* const* argv) {
  RunArgs args;
  // A null argv or a negative count is treated as no words, so the refusal reports 0.
  if (argv == nullptr || argc < 0) argc = 0;
  // argc includes the program name: three words give argc 4; with two, the refusal code is 3.
  if (argc < 4) return Refuse(args, "Mindestanzahl Parameter unterschritten", argc);

  CopyText(args.user, Arg(argc, argv, 1, 8));
  CopyText(args.kind, Arg(argc, argv, 2, 3));
  CopyText(args.workplace, Arg(argc, argv, 3, 10));

  // The comparison sees the cut text, so an eleven-character word starting with ten zeros also
  // selects X or M.
  if (TextOf(args.workplace) == kAllWorkplaces) {
    args.mode = TextOf(args.user) == kAdminUser ? 'X' : 'M';
  } else {
    args.mode = TextOf(args.kind) == kSingleWorkplaceKind ? 'A' : 'G';
  }
  // Set before the date checks so that a later refusal still carries the selected mode.
  args.selected = args.mode;
  if (args.mode == 'M') return args;

  if (argc < 6) return Refuse(args, "Mindestanzahl Parameter unterschritten", argc);

  CopyText(args.beginDate, Arg(argc, argv, 4, 8));
  CopyText(args.endDate, Arg(argc, argv, 5, 8));
  // A zero begin date is refused, while a zero end date passes unchanged for the caller to read as
  // today.
  if (TextOf(args.beginDate) == kNoDate || !IsCalendarDate(args.beginDate))
    return Refuse(args, "Unzulaessiges Beginndatum", -1);
  if (TextOf(args.endDate) != kNoDate && !IsCalendarDate(args.endDate))
    return Refuse(args, "Unzulaessiges Endedatum", -1);
  return args;
}

InfoRequest ReadInfoRequest(int argc, const char* const* argv) {
  // Only the first word is looked at; a "--help" in a later position starts a normal run.
  if (argv == nullptr || argc < 2 || argv[1] == nullptr) return InfoRequest::kNone;
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") return InfoRequest::kHelp;
  if (first == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

const char* InfoText(InfoRequest request) {
  if (request == InfoRequest::kVersion) return "pelvaro " PELVARO_VERSION "\n";
  if (request == InfoRequest::kNone) return "";
  return "Usage: pelvaro USER KIND WORKPLACE BEGIN END\n"
         "       pelvaro USER APL 0000000000\n"
         "Evaluates the booking messages of workplaces into evaluation records, per shift\n"
         "and gap between shifts, and stamps the run into the parameter row of kind 4.\n"
         "\n"
         "  USER       user name (first 8 characters); QUORVELT with workplace 0000000000\n"
         "             evaluates every workplace\n"
         "  KIND       APL for one workplace, anything else for a workplace group\n"
         "  WORKPLACE  workplace number, group, or 0000000000\n"
         "  BEGIN      first day, yyyymmdd (the run starts one day earlier)\n"
         "  END        last day, yyyymmdd, or 00000000 for today\n"
         "With workplace 0000000000 and another user than QUORVELT it serves the\n"
         "recalculation markers (no dates).\n"
         "\n"
         "Runs in its working directory: the configuration file is\n"
         "../../../../files/korvane.ini (or $KORVANE_INI), failures go to the log\n"
         "Msg/Pelvaro.Txt; it prints nothing and its exit status is always 0.\n"
         "'pelvaro-admin check' checks a site, 'pelvaro-admin status' shows the log;\n"
         "/usr/lib/pelvaro/pelvaro-run schedules runs. See pelvaro(1).\n";
}

}  // namespace pelvaro
