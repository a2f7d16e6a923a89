// Windows: the checks are made for the user this process runs as, whose
// access the system itself answers (its access lists included). Another user
// of the runs is named by running check as that user (runas).
#include "tools/admin/RunUser.h"

#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace pelvaro::admin {

namespace {

std::string CurrentUserName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!::GetUserNameA(name, &size)) return std::string();
  return name;
}

}  // namespace

bool FindRunUser(const std::string& name, RunUser* user, std::string* error) {
  *user = RunUser();
  user->name = CurrentUserName();
  user->current = true;
  if (user->name.empty()) {
    *error = "the system does not name the user this program runs as";
    return false;
  }
  if (!name.empty() && _stricmp(name.c_str(), user->name.c_str()) != 0) {
    *error = "on Windows, check judges for the user it runs as (" + user->name + "): run it as " +
             name + " (runas /user:" + name + " ...)";
    return false;
  }
  return true;
}

std::string UserName(uid_t) { return CurrentUserName(); }

bool MayAccess(const RunUser&, const std::string& path, int mode, std::string* why) {
  if (::access(path.c_str(), mode) == 0) return true;
  *why = path + ": " + std::strerror(errno) + " (" + Ownership(path) + ")";
  return false;
}

std::string AbsolutePath(const std::string& path) {
  char buf[MAX_PATH * 4];
  if (::_fullpath(buf, path.c_str(), sizeof buf) != nullptr) return buf;
  return path;
}

// "owner DOMAIN\name" of a file.
std::string Ownership(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return "owner unknown";
  char name[256] = {}, domain[256] = {};
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use{};
  std::string shown = "owner unknown";
  if (owner != nullptr &&
      ::LookupAccountSidA(nullptr, owner, name, &nameSize, domain, &domainSize, &use))
    shown = std::string("owner ") + (domain[0] ? std::string(domain) + "\\" : std::string()) + name;
  ::LocalFree(descriptor);
  return shown;
}

}  // namespace pelvaro::admin
