// The configuration file on Windows (run under Wine by the Linux suite): read
// through its relative path with backslashes and CR LF line ends, and written
// safely with an access list that lets its owner alone in.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "util/Config.h"
#include "util/Env.h"

namespace pelvaro {
namespace {

std::string ConfigText(const std::string& login, const std::string& password,
                       const std::string& net) {
  return ";DB;Datenbank-Benutzer\r\n1;LOGIN;" + EncipherValue(login) +
         "\r\n;DB;Datenbank-Kennwort\r\n2;PASS;" + EncipherValue(password) +
         "\r\n;DB;Net8-Dienstname\r\n3;NET8;" + EncipherValue(net) + "\r\n";
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  return names;
}

// The fixed path "..\..\..\..\files\korvane.ini", seen from a working
// directory four levels below the site.
TEST(WindowsConfig, CredentialsComeFromTheRelativePathWithBackslashes) {
  support::TempDir site;
  std::filesystem::create_directories(site.File("files"));
  std::filesystem::create_directories(site.File("site/bin/batch/run"));
  support::WriteFile(site.File("files/korvane.ini"),
                     ConfigText("pelvaro", "g\xe9heim", "odbc:DSN=plant"));
  support::ScopedChdir cwd(site.File("site/bin/batch/run"));
  EXPECT_EQ(ConfigFilePath(), "..\\..\\..\\..\\files\\korvane.ini");
  char user[52] = {}, password[52] = {}, net[52] = {};
  ReadDbCredentials(user, password, net);
  EXPECT_STREQ(user, "pelvaro");
  EXPECT_STREQ(password, "g\xe9heim");
  EXPECT_STREQ(net, "odbc:DSN=plant");
}

TEST(WindowsConfig, WrittenFileReplacesTheOldOneAndLetsNoOtherUserIn) {
  support::TempDir dir;
  const std::string path = dir.File("korvane.ini");
  support::WriteFile(path, "old");
  std::string error;
  ASSERT_EQ(WritePrivateFile(path, ConfigText("a", "b", "c"), &error), FileStatus::kOk) << error;
  EXPECT_EQ(support::ReadFile(path), ConfigText("a", "b", "c"));
  EXPECT_EQ(FilesIn(dir.path()),
            std::vector<std::string>{"korvane.ini"});  // no temporary file left
  std::string who;
  EXPECT_FALSE(PrivateFileOpenToOthers(path, &who, &error)) << who;
  EXPECT_EQ(error, "");

  // The access list as written: the owner with full access, and nobody
  // else but the system (which Wine adds to every list it reads back).
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                                    nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  char* ownerText = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidA(owner, &ownerText));
  const std::string ownerSid = ownerText;
  ::LocalFree(ownerText);
  bool ownerFull = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    char* sid = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidA(reinterpret_cast<PSID>(&allowed->SidStart), &sid));
    const std::string who = sid;
    ::LocalFree(sid);
    if (who == ownerSid)
      ownerFull = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    else
      EXPECT_EQ(who, "S-1-5-18");
  }
  EXPECT_TRUE(ownerFull);
  ::LocalFree(sd);
}

// Everyone, Users or Authenticated Users in an access list are named; the
// owner and the system are not others.
TEST(WindowsConfig, AnAccessListThatLetsOthersInIsFound) {
  const struct {
    const char* sddl;
    const char* who;
  } cases[] = {
      {"D:P(A;;FR;;;WD)", "Everyone"},
      {"D:P(A;;FA;;;OW)(A;;FR;;;BU)(A;;FR;;;AU)(A;;FR;;;BU)", "Users, Authenticated Users"},
      {"D:P(A;;FA;;;OW)(A;;FA;;;SY)", ""},
      {"D:P(A;OICIIO;FR;;;WD)(A;;FA;;;SY)", ""},  // inherited by children only
      {"D:P(D;;FR;;;WD)(A;;FA;;;SY)", ""},        // denied, not allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sddl);
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(c.sddl, SDDL_REVISION_1, &sd,
                                                                       nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    std::string who;
    EXPECT_EQ(AccessListLetsOthersIn(present ? dacl : nullptr, &who), c.who[0] != '\0');
    EXPECT_EQ(who, c.who);
    ::LocalFree(sd);
  }
  // No list at all lets everybody in.
  std::string who;
  EXPECT_TRUE(AccessListLetsOthersIn(nullptr, &who));
  EXPECT_EQ(who, "Everyone (the file has no access list)");
}

// On the file: a list that lets Everyone read it is found. (Wine keeps what a
// file's list grants Everyone, as the file's mode, but not Users' entries.)
TEST(WindowsConfig, AFileThatEveryoneMayReadIsFound) {
  support::TempDir dir;
  const std::string path = dir.File("korvane.ini");
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(
      "D:P(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
  SECURITY_ATTRIBUTES security{sizeof security, sd, FALSE};
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ::LocalFree(sd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::CloseHandle(h);
  std::string who, error;
  EXPECT_TRUE(PrivateFileOpenToOthers(path, &who, &error));
  EXPECT_EQ(who, "Everyone");
  EXPECT_EQ(error, "");
  EXPECT_FALSE(PrivateFileOpenToOthers(dir.File("none.ini"), &who, &error));
  EXPECT_NE(error.find("cannot read the access list"), std::string::npos) << error;
}

TEST(WindowsConfig, AFolderOrAMissingFolderIsRefusedWithTheReason) {
  support::TempDir dir;
  std::string error;
  EXPECT_EQ(WritePrivateFile(dir.path(), "x", &error), FileStatus::kAccessDenied);
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  EXPECT_EQ(WritePrivateFile(dir.File("none\\korvane.ini"), "x", &error), FileStatus::kNotFound);
  EXPECT_NE(error.find("none\\korvane.ini"), std::string::npos) << error;
}

}  // namespace
}  // namespace pelvaro
