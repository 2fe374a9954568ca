#include "bin/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "downloader/fs_ops.h"
#include "platform/file_lock.h"
#include "portable_update/staging.h"

namespace velk {
namespace {

std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  ::free(resolved);
  return out;
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_in_staging_folder(const std::string& staged, const CleanupOptions& options) {
  if (staged.empty() || staged.front() != '/' || !is_staged_executable_name(file_name_of(staged)))
    return false;
  auto data_folder = options.local_data_folder();
  if (!data_folder) return false;
  const std::string folder = real_path(fs::join(*data_folder, "updates"));
  return !folder.empty() && real_path(fs::parent_of(staged)) == folder;
}

// Gone when nothing is there or deleting it worked; only a regular file is deleted.
bool remove_if_file(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// As remove_if_file, but a link there is deleted too: the link itself, never what it names.
bool remove_file_or_link(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The staged executables directly in `folder` (regular files, never reached through a
// link), each locked until the caller is done with it, and the links under a staged name,
// which no swap runs from. False when one of the files is locked already: a swap holds a
// shared lock on the file it runs from, and an install on the file it waits to start.
bool lock_staged_executables(const std::string& folder, std::vector<std::string>& names,
                             std::vector<platform::UniqueFd>& locks) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return true;  // no staging folder: nothing staged
  bool free = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_staged_executable_name(entry->d_name)) continue;
    const std::string path = fs::join(folder, entry->d_name);
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid()) {
      if (errno == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) names.push_back(path);
      continue;
    }
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      free = false;
      break;
    }
    names.push_back(path);
    locks.push_back(std::move(file));
  }
  ::closedir(dir);
  return free;
}

}  // namespace

void remove_staged_copy(const std::string& staged, const CleanupOptions& options) {
  // The paths come from the command line, which anything can write: unchecked, a start in
  // clean-up mode would delete any file of the player's it is given.
  if (!is_in_staging_folder(staged, options)) return;
  for (int pass = 0; pass < options.passes; ++pass) {
    // A link is never what a swap runs from: waiting would not make it go.
    if (remove_file_or_link(staged)) return;
    std::this_thread::sleep_for(options.pause);
  }
}

void remove_backup(const std::string& backup, const CleanupOptions& options) {
  // Only the running launcher's own backup, for the same reason as the staged copy.
  auto running = options.running_executable();
  if (!running || backup != backup_path_for(*running)) return;
  (void)remove_if_file(backup);
}

void remove_swap_leftovers(const CleanupOptions& options) {
  auto running = options.running_executable();
  if (!running || running->empty() || running->front() != '/') return;
  const std::string name = file_name_of(*running);
  if (contains(name, kStagedMarker) || contains(name, kBackupSuffix) || contains(name, kNewSuffix)) return;
  std::vector<std::string> staged;
  std::vector<platform::UniqueFd> locks;
  if (auto data_folder = options.local_data_folder()) {
    if (!lock_staged_executables(fs::join(*data_folder, "updates"), staged, locks)) return;
  }
  (void)remove_if_file(new_executable_path_for(*running));
  (void)remove_if_file(backup_path_for(*running));
  // The link itself, never what it names.
  for (const std::string& path : staged) (void)remove_file_or_link(path);
}

}  // namespace velk
