#include "minecraft/natives.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "downloader/fs_ops.h"
#include "java/archive_paths.h"
#include "java/libarchive_reader.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

// Removes the temporary file unless it was renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// Copies the current entry into a fresh file beside `target` and renames it over the
// target: truncating a library in place would crash a game that has it mapped.
Status write_native_file(archive* reader, const std::string& target) {
  std::string temp = target + ".velk-XXXXXX";
  platform::UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (!out.valid()) return unexpected(filesystem_error_from_errno(errno));
  TempFile guard(temp);
  if (::fchmod(out.get(), 0644) != 0) return unexpected(filesystem_error_from_errno(errno));
  char buffer[64 * 1024];
  while (true) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return unexpected(LauncherError::minecraft(archive_text(reader)));
    VELK_TRY(fs::write_all(out.get(), buffer, static_cast<size_t>(n)));
  }
  if (::close(out.release()) != 0) return unexpected(filesystem_error_from_errno(errno));
  VELK_TRY(fs::rename(temp, target));
  guard.keep();
  return {};
}

bool names_directory(std::string_view stored) {
  return !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
}

bool under_meta_inf(std::string_view name) {
  return name == "META-INF" || name.starts_with("META-INF/");
}

}  // namespace

std::optional<std::string> native_entry_name(std::string_view stored) {
  auto name = zip_enclosed_name(stored);
  if (!name || name->empty() || under_meta_inf(*name) || names_directory(stored)) return std::nullopt;
  return name;
}

Status unpack_natives(const std::string& jar, const std::string& destination) {
  auto opened = open_archive(jar, ArchiveKind::Zip);
  if (!opened) {
    if (opened.error().kind == ErrorKind::Filesystem) return unexpected(opened.error());
    return unexpected(LauncherError::minecraft(opened.error().detail));
  }
  archive* reader = opened->reader.get();
  while (true) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader, &entry);
    if (read == ARCHIVE_EOF) return {};
    if (read < ARCHIVE_WARN) return unexpected(LauncherError::minecraft(archive_text(reader)));
    const char* stored = archive_entry_pathname(entry);
    if (!stored) return unexpected(LauncherError::minecraft(archive_text(reader)));
    const auto name = native_entry_name(stored);
    if (!name) continue;
    const std::string target = fs::join(destination, *name);
    VELK_TRY(fs::create_directories(fs::parent_of(target)));
    VELK_TRY(write_native_file(reader, target));
  }
}

}  // namespace velk
