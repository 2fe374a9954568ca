// Writing a whole buffer to a descriptor, for writers that must know how much of it went out.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace velk {

/// Writes every byte of `bytes`, going on after an interrupted or short write. Returns 0 when
/// all was written, else the system's error number of the write that was given up (EIO for a
/// write that took nothing); `written` counts the bytes that went out before it.
inline int write_fully(int fd, std::string_view bytes, size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    written += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace velk
