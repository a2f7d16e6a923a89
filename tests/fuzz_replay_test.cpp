// The seed corpora of the fuzz targets, replayed through the target bodies:
// every file must pass without a crash or a broken invariant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/targets/FuzzTargets.h"
#include "tests/support/Files.h"

namespace pelvaro {
namespace {

// Each corpus name is both the subdirectory under fuzz/corpus and the test instance name; the body
// takes the seed's bytes and length, and its return value is ignored here.
struct FuzzTarget {
  const char* corpus;
  int (*body)(const std::uint8_t*, std::size_t);
};

// gtest prints a failing parameter by its corpus name through this overload instead of dumping the
// struct's bytes.
void PrintTo(const FuzzTarget& target, std::ostream* os) { *os << target.corpus; }

// A type of its own, so the replay loop catches only invariant failures; any other exception a
// target throws escapes the loop and fails the test as a whole.
struct BrokenInvariant : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns a broken invariant into an exception for the file being replayed.
[[noreturn]] void ThrowBroken(const char* condition, const char* file, int line) {
  throw BrokenInvariant(std::string(condition) + " (" + file + ":" + std::to_string(line) + ")");
}

class FuzzReplayTest : public ::testing::TestWithParam<FuzzTarget> {
 protected:
  // Invariant checks in the target bodies report through ThrowBroken during the test; the handler
  // is unset afterwards so it does not outlive this suite.
  void SetUp() override { fuzz::SetFuzzFailureHandler(&ThrowBroken); }
  void TearDown() override { fuzz::SetFuzzFailureHandler(nullptr); }
};

TEST_P(FuzzReplayTest, EveryCorpusFilePassesTheTarget) {
  const std::filesystem::path dir =
      std::filesystem::path(PELVARO_SOURCE_DIR "/fuzz/corpus") / GetParam().corpus;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    if (item.is_regular_file()) files.push_back(item.path());
  }
  // Sorted so seeds replay in the same order on every run, whatever order the directory iteration
  // yields.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no seed in " << dir;

  for (const auto& file : files) {
    const std::string bytes = support::ReadFile(file.string());
    // A broken invariant is recorded against the file's name and replay moves on, so a single run
    // lists every failing seed.
    try {
      GetParam().body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const BrokenInvariant& broken) {
      ADD_FAILURE() << file.filename().string() << ": " << broken.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzReplayTest,
                         ::testing::Values(FuzzTarget{"config_file", &fuzz::FuzzConfigFile},
                                           FuzzTarget{"decipher", &fuzz::FuzzDecipher},
                                           FuzzTarget{"timestamps", &fuzz::FuzzTimestamps},
                                           FuzzTarget{"args", &fuzz::FuzzArgs},
                                           FuzzTarget{"log_entry", &fuzz::FuzzLogEntry},
                                           FuzzTarget{"journal_json", &fuzz::FuzzJournalJson}),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                           // Test names come from the corpus names, which use only letters and
                           // underscores and so are valid gtest names.
                           return std::string(info.param.corpus);
                         });

}  // namespace
}  // namespace pelvaro
