// Test helper: file access as an unprivileged user's, for a scope: root may change every
// folder, a player may not change one that denies its owner the right to.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace velk::testing {

// Only the file-system user id of the calling thread changes; threads it starts within the
// scope keep it. Nothing changes for a user who is not root.
class UnprivilegedFileAccess {
 public:
  UnprivilegedFileAccess() {
    if (::geteuid() == 0) {
      ::setfsuid(kNobody);
      dropped_ = true;
    }
  }
  ~UnprivilegedFileAccess() {
    if (dropped_) ::setfsuid(0);
  }
  UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
  UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool dropped_ = false;
};

}  // namespace velk::testing
