// libarchive handles owned by RAII, and the reader both archive kinds open the same way.
#pragma once

#include <archive.h>

#include <memory>
#include <string>

#include "manifest_trust/error.h"
#include "platform/file_lock.h"

namespace velk {

struct ArchiveReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct ArchiveWriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReadHandle = std::unique_ptr<archive, ArchiveReadFree>;
using ArchiveWriteHandle = std::unique_ptr<archive, ArchiveWriteFree>;

enum class ArchiveKind { Zip, TarGz };

// An archive file open for reading; the reader is freed before the file is closed.
struct OpenArchive {
  platform::UniqueFd file;
  ArchiveReadHandle reader;
};

// Opens the file (Filesystem with the system text) and the reader for `kind` on it
// (JavaArchive with the reader's text).
Result<OpenArchive> open_archive(const std::string& path, ArchiveKind kind);

// libarchive's text for the last failure of `handle`.
std::string archive_text(archive* handle);

// `archive_fd` is the archive file the reader reads, for the stored names of refused entries.
Status extract_zip(archive* reader, int archive_fd, const std::string& destination);
Status extract_tar(archive* reader, const std::string& destination);

}  // namespace velk
