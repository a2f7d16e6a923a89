/*
 * Checks how a run's command line is read. ReadRunArgs either picks a mode and cuts user, kind,
 * workplace and dates to fixed widths, or refuses with a message and code from "Main()".
 * ReadInfoRequest asks for help or version text only from the first argument. The built program
 * prints those texts without touching its working directory, while an ordinary command line leaves
 * a log there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "main/Args.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"

namespace pelvaro {
namespace {

// Builds an argv that ends in a null pointer, as a real one does, while argc counts only the
// words, so the null is never read as an argument.
RunArgs Read(const std::vector<const char*>& words) {
  std::vector<const char*> argv = words;
  argv.push_back(nullptr);
  return ReadRunArgs(static_cast<int>(words.size()), argv.data());
}

TEST(ReadRunArgsTest, ChoosesTheModeFromTheCutTexts) {
  struct Case {
    std::vector<const char*> words;
    char mode;
    const char* user;
    const char* kind;
    const char* workplace;
    const char* begin;
    const char* end;
  };
  // The expected texts show the widths. User is cut to eight characters (ABCDEFGHIJ becomes
  // ABCDEFGH), kind to three (APLX becomes APL), workplace to ten (47110000001234 becomes
  // 4711000000) and dates to eight (200403151 becomes 20040315). In the 'M' cases the dates come
  // back empty, "garbage" and "junk" included. 20040229 and 20000229 are accepted as leap days.
  const Case cases[] = {
      {{"pelvaro", "QUORVELTX", "APL", "0000000000", "20040315", "00000000"},
       'X',
       "QUORVELT",
       "APL",
       "0000000000",
       "20040315",
       "00000000"},
      {{"pelvaro", "QUORVEL", "APL", "0000000000"}, 'M', "QUORVEL", "APL", "0000000000", "", ""},
      {{"pelvaro", "quorvelt", "APL", "0000000000", "garbage", "junk"},
       'M',
       "quorvelt",
       "APL",
       "0000000000",
       "",
       ""},
      {{"pelvaro", "user", "APLX", "4711", "20040315", "20040320"},
       'A',
       "user",
       "APL",
       "4711",
       "20040315",
       "20040320"},
      {{"pelvaro", "user", "apl", "4711", "20040315", "20040320"},
       'G',
       "user",
       "apl",
       "4711",
       "20040315",
       "20040320"},
      {{"pelvaro", "ABCDEFGHIJ", "GRP", "47110000001234", "200403151", "200412319"},
       'G',
       "ABCDEFGH",
       "GRP",
       "4711000000",
       "20040315",
       "20041231"},
      {{"pelvaro", "QUORVELT", "APL", "000000000", "20040229", "00000000"},
       'A',
       "QUORVELT",
       "APL",
       "000000000",
       "20040229",
       "00000000"},
      {{"pelvaro", "QUORVELT", "x", "00000000000", "20000229", "20000301"},
       'X',
       "QUORVELT",
       "x",
       "0000000000",
       "20000229",
       "20000301"},
      // Typed in UTF-8: converted to the program's character set, then cut
      // by characters; bytes that are no UTF-8 are taken as they are.
      {{"pelvaro", "M\xc3\xbcllerstr", "GRP",
        "Gie\xc3\x9f"
        "erei12345",
        "20040315", "00000000"},
       'G',
       "M\xfcllerst",
       "GRP",
       "Gie\xdf"
       "erei12",
       "20040315",
       "00000000"},
      {{"pelvaro", "M\xfcller\xff", "APL",
        "\xe2\x82\xac"
        "4711",
        "20040315", "00000000"},
       'A',
       "M\xfcller\xff",
       "APL",
       "\x80"
       "4711",
       "20040315",
       "00000000"},
  };
  // Every case here must be accepted; the refused ones are in the next test.
  for (const Case& c : cases) {
    // In the UTF-8 cases the cut counts converted characters, not bytes: "Müllerstr" is ten bytes
    // but nine characters and is cut to eight, "Müllerst".
    RunArgs a = Read(c.words);
    SCOPED_TRACE(std::string(c.words[1]) + " " + c.words[2] + " " + c.words[3]);
    EXPECT_FALSE(a.refused);
    EXPECT_EQ(a.mode, c.mode);
    EXPECT_STREQ(a.user, c.user);
    EXPECT_STREQ(a.kind, c.kind);
    EXPECT_STREQ(a.workplace, c.workplace);
    EXPECT_STREQ(a.beginDate, c.begin);
    EXPECT_STREQ(a.endDate, c.end);
  }
}

// For a short line the expected code is the number of words given (0, 1, 3, 4 or 5). A bad date
// always carries -1, whichever of the two is bad.
TEST(ReadRunArgsTest, RefusesShortCommandLinesAndBadDates) {
  const char* kShort = "Mindestanzahl Parameter unterschritten";
  const char* kBegin = "Unzulaessiges Beginndatum";
  const char* kEnd = "Unzulaessiges Endedatum";
  struct Case {
    std::vector<const char*> words;
    const char* message;
    int code;
  };
  // 19000229 is refused because 1900 is no leap year, while 20040229 passes above. 00000000 is
  // refused as a begin when the end is a real date, but passes when the end is also 00000000.
  const Case cases[] = {
      {{}, kShort, 0},
      {{"pelvaro"}, kShort, 1},
      {{"pelvaro", "user", "APL"}, kShort, 3},
      {{"pelvaro", "user", "APL", "4711"}, kShort, 4},
      {{"pelvaro", "user", "APL", "4711", "20040315"}, kShort, 5},
      {{"pelvaro", "user", "GRP", "4711", "20040315"}, kShort, 5},
      {{"pelvaro", "QUORVELT", "APL", "0000000000"}, kShort, 4},
      {{"pelvaro", "user", "APL", "4711", "000000001", "00000000"}, kBegin, -1},
      {{"pelvaro", "user", "APL", "4711", "00000000", "20040320"}, kBegin, -1},
      {{"pelvaro", "user", "APL", "4711", "2004031", "00000000"}, kBegin, -1},
      {{"pelvaro", "user", "APL", "4711", "20040230", "00000000"}, kBegin, -1},
      {{"pelvaro", "user", "APL", "4711", "2004-03-1", "00000000"}, kBegin, -1},
      {{"pelvaro", "user", "APL", "4711", "19000229", "00000000"}, kBegin, -1},
      {{"pelvaro", "user", "APL", "4711", "", "00000000"}, kBegin, -1},
      {{"pelvaro", "QUORVELT", "x", "0000000000", "20041301", "00000000"}, kBegin, -1},
      {{"pelvaro", "user", "GRP", "4711", "20040230", "2004"}, kBegin, -1},  // begin first
      {{"pelvaro", "user", "APL", "4711", "20040315", "2004"}, kEnd, -1},
      {{"pelvaro", "user", "GRP", "4711", "20040315", "20040431"}, kEnd, -1},
      {{"pelvaro", "user", "APL", "4711", "20040315", ""}, kEnd, -1},
      {{"pelvaro", "QUORVELT", "x", "0000000000", "20040315", "0000000"}, kEnd, -1},
  };
  for (const Case& c : cases) {
    RunArgs a = Read(c.words);
    // The trace shows the two date words when the line has them, otherwise only how many words
    // there were.
    SCOPED_TRACE(c.words.size() > 4
                     ? std::string(c.words[4]) + " " + (c.words.size() > 5 ? c.words[5] : "")
                     : std::to_string(c.words.size()) + " words");
    // A refusal must leave mode at '\0', so a caller cannot take a refused line for a run.
    EXPECT_TRUE(a.refused);
    EXPECT_EQ(a.mode, '\0');
    EXPECT_STREQ(a.refusal.funktion, "Main()");
    EXPECT_STREQ(a.refusal.message, c.message);
    EXPECT_EQ(a.refusal.errorCode, c.code);
  }
}

// "--help" or "--version" as the first argument asks for a text; anything
// else, also the words later on the line, is a run's command line.
TEST(ReadRunArgsTest, HelpAndVersionOnlyAsTheFirstArgument) {
  // "--HELP", "-help" and an empty word must not count, so only the exact spellings "--help", "-h"
  // and "--version" are requests.
  struct Case {
    std::vector<const char*> words;
    InfoRequest request;
  } cases[] = {
      {{"pelvaro", "--help"}, InfoRequest::kHelp},
      {{"pelvaro", "-h"}, InfoRequest::kHelp},
      {{"pelvaro", "--help", "APL", "0000001001"}, InfoRequest::kHelp},
      {{"pelvaro", "--version"}, InfoRequest::kVersion},
      {{"pelvaro"}, InfoRequest::kNone},
      {{"pelvaro", "OP", "--help", "0000001001", "20260101", "00000000"}, InfoRequest::kNone},
      {{"pelvaro", "--HELP"}, InfoRequest::kNone},
      {{"pelvaro", "-help"}, InfoRequest::kNone},
      {{"pelvaro", ""}, InfoRequest::kNone},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.words;
    argv.push_back(nullptr);
    SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : "(none)");
    EXPECT_EQ(ReadInfoRequest(static_cast<int>(c.words.size()), argv.data()), c.request);
  }
  // A zero count with a null argv must give kNone, not read past the end.
  EXPECT_EQ(ReadInfoRequest(0, nullptr), InfoRequest::kNone);
}

// The program itself: the text on stdout, exit status 0, and nothing made
// in its working directory (no log folder, no log entry: it neither
// connects nor logs).
TEST(ProgramInfoTest, HelpAndVersionPrintTheirTextAndCreateNothing) {
  struct Case {
    const char* argument;
    // Only the start of stdout is compared, so the rest of the help text can change without
    // breaking the test.
    std::string out;  // its beginning
  } cases[] = {
      {"--help", "Usage: pelvaro USER KIND WORKPLACE BEGIN END\n"},
      {"-h", "Usage: pelvaro USER KIND WORKPLACE BEGIN END\n"},
      {"--version", std::string("pelvaro ") + PELVARO_VERSION + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // Each case gets a fresh folder, so is_empty judges only what that one run left behind.
    support::TempDir dir("pelvaro-help");
    const auto r = support::RunTool({support::kBatchProgram, c.argument}, dir.path());
    ASSERT_TRUE(r.exited) << r.error;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the program made something";
  }
  // Without them the same folder gets the log of a failed connect.
  support::TempDir dir("pelvaro-help");
  // An ordinary command line in an equally empty folder acts as the counter-check: here the log
  // must appear.
  const auto r =
      support::RunTool({support::kBatchProgram, "OP", "APL", "0000001001", "20260101", "00000000"},
                       dir.path(), {}, {"KORVANE_INI"});
  // The run still exits 0 although its connect fails; only the log file under Msg shows that it
  // ran.
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Msg/Pelvaro.Txt")));
}

}  // namespace
}  // namespace pelvaro
