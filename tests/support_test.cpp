// The test support itself: the process runner (exit status, signal, a run
// killed at its time limit with what it started, output kept apart per run
// when runs go at once, the environment given or inherited) and the row
// dumper's one spelling of NULL on SQLite and PostgreSQL.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Rows.h"

namespace pelvaro {

namespace {

using support::Command;
using support::ProcessResult;
using support::RunProcess;

// Runs script under /bin/sh -c, every other Command field at its default.
Command Sh(const std::string& script) {
  Command c;
  c.argv = {"/bin/sh", "-c", script};
  return c;
}

TEST(ProcessRunnerTest, ExitStatusOutputWorkingDirectoryAndOnlyTheGivenEnvironment) {
  support::TempDir dir;
  // ${VAR-word} prints word when VAR is unset, so "bar nohome" shows FOO was given and HOME was
  // not passed on; cat must see end of input for the script to reach exit 3.
  Command c = Sh("echo out; echo err >&2; pwd; echo \"${FOO-none} ${HOME-nohome}\"; cat; exit 3");
  c.workDir = dir.path();
  c.env = {"FOO=bar"};
  const ProcessResult r = RunProcess(c);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_FALSE(r.signalled);
  EXPECT_FALSE(r.hung);
  // stdin is /dev/null: cat ends at once.
  EXPECT_EQ(r.out, "out\n" + dir.path() + "\nbar nohome\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(support::CleanExit(r));
}

TEST(ProcessRunnerTest, InheritedEnvironmentWithEntriesReplacedAndTakenOut) {
  // Set in this process so RunTool's inherited environment carries them; its third argument
  // replaces A and its fourth removes B. Both are unset again before any assertion can return.
  ASSERT_EQ(::setenv("PELVARO_RUNNER_A", "a", 1), 0);
  ASSERT_EQ(::setenv("PELVARO_RUNNER_B", "b", 1), 0);
  const ProcessResult r =
      support::RunTool({"sh", "-c", "echo ${PELVARO_RUNNER_A-unset} ${PELVARO_RUNNER_B-unset}"}, "",
                       {"PELVARO_RUNNER_A=changed"}, {"PELVARO_RUNNER_B"});
  ::unsetenv("PELVARO_RUNNER_A");
  ::unsetenv("PELVARO_RUNNER_B");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.out, "changed unset\n");
  // true exits with status 0, which CleanExit accepts.
  EXPECT_TRUE(support::CleanExit(support::RunTool({"true"})));
}

TEST(ProcessRunnerTest, ASignalIsReportedAsSuch) {
  // $$ is the shell's own pid, so the shell ends by SIGTERM instead of exiting.
  const ProcessResult r = RunProcess(Sh("kill -TERM $$"));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.exited);
  EXPECT_TRUE(r.signalled);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_FALSE(r.hung);
  EXPECT_FALSE(support::CleanExit(r));
}

// The process state letter of a pid; ' ' when there is no such process.
char StateOf(const std::string& pid) {
  // The state letter follows the ") " that closes the command name; rfind is used because the name
  // itself may hold ')'. A text without ')', or too short, yields ' '.
  const std::string stat = support::ReadFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? ' ' : stat[close + 2];
}

TEST(ProcessRunnerTest, ARunPastItsTimeLimitIsKilledWithWhatItStarted) {
  support::TempDir dir;
  // A child of the run that would outlive it, its pid written down first.
  Command c = Sh("sleep 300 & echo $! > " + dir.File("child") + "; wait");
  // 300 ms against a 300 s sleep.
  c.timeLimit = std::chrono::milliseconds(300);
  const ProcessResult r = RunProcess(c);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_TRUE(r.hung);
  EXPECT_FALSE(r.exited);
  EXPECT_FALSE(support::CleanExit(r));
  std::string child = support::ReadFile(dir.File("child"));
  ASSERT_FALSE(child.empty());
  // Drops the newline echo wrote after the pid.
  child.pop_back();
  // Gone, or dead and not yet reaped by its new parent.
  for (int i = 0; i < 100 && StateOf(child) != ' ' && StateOf(child) != 'Z'; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const char state = StateOf(child);
  EXPECT_TRUE(state == ' ' || state == 'Z') << "the run's child is still there: " << state;
}

TEST(ProcessRunnerTest, AProgramThatCannotStartIsReportedNotRun) {
  // A missing absolute path, and a bare name that no program answers to.
  for (const char* program : {"/nonexistent/program", "pelvaro-no-such-program"}) {
    Command c;
    c.argv = {program};
    const ProcessResult r = RunProcess(c);
    EXPECT_FALSE(r.started) << program;
    EXPECT_NE(r.error, "") << program;
    EXPECT_FALSE(support::CleanExit(r)) << program;
  }
  // A working directory that does not exist also keeps the program from starting.
  Command missingDir = Sh("true");
  missingDir.workDir = "/nonexistent/folder";
  EXPECT_FALSE(RunProcess(missingDir).started);
}

TEST(ProcessRunnerTest, RunsAtOnceFromSeveralThreadsEachKeepTheirOwnOutput) {
  // Each run prints its own thread-and-index name on both streams and exits with its thread
  // number, so output or status crossed between concurrent runs leaves a count short of kRuns.
  // Each thread writes only its own element of right.
  constexpr int kThreads = 4, kRuns = 10;
  std::vector<int> right(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &right] {
      const std::string me = "thread" + std::to_string(t);
      for (int i = 0; i < kRuns; ++i) {
        const std::string run = me + "-" + std::to_string(i);
        const ProcessResult r =
            RunProcess(Sh("echo " + run + "; echo " + run + " >&2; exit " + std::to_string(t)));
        if (r.exited && r.exitStatus == t && r.out == run + "\n" && r.err == run + "\n") ++right[t];
      }
    });
  }
  // Every thread is joined before right is read.
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(right[t], kRuns) << "thread " << t;
}

TEST(ProcessRunnerTest, FindProgramLooksInTheFoldersOfAPath) {
  // A name holding a slash is returned as it is, whatever the search path.
  EXPECT_EQ(support::FindProgram("sh", "/nonexistent:/bin"), "/bin/sh");
  EXPECT_EQ(support::FindProgram("sh", "/nonexistent"), "");
  EXPECT_EQ(support::FindProgram("/bin/sh", ""), "/bin/sh");
}

// NULL, an empty text and numbers read the same on SQLite and PostgreSQL.
class RowDumperTest : public ::testing::TestWithParam<support::Backend> {
 protected:
  void SetUp() override { TESTDB_SKIP_UNLESS_AVAILABLE(db); }
  support::Db db{GetParam()};
};

// Every RowDumperTest case runs once on each backend.
INSTANTIATE_TEST_SUITE_P(Backends, RowDumperTest,
                         ::testing::Values(support::Backend::kSqlite, support::Backend::kPostgres),
                         support::BackendParamName());

TEST_P(RowDumperTest, NullHasOneSpellingApartFromAnEmptyText) {
  db.Exec("CREATE TABLE dump_test (t varchar(10), n integer, r double precision)");
  db.Exec("INSERT INTO dump_test VALUES (NULL, NULL, NULL), ('', 0, 2), ('x', 7, 0.1)");
  // NULLS FIRST puts the all-NULL row first on both backends. The empty text shows as nothing
  // before the first '|', NULL as kNull, and the double 2 as "2.0".
  EXPECT_EQ(db.Rows("SELECT t, n, r FROM dump_test ORDER BY n NULLS FIRST"),
            (std::vector<std::string>{
                std::string(support::kNull) + "|" + support::kNull + "|" + support::kNull, "|0|2.0",
                "x|7|0.1"}));
  // The second argument asks for exact reals; 0.1 stays "0.1", the shortest text that reads back
  // as the same double.
  EXPECT_EQ(db.Rows("SELECT r FROM dump_test WHERE n = 7", /*exact=*/true),
            std::vector<std::string>{"0.1"});
}

TEST(RowDumperFileTest, AFailingStatementIsAnErrorRowOrAFailure) {
  support::SqliteFile file;
  support::DbFile db(file.path());
  ASSERT_TRUE(db.ok()) << db.error();
  // The missing table fails when the statement is prepared, so the error row is the only row.
  const std::vector<std::string> rows = db.Rows("SELECT * FROM no_such_table");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rfind("<error> ", 0), 0u) << rows[0];
  EXPECT_EQ(db.One("SELECT NULL"), support::kNull);
  // WHERE 0 selects nothing, so One returns its fallback text.
  EXPECT_EQ(db.One("SELECT 1 WHERE 0"), "<no row>");
  // A read-only open does not create the file, so the missing database leaves the object not ok.
  EXPECT_FALSE(support::DbFile(file.dir() + "/missing.db", support::DbFile::Mode::kReadOnly).ok());
}

}  // namespace

}  // namespace pelvaro
