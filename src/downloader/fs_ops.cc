#include "downloader/fs_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/file_lock.h"

namespace velk::fs {
namespace {

Status from_code(const std::error_code& code) {
  if (code) return unexpected(filesystem_error_from_io(code));
  return {};
}

Status from_errno() {
  return unexpected(filesystem_error_from_errno(errno));
}

// Gives the owner every right on each folder under `path`, the folder itself included; links
// are not followed, and what cannot be opened up is left for the removal to report.
void open_up_folders(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if ((info.st_mode & S_IRWXU) != S_IRWXU) ::chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
  std::error_code code;
  for (std::filesystem::directory_iterator it(path, code), end; !code && it != end; it.increment(code))
    open_up_folders(it->path().string());
}

}  // namespace

bool is_regular_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool is_link(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_plain_file(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_sole_plain_file(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
}

Status create_directories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  return from_code(code);
}

Status create_directories_naming_obstacle(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  if (!code) return {};
  const bool system_code =
      code.category() == std::system_category() || code.category() == std::generic_category();
  // The first of the path's leading parts, from the root down, that is there but no folder.
  std::filesystem::path prefix;
  for (const auto& part : std::filesystem::path(path)) {
    prefix /= part;
    struct stat info;
    if (::stat(prefix.c_str(), &info) != 0) break;
    if (!S_ISDIR(info.st_mode) && system_code)
      return unexpected(filesystem_error_at(prefix.string(), code.value()));
  }
  return from_code(code);
}

Status make_own_folder(const std::string& path) {
  int error = 0;
  if (!platform::make_own_folder(path, &error)) return unexpected(filesystem_error_from_errno(error));
  return {};
}

Status rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return from_errno();
  return {};
}

Status remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return from_errno();
  return {};
}

Status remove_all(const std::string& path) {
  std::error_code code;
  std::filesystem::remove_all(path, code);
  return from_code(code);
}

Status remove_unpacked_tree(const std::string& path) {
  if (Status removed = remove_all(path); removed) return removed;
  open_up_folders(path);
  return remove_all(path);
}

Status hard_link(const std::string& target, const std::string& link) {
  if (::link(target.c_str(), link.c_str()) != 0) return from_errno();
  return {};
}

namespace {

// Copies by plain reads and writes: std::filesystem::copy_file reports a write cut
// short by a full disk as EIO, where the player must read that the disk is full.
Status copy_content(int from, int to) {
  std::vector<char> buffer(1024 * 1024);
  while (true) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno();
    }
    if (n == 0) return {};
    VELK_TRY(write_all(to, buffer.data(), static_cast<size_t>(n)));
  }
}

Status copy_to_new_file(const std::string& from, const std::string& to) {
  const platform::UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) return from_errno();
  struct stat info;
  if (::fstat(source.get(), &info) != 0) return from_errno();
  // A link left at the temporary name is taken away, never written through.
  int error = 0;
  platform::UniqueFd out(
      platform::open_own_file(to, O_WRONLY | O_CREAT | O_TRUNC, info.st_mode & 0777, &error));
  if (!out.valid()) return unexpected(filesystem_error_from_errno(error));
  VELK_TRY(copy_content(source.get(), out.get()));
  if (::close(out.release()) != 0) return from_errno();
  return {};
}

}  // namespace

Status copy_file(const std::string& from, const std::string& to) {
  // Written beside the target and renamed over it, so an interrupted copy never
  // leaves a half-written file at the target.
  const std::string temp = to + kCopySuffix;
  if (Status copied = copy_to_new_file(from, temp); !copied) {
    ::unlink(temp.c_str());
    return copied;
  }
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    const Status failed = from_errno();
    ::unlink(temp.c_str());
    return failed;
  }
  return {};
}

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::string parent_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

std::string join(const std::string& base, const std::string& relative) {
  if (base.empty()) return relative;
  if (base.back() == '/') return base + relative;
  return base + "/" + relative;
}

}  // namespace velk::fs
