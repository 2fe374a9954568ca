// Test helper: takes the free space of a small volume, so that a writer meets a full disk
// part way, and gives it back, so that the next run finds room.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace velk::testing {

class VolumeFiller {
 public:
  // Writes `path` until the volume is full, then gives back `left_free` bytes of it.
  explicit VolumeFiller(std::string path, size_t left_free = 0) : path_(std::move(path)) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      ADD_FAILURE() << "cannot create " << path_;
      return;
    }
    const std::vector<char> block(64 * 1024, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n > 0) size += n;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        EXPECT_EQ(errno, ENOSPC) << "filling " << path_;
        break;
      }
    }
    const off_t kept = size > static_cast<off_t>(left_free) ? size - static_cast<off_t>(left_free) : 0;
    EXPECT_EQ(::ftruncate(fd, kept), 0);
    ::close(fd);
  }
  ~VolumeFiller() { free_all(); }
  VolumeFiller(const VolumeFiller&) = delete;
  VolumeFiller& operator=(const VolumeFiller&) = delete;

  // The space is free again, as after the player cleared the disk.
  void free_all() { ::unlink(path_.c_str()); }

 private:
  std::string path_;
};

}  // namespace velk::testing
