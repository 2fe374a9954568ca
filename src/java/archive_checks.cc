#include "java/archive_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"

namespace velk {

Result<bool> keep_cached_archive(const std::string& archive, const std::string& sha256) {
  if (fs::is_regular_file(archive)) {
    VELK_TRY_ASSIGN(digest, sha256_file(archive));
    if (digest_matches(digest, sha256)) return true;
  }
  if (fs::exists(archive)) VELK_TRY(fs::remove_file(archive));
  return false;
}

Status verify_runtime_archive(const std::string& archive, const JavaDownload& download) {
  struct stat info;
  if (::stat(archive.c_str(), &info) != 0) return unexpected(filesystem_error_from_errno(errno));
  if (static_cast<uint64_t>(info.st_size) != download.size)
    return unexpected(LauncherError::java_archive("Размер архива не совпал"));
  VELK_TRY_ASSIGN(digest, sha256_file(archive));
  if (!digest_matches(digest, download.sha256)) {
    ::unlink(archive.c_str());
    return unexpected(LauncherError::hash_mismatch(download.id));
  }
  return {};
}

}  // namespace velk
