// ZIP entries are written by the launcher itself: names are checked and resolved here, and
// no link is ever created (a stored symlink becomes a file holding the link text).
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "downloader/fs_ops.h"
#include "java/archive_paths.h"
#include "java/libarchive_reader.h"
#include "java/zip_stored_names.h"

namespace velk {
namespace {

Status write_entry_file(archive* reader, archive_entry* entry, const std::string& target) {
  // Only the execute bits of the stored mode count.
  const mode_t mode = (archive_entry_mode(entry) & 0111) ? 0755 : 0644;
  // A link standing at the entry's path is removed, never written through.
  int error = 0;
  platform::UniqueFd out(platform::open_own_file(target, O_WRONLY | O_CREAT | O_TRUNC, mode, &error));
  if (!out.valid()) return unexpected(filesystem_error_from_errno(error));
  if (::fchmod(out.get(), mode) != 0) return unexpected(filesystem_error_from_errno(errno));
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    // libarchive hands the link text over as the entry's symlink, not as data.
    const char* link = archive_entry_symlink(entry);
    const std::string text = link ? link : "";
    VELK_TRY(fs::write_all(out.get(), text.data(), text.size()));
  } else {
    char buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) return unexpected(filesystem_error_from_text(archive_text(reader)));
      VELK_TRY(fs::write_all(out.get(), buffer, static_cast<size_t>(n)));
    }
  }
  if (::close(out.release()) != 0) return unexpected(filesystem_error_from_errno(errno));
  return {};
}

bool names_directory(const std::string& stored) {
  return !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
}

}  // namespace

Status extract_zip(archive* reader, int archive_fd, const std::string& destination) {
  for (size_t index = 0;; ++index) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader, &entry);
    if (read == ARCHIVE_EOF) return {};
    if (read < ARCHIVE_WARN) return unexpected(LauncherError::java_archive(archive_text(reader)));
    const char* stored_text = archive_entry_pathname(entry);
    if (!stored_text) return unexpected(LauncherError::java_archive(archive_text(reader)));
    const std::string stored = stored_text;  // "\" already read as "/" in some names
    const auto name = zip_enclosed_name(stored);
    if (!name) return unexpected(LauncherError::java_archive(zip_reported_name(archive_fd, index, stored)));
    const std::string target = fs::join(destination, *name);
    if (names_directory(stored)) {
      VELK_TRY(fs::create_directories(target));
      continue;
    }
    VELK_TRY(fs::create_directories(fs::parent_of(target)));
    VELK_TRY(write_entry_file(reader, entry, target));
  }
}

}  // namespace velk
