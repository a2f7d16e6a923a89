// The run journal's parts in this process: its JSON (written one line
// whatever the bytes, read back or refused, never guessed), its UTC times,
// the database named without credentials, what the platform layer tells of
// a process, and the journal's file with its fallback to stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "db/rt/Door.h"
#include "tests/support/FakeEnv.h"
#include "tests/support/Files.h"
#include "util/Clock.h"
#include "util/Env.h"
#include "util/Journal.h"
#include "util/Json.h"

namespace pelvaro {
namespace {

using support::FakeEnv;
using support::ScopedEnv;

// Each case holds raw bytes, the exact text AppendJsonString must write for them, and the string
// ParseJson must give back. Bytes that are not UTF-8 are read as Windows-1252 and written as
// UTF-8, so the read text can differ from the input. A byte with no character in that code page
// becomes '?'.
TEST(JsonTest, TextsOfAnyBytesAreWrittenOnOneLineAndReadBackAsUtf8) {
  struct Case {
    std::string text, written, read;
  };
  const std::vector<Case> cases = {
      {"plain", "\"plain\"", "plain"},
      {"quote \" back \\ slash", "\"quote \\\" back \\\\ slash\"", "quote \" back \\ slash"},
      {"line\nfeed\rtab\t", "\"line\\nfeed\\rtab\\t\"", "line\nfeed\rtab\t"},
      {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\"",
       std::string("nul\0bell\x07", 9)},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "\"Gr\xC3\xB6\xC3\x9F"
       "e\"",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},  // UTF-8 stays
      {"Gr\xF6\xDF"
       "e \x80",
       "\"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC\"",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC"},      // 1252
      {"\x81", "\"?\"", "?"},  // no character in Windows-1252
      {"\xE2\x80\xA8", "\"\\u2028\"", "\xE2\x80\xA8"},
  };
  for (const Case& c : cases) {
    // The written text names the failing case, since several inputs hold control bytes that print
    // badly.
    SCOPED_TRACE(c.written);
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.written);
    // A record must stay on one journal line, so any newline in the text has to come out escaped.
    EXPECT_EQ(out.find('\n'), std::string::npos);
    JsonValue v;
    // ASSERT rather than EXPECT, so v is never inspected after a refused parse.
    ASSERT_TRUE(ParseJson(out, &v));
    EXPECT_EQ(v.kind, JsonValue::Kind::kString);
    EXPECT_EQ(v.text, c.read);
  }
  // Members appear in call order; Raw inserts its text unquoted, so the array arrives as a nested
  // value and not as a string.
  const std::string record = JsonWriter()
                                 .Number("v", 1)
                                 .Text("rec", "pass")
                                 .Bool("committed", false)
                                 .Raw("warnings", "[{\"days\":3}]")
                                 .Number("code", -942)
                                 .Done();
  EXPECT_EQ(
      record,
      "{\"v\":1,\"rec\":\"pass\",\"committed\":false,\"warnings\":[{\"days\":3}],\"code\":-942}");
  JsonValue v;
  ASSERT_TRUE(ParseJson(record, &v));
  EXPECT_EQ(v.IntOf("v"), 1);
  EXPECT_EQ(v.IntOf("code"), -942);
  EXPECT_EQ(v.TextOf("rec"), "pass");
  EXPECT_FALSE(v.BoolOf("committed", true));
  // Find gives the member itself, and items holds the array's elements in order.
  EXPECT_EQ(v.Find("warnings")->items[0].IntOf("days"), 3);
  // A member that exists but is not a number yields the given default, just as a missing one
  // would.
  EXPECT_EQ(v.IntOf("rec", -5), -5);  // not a number
  // Without a default, TextOf of an absent member gives the empty string.
  EXPECT_EQ(v.TextOf("missing"), "");
}

// The refused inputs cover cut values, trailing commas, missing colons, unquoted keys, bad or lone
// surrogate escapes, leading zeros, unfinished numbers and literals, two values in a row, a raw
// control byte, malformed UTF-8, ten levels of nesting, and a number beyond the range of a double.
TEST(JsonTest, AnythingButOneWholeValueIsRefused) {
  for (const char* bad : {"",
                          "{",
                          "{\"v\":1",
                          "{\"v\":1,}",
                          "{\"v\" 1}",
                          "{v:1}",
                          "[1,]",
                          "\"cut",
                          "\"\\x\"",
                          "\"\\u12\"",
                          "\"\\udc00\"",
                          "\"\\ud800\"",
                          "01",
                          "1.",
                          "-",
                          "1e",
                          "tru",
                          "nul",
                          "{} {}",
                          "{\"a\":\"\x01\"}",
                          "\"\xC3\"",
                          "\"\xC0\xAF\"",
                          "\"\xED\xA0\x80\"",
                          "[[[[[[[[[[1]]]]]]]]]]",
                          "1e999"}) {
    JsonValue v;
    EXPECT_FALSE(ParseJson(bad, &v)) << bad;
  }
  // Whitespace around a value, an escaped surrogate pair and a bare 0 are all accepted.
  for (const char* good :
       {"{}", " [ ] ", "{\"a\":[1,-2.5e3,true,false,null,\"\\ud83d\\ude00\"]}", "0"}) {
    JsonValue v;
    EXPECT_TRUE(ParseJson(good, &v)) << good;
  }
  // Random bytes and every cut of a record: refused or read, never more.
  std::mt19937 random(7);
  const std::string record =
      "{\"v\":1,\"rec\":\"end\",\"failures\":[{\"code\":-3113,\"message\":\"x\\\"y\"}]}";
  // Every proper prefix, from the empty one up to all bytes but the last, must be refused, because
  // none of them is a whole value.
  for (std::size_t n = 0; n < record.size(); ++n) {
    JsonValue v;
    EXPECT_FALSE(ParseJson(record.substr(0, n), &v)) << n;
  }
  // The seed is fixed, so each run tries the same 20000 variants. The result is not checked,
  // because three changed bytes can still leave valid JSON; only a clean return counts.
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = record;
    // The position comes from random() modulo the length, and the new byte is the low byte of
    // another draw.
    for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<char>(random());
    JsonValue v;
    ParseJson(bytes, &v);
  }
}

TEST(UtcTextTest, MillisecondsAreWrittenWithTheirOffsetAndReadBackFromAnyOffset) {
  // Times are milliseconds since the epoch, written in UTC with three fraction digits and an
  // explicit +00:00.
  EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00.000+00:00");
  EXPECT_EQ(UtcText(1079775000123), "2004-03-20T09:30:00.123+00:00");
  EXPECT_EQ(UtcText(951782400000), "2000-02-29T00:00:00.000+00:00");
  // Negative values count back from the epoch, so -1 ms lands on the last millisecond of the day
  // before, not on the epoch itself.
  EXPECT_EQ(UtcText(-1), "1969-12-31T23:59:59.999+00:00");
  struct Case {
    const char* text;
    std::int64_t ms;
  };
  // The accepted forms include 'Z', a space in place of 'T', one fraction digit (.1 gives 100 ms)
  // and five. Offsets are subtracted: 10:30+01:00 and 04:30-05:00 both give 09:30 UTC.
  for (const Case& c : {Case{"2004-03-20T09:30:00.123+00:00", 1079775000123},
                        Case{"2004-03-20T09:30:00Z", 1079775000000},
                        Case{"2004-03-20 10:30:00.1+01:00", 1079775000100},
                        Case{"2004-03-20T04:30:00.12345-05:00", 1079775000123},
                        Case{"2000-02-29T00:00:00.000+00:00", 951782400000}}) {
    std::int64_t ms = 0;
    EXPECT_TRUE(ParseUtcText(c.text, &ms)) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
  // Refused: no offset, a dot with no digits, a leap day in a non-leap year, hour 24, an offset
  // without its colon, trailing text, words, and the empty string.
  for (const char* bad : {"2004-03-20T09:30:00", "2004-03-20T09:30:00.+00:00",
                          "2003-02-29T00:00:00Z", "2004-03-20T24:00:00Z",
                          "2004-03-20T09:30:00+0100", "2004-03-20T09:30:00Zx", "yesterday", ""}) {
    std::int64_t ms;
    EXPECT_FALSE(ParseUtcText(bad, &ms)) << bad;
  }
}

TEST(NetWithoutCredentialsTest, PasswordsOfConnectionStringsAreLeftOut) {
  struct Case {
    const char* net;
    const char* shown;
  };
  for (const Case& c : {
           // A file path or a service name holds no credential and passes through unchanged.
           // Key/value strings lose the whole password pair, even with spaces around '=', a quoted
           // value or an upper-case key. URIs lose the ':password' of the user part and any
           // password query parameter. ODBC strings lose PWD and Password attributes, including a
           // braced value that holds ';' and a doubled '}'.
           Case{"../../../../plant.db", "../../../../plant.db"},
           Case{"pg:service=plant", "pg:service=plant"},
           Case{"pg:host=db password=geheim dbname=plant", "pg:host=db dbname=plant"},
           Case{"pg:password = 'ge heim\\'x' host=db", "pg:host=db"},
           Case{"pg:PASSWORD=x", "pg:"},
           Case{"pg:postgresql://ann:geheim@db:5432/plant?sslmode=require&password=x",
                "pg:postgresql://ann@db:5432/plant?sslmode=require"},
           Case{"pg:postgres://db/plant", "pg:postgres://db/plant"},
           Case{"odbc:DSN=plant;UID=ann;PWD=geheim", "odbc:DSN=plant;UID=ann"},
           Case{"odbc:DSN=plant; Password ={a;b}}c};X=1", "odbc:DSN=plant;X=1"},
       }) {
    EXPECT_EQ(rt::NetWithoutCredentials(c.net), c.shown) << c.net;
  }
}

TEST(EnvProcessTest, ThisProcessLivesAndAnEndedOneOrAnotherStartDoesNot) {
  Env* env = Env::Default();
  const std::string self = env->ProcessStartTime();
  // Called without a pid, it reports this process's own start.
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(env->ProcessStartTime(static_cast<long>(::getpid())), self);
  // A process is identified by pid plus start text: kLives needs both to match, so an appended "1"
  // means the pid was reused by another process.
  EXPECT_EQ(env->ProcessLives(static_cast<long>(::getpid()), self), ProcessLife::kLives);
  // The same pid with another start is another process.
  EXPECT_EQ(env->ProcessLives(static_cast<long>(::getpid()), self + "1"), ProcessLife::kGone);
  // A child that ended: gone before and after it is reaped.
  const pid_t child = ::fork();
  // The child ends at once; _Exit skips the atexit handlers and the test framework's teardown in
  // the forked copy.
  if (child == 0) std::_Exit(0);
  ASSERT_GT(child, 0);
  std::string started;
  // The start is read while the child exists. The read is retried because it can come back empty.
  for (int i = 0; i < 100 && started.empty(); ++i) started = env->ProcessStartTime(child);
  ASSERT_FALSE(started.empty());
  ::usleep(100000);
  // After the sleep the child has exited but is not yet reaped; a zombie already counts as gone.
  EXPECT_EQ(env->ProcessLives(child, started), ProcessLife::kGone);  // a zombie has ended
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(env->ProcessLives(child, started), ProcessLife::kGone);
  // A start text the layer cannot compare gives kUnknown rather than kGone, even for a pid that no
  // longer exists.
  EXPECT_EQ(env->ProcessLives(child, "some other system's start"), ProcessLife::kUnknown);
  EXPECT_FALSE(env->HostName().empty());
  const std::int64_t now = env->UtcNowMs();
  // The bound is in milliseconds, so a clock that reports seconds would fail.
  EXPECT_GT(now, 1700000000000);
}

// The journal's file: each record one line, appended whole; a record that
// cannot be written goes to stderr as one line, and so do the later ones.
TEST(JournalFileTest, RecordsAreLinesAndGoToStderrOnceTheFileFails) {
  support::TempDir dir("journal");
  // ScopedEnv routes the journal's file operations, its stderr and its sleeps through the fake for
  // this scope.
  FakeEnv env;
  ScopedEnv scoped(&env);
  // Journal state is process-wide, so it is reset before the test and again at its end.
  JournalResetForTest();
  // Before JournalFileInit, a record goes neither to a file nor to stderr.
  JournalAppend("{\"before\":1}", false);  // not initialised: nowhere
  const std::string path = dir.File("Msg/Pelvaro.jsonl");
  JournalFileInit(path.c_str());
  JournalAppend("{\"a\":1}", true);  // the folder is made
  JournalAppend("{\"b\":2}", false);
  EXPECT_EQ(support::ReadFile(path), "{\"a\":1}\n{\"b\":2}\n");
  // One failed append moves the journal to stderr for good. The later record is not written to the
  // file even though appends work again.
  env.FailNext(support::EnvOp::kAppend, FileStatus::kOther);
  JournalAppend("{\"c\":3}", false);
  JournalAppend("{\"d\":4}", true);
  EXPECT_EQ(support::ReadFile(path), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_EQ(env.stderr_text(), "{\"c\":3}\n{\"d\":4}\n");
  // A file held by another writer: waited for, briefly at first, about ten
  // seconds in all, then given up.
  JournalResetForTest();
  JournalFileInit(path.c_str());
  // A sharing violation on every open is waited out: 20 sleeps of 10 ms, then 30 of 333 ms, 10190
  // ms in all. After that the record goes to stderr.
  env.FailNext(support::EnvOp::kOpenExclusive, FileStatus::kSharingViolation, FakeEnv::kAlways);
  JournalAppend("{\"e\":5}", false);
  EXPECT_EQ(env.sleep_count(), 50);
  EXPECT_EQ(env.slept_ms(), 20 * 10 + 30 * 333);
  EXPECT_EQ(env.stderr_text(), "{\"c\":3}\n{\"d\":4}\n{\"e\":5}\n");
  // Held for a moment: the record arrives after a short wait.
  JournalResetForTest();
  JournalFileInit(path.c_str());
  // The fake's counters survive JournalResetForTest, so 3 more sleeps take the count from 50 to
  // 53. The fourth open succeeds and the record reaches the file.
  env.FailNext(support::EnvOp::kOpenExclusive, FileStatus::kSharingViolation, 3);
  JournalAppend("{\"f\":6}", false);
  EXPECT_EQ(env.sleep_count(), 53);
  EXPECT_EQ(support::ReadFile(path), "{\"a\":1}\n{\"b\":2}\n{\"f\":6}\n");
  JournalResetForTest();
}

}  // namespace
}  // namespace pelvaro
