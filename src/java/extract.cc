#include "java/extract.h"

#include <fcntl.h>

#include <cerrno>

#include "java/libarchive_reader.h"

namespace velk {

std::string archive_text(archive* handle) {
  const char* text = archive_error_string(handle);
  return text ? text : "unknown archive error";
}

Result<OpenArchive> open_archive(const std::string& path, ArchiveKind kind) {
  OpenArchive opened;
  opened.file = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!opened.file.valid()) return unexpected(filesystem_error_from_errno(errno));
  opened.reader.reset(archive_read_new());
  if (!opened.reader) return unexpected(LauncherError::java_archive("out of memory"));
  archive* reader = opened.reader.get();
  if (kind == ArchiveKind::Zip) {
    archive_read_support_format_zip(reader);
  } else {
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
  }
  if (archive_read_open_fd(reader, opened.file.get(), 64 * 1024) != ARCHIVE_OK)
    return unexpected(LauncherError::java_archive(archive_text(reader)));
  // libarchive passes data that is not gzip through unfiltered; a tar.gz is read through
  // exactly one gzip decoder, so anything else is not one.
  if (kind == ArchiveKind::TarGz &&
      (archive_filter_count(reader) != 2 || archive_filter_code(reader, 0) != ARCHIVE_FILTER_GZIP))
    return unexpected(LauncherError::java_archive("not a gzip-compressed tar archive"));
  return opened;
}

Status extract_runtime_archive(const std::string& archive_path, const std::string& destination,
                               const std::string& kind) {
  const ArchiveKind which = kind == "zip" ? ArchiveKind::Zip : ArchiveKind::TarGz;
  VELK_TRY_ASSIGN(opened, open_archive(archive_path, which));
  if (which == ArchiveKind::Zip) return extract_zip(opened.reader.get(), opened.file.get(), destination);
  return extract_tar(opened.reader.get(), destination);
}

}  // namespace velk
