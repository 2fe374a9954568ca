// Test helper: a small file system of its own, for the faults of a full disk.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace velk::testing {

// A tmpfs of `bytes` mounted over a temporary directory in a mount namespace of this
// process alone, so nothing outside the test sees it. Root (as in CI) mounts it
// directly; anyone else needs user namespaces and a process that has one thread yet.
class SmallVolume {
 public:
  explicit SmallVolume(size_t bytes) {
    if (!enter_private_mounts()) return;
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir_.str().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_not_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallVolume() {
    if (mounted_) ::umount2(dir_.str().c_str(), MNT_DETACH);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // Gives the volume `bytes` in all, as a player who frees space would; keeps what it holds.
  bool grow(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return mounted_ && ::mount("tmpfs", dir_.str().c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
  }

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }

 private:
  bool enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
      const std::string uid = std::to_string(::geteuid());
      const std::string gid = std::to_string(::getegid());
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        why_not_ = std::string("no mount namespace of our own: ") + std::strerror(errno);
        return false;
      }
      if (!write_proc("setgroups", "deny") || !write_proc("uid_map", "0 " + uid + " 1") ||
          !write_proc("gid_map", "0 " + gid + " 1")) {
        why_not_ = "cannot map the user namespace";
        return false;
      }
    }
    // The copied mounts may share events with the system's; the tmpfs must not reach it.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = std::string("making the mounts private: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  static bool write_proc(const std::string& name, const std::string& text) {
    std::ofstream out("/proc/self/" + name);
    out << text;
    out.close();
    return static_cast<bool>(out);
  }

  TempDir dir_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace velk::testing
