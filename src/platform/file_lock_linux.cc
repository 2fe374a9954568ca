#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"

namespace velk::platform {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UniqueFd open_lock_file(const std::string& path, int* error) {
  // A link planted at the path would have the holder's id written into its target.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) *error = errno;
  return UniqueFd(fd);
}

UniqueFd create_own_file(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) *error = errno;
  return UniqueFd(fd);
}

LockAttempt try_lock_exclusive(int fd, int* error) {
  // flock locks belong to the open file description, so two opens in one
  // process exclude each other (fcntl and lockf locks would not).
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockAttempt::HeldElsewhere;
    *error = errno;
    return LockAttempt::Failed;
  }
  return LockAttempt::Locked;
}

bool replace_content(int fd, const std::string& text, int* error) {
  if (::ftruncate(fd, 0) != 0) {
    *error = errno;
    return false;
  }
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace velk::platform
