// Tar entries are checked here and then written by libarchive's disk writer, which keeps its
// own guards against "..", absolute paths and writing through links on.
#include <archive_entry.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "downloader/fs_ops.h"
#include "java/archive_paths.h"
#include "java/libarchive_reader.h"

namespace velk {
namespace {

// The disk writer's text names the step ("Write failed"); the system's reason, when there is
// one, is what tells the player that the disk is full. libarchive's own failures carry -1,
// EILSEQ (format) or EINVAL (misuse) instead of a system code.
LauncherError writer_error(archive* writer) {
  std::string text = archive_text(writer);
  const int code = archive_errno(writer);
  if (code > 0 && code != EILSEQ && code != EINVAL) text += ": " + filesystem_error_from_errno(code).detail;
  return LauncherError::java_archive(std::move(text));
}

// The disk writer reports a failed write(), a failed size or mode fix-up and the like as
// ARCHIVE_WARN and carries on: a file left short (and later padded with zeros to its
// declared size) would pass for a whole runtime. Nothing it warns about is harmless here.
Status written(archive* writer, int status) {
  if (status != ARCHIVE_OK) return unexpected(writer_error(writer));
  return {};
}

// The canonical destination: the writer's link guard checks every component of the full
// path, so a link above the destination (a symlinked home, say) must be resolved first.
Result<std::string> canonical_directory(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return unexpected(filesystem_error_from_errno(errno));
  return std::string(real.get());
}

Status copy_data(archive* reader, archive* writer) {
  while (true) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return {};
    if (read < ARCHIVE_WARN) return unexpected(LauncherError::java_archive(archive_text(reader)));
    VELK_TRY(written(writer, static_cast<int>(archive_write_data_block(writer, block, size, offset))));
  }
}

// Refuses links, absolute paths, ".." and every entry that is neither a regular file nor a
// directory (device nodes, fifos, sockets: a runtime needs none); answers the entry's path
// relative to the destination.
Result<std::string> checked_relative_path(archive* reader, archive_entry* entry) {
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
      archive_entry_filetype(entry) == AE_IFLNK)
    return unexpected(LauncherError::java_archive("Ссылки в runtime-архиве запрещены"));
  const char* path = archive_entry_pathname(entry);
  if (!path) return unexpected(LauncherError::java_archive(archive_text(reader)));
  if (is_absolute_archive_path(path) || has_parent_component(path))
    return unexpected(LauncherError::java_archive(path));
  const mode_t type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) return unexpected(LauncherError::java_archive(path));
  return tar_relative_path(path);
}

}  // namespace

Status extract_tar(archive* reader, const std::string& destination) {
  VELK_TRY_ASSIGN(root, canonical_directory(destination));
  ArchiveWriteHandle writer(archive_write_disk_new());
  if (!writer) return unexpected(LauncherError::java_archive("out of memory"));
  // No owners, no set-id or sticky bits (masked below and never asked for with
  // ARCHIVE_EXTRACT_PERM); the permission bits themselves are kept so bin/java stays runnable.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  while (true) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader, &entry);
    if (read == ARCHIVE_EOF) break;
    if (read < ARCHIVE_WARN) return unexpected(LauncherError::java_archive(archive_text(reader)));
    VELK_TRY_ASSIGN(relative, checked_relative_path(reader, entry));
    if (relative.empty()) continue;  // the destination itself
    archive_entry_set_pathname(entry, fs::join(root, relative).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    const bool is_file = archive_entry_filetype(entry) == AE_IFREG;
    VELK_TRY(written(writer.get(), archive_write_header(writer.get(), entry)));
    // A directory takes no data: whatever a tar stores for one is skipped with the entry.
    if (is_file) VELK_TRY(copy_data(reader, writer.get()));
    VELK_TRY(written(writer.get(), archive_write_finish_entry(writer.get())));
  }
  // Closing restores the folders' modes and times.
  return written(writer.get(), archive_write_close(writer.get()));
}

}  // namespace velk
