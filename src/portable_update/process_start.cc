#include "portable_update/process_start.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/detached_process.h"

namespace velk {

Status start_detached_process(const std::string& program, const std::vector<std::string>& arguments) {
  // Its own session, so the parent's exit (and its terminal) never takes it down.
  const int rc = platform::start_detached(program, arguments, {.new_session = true});
  if (rc != 0) return unexpected(LauncherError::launcher_update(filesystem_error_from_errno(rc).detail));
  return {};
}

Status start_detached_executable(int program, const std::string& name,
                                 const std::vector<std::string>& arguments) {
  const int rc = platform::start_detached_file(program, name, arguments, {.new_session = true});
  if (rc != 0) return unexpected(LauncherError::launcher_update(filesystem_error_from_errno(rc).detail));
  return {};
}

Result<platform::UniqueFd> open_current_executable() {
  platform::UniqueFd file(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return unexpected(filesystem_error_from_errno(errno));
  return file;
}

Result<std::string> current_executable_path() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return unexpected(filesystem_error_from_errno(errno));
  if (static_cast<size_t>(length) == sizeof buffer)
    return unexpected(filesystem_error_from_errno(ENAMETOOLONG));
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace velk
