/*
 * Judges whether a given user, not the caller, may access a path. FindRunUser fills a RunUser from
 * the password database, with the groups from getgrouplist. For the effective user, MayAccess lets
 * the kernel answer. For any other user it walks the resolved path, checking the search bit on
 * each folder, then the file's owner, group or other bits, then for a read-only mount. Describe
 * and Ownership turn a stat into the mode, owner and group text that refusals name.
 */
#include "tools/admin/RunUser.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelvaro::admin {

namespace {

// A group that is not found, or whose entry exceeds the buffer, is shown as its number.
std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  struct group g {};
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found) return g.gr_name;
  return std::to_string(gid);
}

// Keeps the set-id and sticky bits along with the permissions: st_mode 0100644 gives 0644.
std::string Octal(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

std::string Describe(const struct stat& st) {
  return "mode " + Octal(st.st_mode) + ", owner " + UserName(st.st_uid) + ", group " +
         GroupName(st.st_gid);
}

// The bits of `st` that apply to the user: owner's, group's or others'.
int BitsFor(const RunUser& u, const struct stat& st) {
  // The owner's bits decide even when the group's allow more: mode 0604 gives the owner 6, a group
  // member 0 and others 4.
  unsigned shift = 0;
  if (st.st_uid == u.uid)
    shift = 6;
  else if (std::find(u.groups.begin(), u.groups.end(), st.st_gid) != u.groups.end())
    shift = 3;
  return static_cast<int>((st.st_mode >> shift) & 7U);
}

// Whether the mode bits let the user do `want` (4 read, 2 write, 1 search or
// execute). The superuser needs no bit but an execute bit on a file.
bool Allowed(const RunUser& u, const struct stat& st, int want) {
  // Root may always read, write and search folders; executing a file still needs at least one x
  // bit.
  if (u.uid == 0) return !(want & 1) || S_ISDIR(st.st_mode) || (st.st_mode & 0111) != 0;
  // Every asked bit must be present: asking for 6 when the bits are 4 fails.
  return (BitsFor(u, st) & want) == want;
}

bool ReadOnlyMount(const std::string& path) {
  struct statvfs fs {};
  return ::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

std::string Absolute(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  // realpath fails for a name that does not exist yet, so the parent is resolved and the name
  // appended; /x gives / plus x without a doubled slash.
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(dir.c_str(), buf))
    return std::string(buf) + (std::strcmp(buf, "/") ? "/" : "") + name;
  return path;
}

// The judgement by mode bits, folder by folder; *why names the refusal.
bool ByModeBits(const RunUser& u, const std::string& path, int mode, std::string* why) {
  const std::string abs = Absolute(path);
  struct stat st {};
  // Every folder above needs search permission.
  for (std::size_t at = abs.find('/', 1); at != std::string::npos; at = abs.find('/', at + 1)) {
    const std::string dir = abs.substr(0, at);
    if (::stat(dir.c_str(), &st) != 0) break;
    if (!Allowed(u, st, 1)) {
      *why = "folder " + dir + " cannot be entered by " + u.name + " (" + Describe(st) + ")";
      return false;
    }
  }
  if (::stat(abs.c_str(), &st) != 0) {
    *why = abs + ": " + std::strerror(errno);
    return false;
  }
  // Maps the access flags onto mode bits; the refusal names writing first, then reading, then
  // entering.
  const int want = ((mode & R_OK) ? 4 : 0) | ((mode & W_OK) ? 2 : 0) | ((mode & X_OK) ? 1 : 0);
  if (!Allowed(u, st, want)) {
    const char* what = (want & 2) ? "written" : (want & 4) ? "read" : "entered";
    *why = abs + " cannot be " + what + " by " + u.name + " (" + Describe(st) + ")";
    return false;
  }
  if ((mode & W_OK) && ReadOnlyMount(abs)) {
    *why = abs + " lies on a read-only file system";
    return false;
  }
  return true;
}

}  // namespace

std::string UserName(uid_t uid) {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
  return std::to_string(uid);
}

bool FindRunUser(const std::string& name, RunUser* user, std::string* error) {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  const int rc = name.empty() ? ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found)
                              : ::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || !found) {
    *error = name.empty() ? "the user id " + std::to_string(::geteuid()) + " has no name"
                          : "no user " + name + " on this machine";
    return false;
  }
  user->name = pw.pw_name;
  user->uid = pw.pw_uid;
  user->gid = pw.pw_gid;
  user->current = pw.pw_uid == ::geteuid();
  // getgrouplist sets n to the needed count when 64 are too few, so one retry at that size gets
  // them all.
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    ::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n);
  }
  groups.resize(static_cast<std::size_t>(std::max(n, 0)));
  // The primary group is added even if the list omits it.
  if (std::find(groups.begin(), groups.end(), pw.pw_gid) == groups.end())
    groups.push_back(pw.pw_gid);
  user->groups = std::move(groups);
  return true;
}

bool MayAccess(const RunUser& user, const std::string& path, int mode, std::string* why) {
  if (user.current) {
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return true;
    // errno is kept here because the mode-bit walk calls stat and may change it.
    const int err = errno;
    // The mode bits name the folder or file that refuses; when they allow
    // it, an ACL or the file system does not.
    if (ByModeBits(user, path, mode, why)) *why = Absolute(path) + ": " + std::strerror(err);
    return false;
  }
  return ByModeBits(user, path, mode, why);
}

std::string AbsolutePath(const std::string& path) { return Absolute(path); }

std::string Ownership(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return Describe(st);
}

}  // namespace pelvaro::admin
