// Workplace locks between processes on one database file: one byte of a lock
// file beside the database per workplace, held with an open-file-description
// lock, so that the lock belongs to this connection (not to the process) and
// goes with it when the connection closes or the process dies.
#pragma once

#include <string>
#include <string_view>

namespace pelvaro::rt {

class WorkplaceLocks {
 public:
  explicit WorkplaceLocks(std::string path) : path_(std::move(path)) {}
  ~WorkplaceLocks();
  WorkplaceLocks(const WorkplaceLocks&) = delete;
  WorkplaceLocks& operator=(const WorkplaceLocks&) = delete;

  // Takes the workplace's byte, waiting for another holder at most
  // kLockWaitMs (then kResourceBusy). The lock file is created when missing.
  int Lock(std::string_view apl);
  int Unlock(std::string_view apl);

 private:
  int Open();
  std::string path_;
  int fd_ = -1;
};

}  // namespace pelvaro::rt
