// Exclusive whole-file locks that belong to one open file, not to the process,
// and the other files the launcher opens for itself.
#pragma once

#include <string>

namespace velk::platform {

// An open file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

enum class LockAttempt { Locked, HeldElsewhere, Failed };

// Opens (creating, never truncating) a lock file for reading and writing,
// close-on-exec so a started game never inherits it. A symbolic link at the path is
// refused (ELOOP), never followed. A file with other names (hard links) is opened: it
// is only locked, never written, until `settle_lock_file` has replaced it. Invalid fd
// and errno on failure.
UniqueFd open_lock_file(const std::string& path, int* error);

enum class LockFileCheck { Sole, Moved, Failed };

// With the lock on `*held` taken: Sole when the path names that file and it has no
// other name; Moved when the path names another file or none (another launcher replaced
// it meanwhile: open it again). A held file that has other names is replaced: a new file
// is made at the path and locked, and only then is the old one let go, so a launcher
// that opened the old file still finds it locked; `*held` is then the new file (Sole),
// or Moved when another launcher made or took the new one first. Failed and errno on
// failure.
LockFileCheck settle_lock_file(const std::string& path, UniqueFd* held, int* error);

// Makes a folder the launcher keeps for itself (its logs, quarantine and rollback
// folders), with every missing parent. The launcher never puts a link there, so a
// link standing at the path is removed, what it points to left untouched, and a
// real folder made in its place. False and errno on failure.
bool make_own_folder(const std::string& path, int* error);

// open(2) of a file the launcher keeps for itself (its diagnostic log, the repair marker)
// with `flags`, never through a link: a link standing at the path, or a name of a file that
// has other names (a hard link), is removed, what it points to or the file's other names left
// untouched, and the file opened in its place. Invalid fd and errno on failure.
UniqueFd open_own_file(const std::string& path, int flags, int mode, int* error);

// One non-waiting attempt at an exclusive lock over the whole file. A second
// open of the same file in this process is refused like another process.
LockAttempt try_lock_exclusive(int fd, int* error);

// Replaces the file's content with `text` (truncate, then write at offset 0).
bool replace_content(int fd, const std::string& text, int* error);

}  // namespace velk::platform
