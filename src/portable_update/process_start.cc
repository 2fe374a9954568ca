#include "portable_update/process_start.h"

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

Result<std::string> current_executable_path() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return unexpected(filesystem_error_from_errno(errno));
  if (static_cast<size_t>(length) == sizeof buffer)
    return unexpected(filesystem_error_from_errno(ENAMETOOLONG));
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace velk
