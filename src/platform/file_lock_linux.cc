#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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

UniqueFd open_own_file(const std::string& path, int flags, int mode, int* error) {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) *error = errno;
  return UniqueFd(fd);
}

bool make_own_folder(const std::string& path, int* error) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code made;
  if (!parent.empty()) std::filesystem::create_directories(parent, made);
  if (made) {
    *error = made.value();
    return false;
  }
  // A few turns: something else may make or remove the entry between the steps.
  for (int turn = 0; turn < 3; ++turn) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) break;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) continue;
      break;
    }
    if (S_ISDIR(info.st_mode)) return true;
    if (!S_ISLNK(info.st_mode)) {
      errno = ENOTDIR;
      break;
    }
    // unlink takes away the link itself, never the folder or file it points to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) break;
  }
  *error = errno;
  return false;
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
