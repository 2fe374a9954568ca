#include "downloader/fs_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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

}  // namespace

bool is_regular_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Status create_directories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  return from_code(code);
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

Status hard_link(const std::string& target, const std::string& link) {
  if (::link(target.c_str(), link.c_str()) != 0) return from_errno();
  return {};
}

Status copy_file(const std::string& from, const std::string& to) {
  // Written beside the target and renamed over it, so an interrupted copy never
  // leaves a half-written file at the target.
  const std::string temp = to + kCopySuffix;
  std::error_code code;
  std::filesystem::copy_file(from, temp, std::filesystem::copy_options::overwrite_existing, code);
  if (code) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return unexpected(filesystem_error_from_io(code));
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
