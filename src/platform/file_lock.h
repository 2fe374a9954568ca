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
// close-on-exec so a started game never inherits it. A link at the path, or a file
// with other names (hard links; EMLINK), is refused, never written through. Invalid fd
// and errno on failure.
UniqueFd open_lock_file(const std::string& path, int* error);

// Creates, or empties when present, a file the launcher itself writes (a log),
// for writing and close-on-exec. A link at the path, or a file with other names (hard
// links; EMLINK), is refused, never written through. Invalid fd and errno on failure.
UniqueFd create_own_file(const std::string& path, int* error);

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
