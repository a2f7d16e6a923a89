// The configuration file holds the database password behind a cipher whose
// key is part of the program: its permissions are what keeps the password
// from other users. Every writer replaces it with a file of mode 0600 made
// under a fresh name in the same folder, never through a planted file or
// symbolic link, and keeps its owner. The writer itself, config write and
// demo as their own processes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/AdminSite.h"
#include "util/Config.h"
#include "util/Env.h"

namespace pelvaro {

namespace {

namespace fs = std::filesystem;
using support::Admin;
using support::ReadFile;
using support::Result;
using support::TempDir;
using support::WriteFile;

struct stat Lstat(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

unsigned Mode(const std::string& path) { return Lstat(path).st_mode & 07777; }

// The names in a folder.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

constexpr unsigned kPrivate = 0600;
constexpr uid_t kNobody = 65534;

TEST(PrivateFileTest, NewAndReplacedFilesAreTheOwnersAloneWhateverTheUmask) {
  TempDir dir("pelvaro-private");
  const std::string path = dir.File("k.ini");
  const mode_t before = ::umask(0);
  std::string error;
  EXPECT_EQ(WritePrivateFile(path, "first\n", &error), FileStatus::kOk) << error;
  EXPECT_EQ(Mode(path), kPrivate);
  EXPECT_EQ(ReadFile(path), "first\n");

  // An old file readable by everybody: replaced, never written in place.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const ino_t oldInode = Lstat(path).st_ino;
  const std::string hardLink = dir.File("old-link");
  ASSERT_EQ(::link(path.c_str(), hardLink.c_str()), 0);
  EXPECT_EQ(WritePrivateFile(path, "second\n", &error), FileStatus::kOk) << error;
  ::umask(before);
  EXPECT_EQ(Mode(path), kPrivate);
  EXPECT_EQ(ReadFile(path), "second\n");
  EXPECT_NE(Lstat(path).st_ino, oldInode);
  EXPECT_EQ(ReadFile(hardLink), "first\n");  // the old inode kept its bytes
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"k.ini", "old-link"}));
}

// A name that is not a regular file is refused and left as it was; a folder
// that is missing fails; no temporary file stays behind.
TEST(PrivateFileTest, LinksFoldersAndMissingFoldersAreRefusedAndNothingIsLeft) {
  TempDir dir("pelvaro-private");
  const std::string victim = dir.File("victim.txt");
  WriteFile(victim, "keep me\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  const std::string link = dir.File("link.ini");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  const std::string dangling = dir.File("dangling.ini");
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dangling.c_str()), 0);
  fs::create_directory(dir.File("folder.ini"));
  const std::set<std::string> names = Names(dir.path());

  const struct {
    std::string path;
    FileStatus status;
    const char* words;
  } cases[] = {
      {link, FileStatus::kAccessDenied, "symbolic link"},
      {dangling, FileStatus::kAccessDenied, "symbolic link"},
      {dir.File("folder.ini"), FileStatus::kAccessDenied, "not a regular file"},
      {dir.File("missing/k.ini"), FileStatus::kNotFound, "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(WritePrivateFile(c.path, "secret\n", &error), c.status);
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
  EXPECT_EQ(ReadFile(victim), "keep me\n");
  EXPECT_EQ(Mode(victim), 0644u);
  EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
  EXPECT_TRUE(S_ISLNK(Lstat(dangling).st_mode));
  EXPECT_FALSE(support::PathExists(dir.File("nowhere")));
  EXPECT_EQ(Names(dir.path()), names);
}

// Root replacing the file of the service user: the file stays the service
// user's, so that the runs can read it.
TEST(PrivateFileTest, TheReplacementKeepsTheOwnerAndGroupOfTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir("pelvaro-private");
  const std::string path = dir.File("k.ini");
  WriteFile(path, "old\n");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  std::string error;
  ASSERT_EQ(WritePrivateFile(path, "new\n", &error), FileStatus::kOk) << error;
  const struct stat st = Lstat(path);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, kPrivate);
  EXPECT_EQ(ReadFile(path), "new\n");
}

// A full file system: the write fails, the old file keeps its bytes, and the
// part written is gone.
TEST(PrivateFileTest, AFullFileSystemLeavesTheOldFileAsItWas) {
  TempDir dir("pelvaro-private");
  const std::string mount = dir.File("small");
  fs::create_directory(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no small file system to fill: mounting a tmpfs needs the right to mount";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount};
  const std::string path = mount + "/k.ini";
  WriteFile(path, "old\n");
  std::string error;
  EXPECT_NE(WritePrivateFile(path, std::string(256 * 1024, 'x'), &error), FileStatus::kOk);
  EXPECT_NE(error.find("No space left"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(Names(mount), std::set<std::string>{"k.ini"});
}

// config write as its own process. The password comes from the environment.
Result ConfigWrite(const std::string& file, bool force = false,
                   const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {support::kAdmin, "config", "write", "--login", "pelvaro", "--net",
                           "plant.db", "--file", file});
  if (force) argv.push_back("--force");
  return support::RunTool(argv, "", {"PELVARO_PASSWORD=s3cret"});
}

// The clear password the file holds, as the batch program reads it.
std::string PasswordIn(const std::string& file) {
  ::setenv(kConfigFileVariable, file.c_str(), 1);
  char user[52] = {}, password[52] = {}, net[52] = {};
  ReadDbCredentials(user, password, net);
  ::unsetenv(kConfigFileVariable);
  return password;
}

TEST(ConfigWriteTest, TheFileIsTheOwnersAloneAlsoOverAPlantedFileOrLink) {
  TempDir dir("pelvaro-config");
  // Planted where an earlier version wrote its replacement: a file anybody
  // may read, and a link to a file of root's.
  const std::string planted = dir.File("k2.ini.new");
  WriteFile(planted, "");
  ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
  const std::string victim = dir.File("victim.txt");
  WriteFile(victim, "root's own text\n");
  ASSERT_EQ(::symlink(victim.c_str(), dir.File("k3.ini.new").c_str()), 0);

  for (const std::string name : {"k1.ini", "k2.ini", "k3.ini"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    Result r = ConfigWrite(file);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Mode(file), kPrivate);
    EXPECT_TRUE(S_ISREG(Lstat(file).st_mode));
    EXPECT_EQ(PasswordIn(file), "s3cret");
  }
  EXPECT_EQ(ReadFile(victim), "root's own text\n");
  EXPECT_EQ(ReadFile(planted), "");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"k1.ini", "k2.ini", "k2.ini.new", "k3.ini",
                                                      "k3.ini.new", "victim.txt"}));

  // --force over a file anybody may read.
  const std::string file = dir.File("k1.ini");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(ConfigWrite(file).exitStatus, 1);  // exists, no --force
  EXPECT_EQ(Mode(file), 0644u);
  Result forced = ConfigWrite(file, true);
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  EXPECT_EQ(Mode(file), kPrivate);

  // The file itself a link: refused, the link and its target as they were.
  const std::string link = dir.File("k4.ini");
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  Result refused = ConfigWrite(link, true);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("symbolic link"), std::string::npos) << refused.err;
  EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode));
  EXPECT_EQ(ReadFile(victim), "root's own text\n");
}

// Another user who may write the folder cannot take root's file over: the
// owner would change, so nothing is replaced.
TEST(ConfigWriteTest, AnOwnerThatCannotBeKeptReplacesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  TempDir dir("pelvaro-config");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string file = dir.File("k.ini");
  ASSERT_EQ(ConfigWrite(file).exitStatus, 0);
  const std::string before = ReadFile(file);
  Result r = ConfigWrite(file, true,
                         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_NE(r.err.find("cannot keep the owner"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(Lstat(file).st_uid, 0u);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"k.ini"});
}

TEST(DemoConfigTest, TheDemonstrationsConfigurationFileIsTheOwnersAlone) {
  support::AdminDemoSite site;
  EXPECT_EQ(Mode(site.Ini()), kPrivate);
  EXPECT_EQ(PasswordIn(site.Ini()), "demo");
}

}  // namespace

}  // namespace pelvaro
