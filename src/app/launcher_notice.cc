#include "app/launcher_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "downloader/fs_ops.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

// A notice is a line or two of the page's text; more than this is not one.
constexpr size_t kMaxNoticeBytes = 16 * 1024;

LauncherError last_os_error() {
  return filesystem_error_from_errno(errno);
}

}  // namespace

Status write_launcher_notice(const std::string& data_folder, const std::string& text) {
  const std::string path = fs::join(data_folder, kLauncherNoticeFile);
  const std::string partial = path + ".partial";
  (void)::unlink(partial.c_str());
  platform::UniqueFd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return unexpected(last_os_error());
  // Cut where a character ends: the notice is UTF-8 text for the page.
  size_t length = std::min(text.size(), kMaxNoticeBytes);
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  Status written = fs::write_all(out.get(), text.data(), length);
  if (written && ::fsync(out.get()) != 0) written = unexpected(last_os_error());
  if (written && ::close(out.release()) != 0) written = unexpected(last_os_error());
  if (written) written = fs::rename(partial, path);
  if (!written) (void)::unlink(partial.c_str());
  return written;
}

Result<std::optional<std::string>> take_launcher_notice(const std::string& data_folder) {
  const std::string path = fs::join(data_folder, kLauncherNoticeFile);
  platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid() && errno == ENOENT) return std::optional<std::string>();
  if (!in.valid()) return unexpected(last_os_error());
  std::string text(kMaxNoticeBytes, '\0');
  size_t have = 0;
  while (have < text.size()) {
    const ssize_t n = ::read(in.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(last_os_error());
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  text.resize(have);
  // Shown once: a notice that stays would be shown again at every start.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return unexpected(last_os_error());
  return std::optional<std::string>(std::move(text));
}

}  // namespace velk
