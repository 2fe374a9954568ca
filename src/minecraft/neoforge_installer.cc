#include "minecraft/neoforge_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii.h"
#include "base/utf8.h"
#include "downloader/fs_ops.h"
#include "java/libarchive_reader.h"
#include "minecraft/captured_process.h"
#include "minecraft/game_paths.h"
#include "minecraft/metadata_fetch.h"
#include "minecraft/metadata_reader.h"
#include "minecraft/verified_download.h"

namespace velk {
namespace {

// A profile larger than this is no loader profile; it is not read into memory.
constexpr size_t kMaxVersionJsonBytes = size_t{16} << 20;

// Written beside the path and renamed over it, so that a full disk leaves no empty or cut
// file there that a later run would take for a whole one. A link standing at the path is
// replaced, never written through.
Status write_new_file(const std::string& path, std::string_view bytes) {
  std::string temp = path + ".velk-XXXXXX";
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return unexpected(filesystem_error_from_errno(errno));
  Status written = fs::write_all(fd.get(), bytes.data(), bytes.size());
  if (written && ::fchmod(fd.get(), 0644) != 0) written = unexpected(filesystem_error_from_errno(errno));
  if (written && ::close(fd.release()) != 0) written = unexpected(filesystem_error_from_errno(errno));
  if (written) written = fs::rename(temp, path);
  if (!written) ::unlink(temp.c_str());
  return written;
}

LauncherError installer_error(const char* what, const std::string& text) {
  return LauncherError::minecraft(std::string(what) + text);
}

// Minecraft naming the entry's read failure.
Result<std::string> read_entry_text(archive* reader) {
  std::string text;
  char buffer[64 * 1024];
  while (true) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0)
      return unexpected(installer_error("Не удалось прочитать version.json: ", archive_text(reader)));
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxVersionJsonBytes)
      return unexpected(installer_error("Не удалось прочитать version.json: ", "entry too large"));
  }
  if (!is_valid_utf8(text))
    return unexpected(
        installer_error("Не удалось прочитать version.json: ", "stream did not contain valid UTF-8"));
  return text;
}

// The SHA-256 that the maven publishes beside the installer, "<installer URL>.sha256".
Result<std::string> fetch_published_sha256(const http::Client& client, const InstallContext& context,
                                           const std::string& installer_url) {
  std::string published;
  VELK_TRY(fetch_with_retry(
      client, context, installer_url + ".sha256", kMaxDigestFileBytes, [&](std::string_view body) -> Status {
        auto digest = read_published_sha256(body);
        if (!digest)
          return unexpected(LauncherError::minecraft("Некорректная контрольная сумма NeoForge installer"));
        published = std::move(*digest);
        return {};
      }));
  return published;
}

}  // namespace

std::optional<std::string> read_published_sha256(std::string_view text) {
  if (text.size() < 64) return std::nullopt;
  for (size_t i = 0; i < 64; ++i)
    if (!is_ascii_hex_digit(text[i])) return std::nullopt;
  if (text.size() > 64 && text.find_first_of(" \t\r\n", 64) != 64) return std::nullopt;
  return ascii_lowercase(text.substr(0, 64));
}

Result<std::string> read_installer_version_json(const std::string& jar, bool* not_a_zip) {
  if (not_a_zip) *not_a_zip = false;
  auto opened = open_archive(jar, ArchiveKind::Zip);
  if (!opened) {
    const LauncherError& error = opened.error();
    if (error.kind == ErrorKind::Filesystem)
      return unexpected(installer_error("Не удалось открыть NeoForge installer: ", error.detail));
    if (not_a_zip) *not_a_zip = true;
    return unexpected(installer_error("Не удалось открыть NeoForge installer ZIP: ", error.detail));
  }
  archive* reader = opened->reader.get();
  for (bool first = true;; first = false) {
    archive_entry* entry = nullptr;
    const int read = archive_read_next_header(reader, &entry);
    if (read == ARCHIVE_EOF)
      return unexpected(installer_error("version.json не найден в NeoForge installer: ",
                                        "specified file not found in archive"));
    if (read < ARCHIVE_WARN && first) {
      if (not_a_zip) *not_a_zip = true;
      return unexpected(installer_error("Не удалось открыть NeoForge installer ZIP: ", archive_text(reader)));
    }
    if (read < ARCHIVE_WARN)
      return unexpected(
          installer_error("version.json не найден в NeoForge installer: ", archive_text(reader)));
    const char* name = archive_entry_pathname(entry);
    if (name && std::string_view(name) == "version.json") return read_entry_text(reader);
  }
}

Status run_neoforge_installer_once(const NeoForgeInstall& install, const std::string& jar,
                                   const InstallContext& context) {
  const std::string& v = install.loader_version;
  VELK_TRY_ASSIGN(marker, join_metadata_path(install.root, ".neoforge-" + v + ".installed"));
  // A link is neither the marker nor a profile list of ours: the installer would write
  // through it, as it would into a file with other names.
  if (fs::is_plain_file(marker)) return {};
  const std::string profiles = fs::join(install.root, "launcher_profiles.json");
  if (!fs::is_sole_plain_file(profiles)) VELK_TRY(write_new_file(profiles, R"({"profiles":{}})"));

  emit_install_progress(context, "minecraft-resolving", "Установка NeoForge " + v);
  auto run = run_captured_process(install.java, {"-jar", jar, "--installClient", install.root}, install.root);
  if (!run) return unexpected(installer_error("Не удалось запустить NeoForge installer: ", run.error()));
  if (run->signalled || run->code != 0)
    return unexpected(
        LauncherError::minecraft(fmt::format("NeoForge installer завершился с ошибкой ({}): {}",
                                             exit_status_text(*run), last_lines(run->error_output, 15))));
  return write_new_file(marker, v);
}

Result<NeoForgeProfile> install_neoforge(const http::Client& client, const InstallContext& context,
                                         const GameServices& services, const NeoForgeInstall& install) {
  const std::string& v = install.loader_version;
  emit_install_progress(context, "minecraft-resolving", "NeoForge " + v);
  VELK_TRY_ASSIGN(jar, join_metadata_path(install.root, "neoforge-" + v + "-installer.jar"));
  const std::string url = neoforge_installer_url(services, v);
  // The digest is known before the download, so a wrong jar fails its attempt and the next
  // candidate is tried, and a kept jar is checked again.
  VELK_TRY_ASSIGN(sha256, fetch_published_sha256(client, context, url));
  Download installer;
  installer.url = url;
  VELK_TRY(download_verified_file(client, installer, jar, context, "NeoForge installer", sha256));

  bool not_a_zip = false;
  auto text = read_installer_version_json(jar, &not_a_zip);
  if (!text) {
    if (not_a_zip) ::unlink(jar.c_str());
    return unexpected(std::move(text).error());
  }
  auto profile = read_neoforge_profile(*text);
  if (!profile)
    return unexpected(installer_error("Не удалось распарсить NeoForge version.json: ", profile.error()));
  // The profile is read before the installer runs, so a broken installer never runs.
  VELK_TRY(run_neoforge_installer_once(install, jar, context));
  return std::move(profile).value();
}

}  // namespace velk
