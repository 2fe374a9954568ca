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

namespace {

// A file of ours has one name. A second one, a hard link, would make what is written
// here land in a file somewhere else as well.
bool has_other_names(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1;
}

// open(2) without following a link, refusing a file that has other names with EMLINK.
// O_TRUNC is applied only once the file is known to be ours alone.
int open_sole_name(const std::string& path, int flags, int mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (has_other_names(fd)) {
    ::close(fd);
    errno = EMLINK;
    return -1;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int failed = errno;
    ::close(fd);
    errno = failed;
    return -1;
  }
  return fd;
}

}  // namespace

UniqueFd open_lock_file(const std::string& path, int* error) {
  // A link planted at the path would have the holder's id written into its target. It is
  // refused rather than replaced: the launcher cannot take the lock of what it names
  // without opening a file outside its folders.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) *error = errno;
  return UniqueFd(fd);
}

LockFileCheck settle_lock_file(const std::string& path, UniqueFd* held, int* error) {
  while (true) {
    struct stat mine, named;
    if (::fstat(held->get(), &mine) != 0) {
      *error = errno;
      return LockFileCheck::Failed;
    }
    if (::lstat(path.c_str(), &named) != 0) {
      if (errno == ENOENT) return LockFileCheck::Moved;
      *error = errno;
      return LockFileCheck::Failed;
    }
    if (named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) return LockFileCheck::Moved;
    if (mine.st_nlink <= 1) return LockFileCheck::Sole;
    // A second name (a hard-link copy of the folder) would take the holder's id too. The
    // name at the path goes, the file keeps its others; the old file's lock is held until
    // the new one's is.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      *error = errno;
      return LockFileCheck::Failed;
    }
    UniqueFd fresh(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fresh.valid()) {
      if (errno == EEXIST) return LockFileCheck::Moved;
      *error = errno;
      return LockFileCheck::Failed;
    }
    switch (try_lock_exclusive(fresh.get(), error)) {
      case LockAttempt::Locked:
        // Checked again like any file locked here: before this lock was taken, another
        // launcher may have opened the new file, found a second name on it too and
        // replaced it in its turn.
        *held = std::move(fresh);
        continue;
      case LockAttempt::HeldElsewhere:
        return LockFileCheck::Moved;
      case LockAttempt::Failed:
        return LockFileCheck::Failed;
    }
  }
}

UniqueFd open_own_file(const std::string& path, int flags, int mode, int* error) {
  int fd = open_sole_name(path, flags, mode);
  // unlink takes away the name at the path alone: the link's target, or the other names
  // of the file, are left as they are.
  if (fd < 0 && (errno == ELOOP || errno == EMLINK) && ::unlink(path.c_str()) == 0)
    fd = open_sole_name(path, flags, mode);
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
