// The user the batch runs run as (the scheduler's User=), and what that user
// may do with a file: judged for that user, never by the rights of whoever
// asks (root may write a 0444 file that the runs' user cannot).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelvaro::admin {

#ifdef _WIN32
// Windows knows users by their SIDs; the checks there are for the user this
// process runs as only (tools/RunUserWindows.cpp), and these stay 0.
using uid_t = unsigned long;
using gid_t = unsigned long;
#endif

struct RunUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // every group of the user, the primary one too
  bool current = false;       // the user this process runs as
};

// The user of that name; an empty name: the user this process runs as.
// False with the reason when there is none.
bool FindRunUser(const std::string& name, RunUser* user, std::string* error);

// The name of a user id, or the number.
std::string UserName(uid_t uid);

// Whether the user may access the path as `mode` asks (R_OK, W_OK, X_OK
// together): search permission on every folder above it, then the file's own
// owner, group and mode bits, and no write on a read-only file system. For
// the user this process runs as the kernel's own answer decides (ACLs too).
// On no, *why names the file or folder that refuses and its owner and mode.
bool MayAccess(const RunUser& user, const std::string& path, int mode, std::string* why);

// The absolute path, its folders resolved (the last name kept as given when
// it does not exist).
std::string AbsolutePath(const std::string& path);

// "mode 0644, owner pelvaro, group pelvaro" of a file.
std::string Ownership(const std::string& path);

}  // namespace pelvaro::admin
