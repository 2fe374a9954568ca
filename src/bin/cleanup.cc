#include "bin/cleanup.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "downloader/fs_ops.h"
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

// Gone when nothing is there or deleting it worked; a folder is never deleted.
bool remove_if_file(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

void remove_staged_copy(const std::string& staged, const CleanupOptions& options) {
  if (!is_in_staging_folder(staged, options)) return;
  for (int pass = 0; pass < options.passes; ++pass) {
    if (remove_if_file(staged)) return;
    std::this_thread::sleep_for(options.pause);
  }
}

void remove_backup(const std::string& backup, const CleanupOptions& options) {
  auto running = options.running_executable();
  if (!running || backup != backup_path_for(*running)) return;
  (void)remove_if_file(backup);
}

}  // namespace velk
