/*
 * Runs the prepare_profile and request_full_repair commands. prepare_profile checks the signed
 * manifest and the platform, then picks the profile folder: the requested one unless it is blank,
 * otherwise profiles/<id> under the data folder. It then reads the repair marker, synchronises the
 * files while holding the profile lock and finally provisions Java. The marker file is the state
 * shared by the two commands: request_full_repair writes it, and a successful synchronisation
 * deletes it. Filesystem work runs on the sync pool.
 */
#include "downloader/prepare_profile.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/clock.h"
#include "base/utf8.h"
#include "downloader/fs_ops.h"
#include "downloader/link_check.h"
#include "downloader/locks.h"
#include "json/arguments.h"
#include "logging/log.h"
#include "manifest_trust/platform.h"
#include "manifest_trust/safe_path.h"
#include "manifest_trust/validation.h"
#include "platform/file_lock.h"

namespace velk {
namespace {

// VL-PREP lines go to the library target and VL-SYNC lines to the downloader target.
void log_lib(log::Level level, const std::string& line) {
  log::write(level, log::kTargetLib, line);
}
void log_sync(log::Level level, const std::string& line) {
  log::write(level, log::kTargetDownloader, line);
}

// Unicode White_Space, as a text trimmer sees it.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t decode_at(std::string_view text, size_t i, size_t* length) {
  size_t subpart;
  // A zero length marks an invalid sequence: U+FFFD is returned and `subpart` bytes are stepped
  // over instead.
  const size_t n = utf8_sequence_length(text.substr(i), &subpart);
  if (n == 0) {
    *length = subpart;
    return 0xFFFD;
  }
  *length = n;
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      // Example: "é" is C3 A9, giving (0x03 << 6) | 0x29 = 0xE9.
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      // Example: U+3000 is E3 80 80, giving (0x3 << 12) | 0 | 0 = 0x3000.
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Whether the marker exists (links followed); "not found" is false.
Result<bool> marker_exists(const std::string& path) {
  // stat follows links, so a link to an existing file counts as a marker. ENOTDIR (a path
  // component is a file) counts as missing; any other errno stops the preparation.
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return unexpected(filesystem_error_from_errno(errno));
}

Status write_marker(const std::string& path) {
  int open_errno = 0;
  const platform::UniqueFd file =
      platform::open_own_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0644, &open_errno);
  if (!file.valid()) return unexpected(filesystem_error_from_errno(open_errno));
  const bool written = ::write(file.get(), "1", 1) == 1;
  // errno is copied straight after write, before anything else can change it. O_TRUNC lets a
  // second request in a row simply rewrite the "1".
  const int write_errno = errno;
  if (!written) return unexpected(filesystem_error_from_errno(write_errno));
  return {};
}

// Steps 9 to 11: the folders, the link check and the profile lock.
Result<HeldLock> lock_profile_dir(const std::string& profile_dir, const std::string& object_dir,
                                  BlockingPool& pool) {
  // Both folders exist before the link check and the lock file is made; a profile folder that is
  // itself a link is refused here with unsafe_path(".") before anything is written.
  VELK_TRY(pool.run([&] { return fs::create_directories(profile_dir); }));
  VELK_TRY(pool.run([&] { return fs::create_directories(object_dir); }));
  VELK_TRY(check_no_link_components(profile_dir, "."));

  const auto lock_started = Clock::now();
  log_sync(log::Level::Info, "[VL-SYNC-110] phase=profile_lock outcome=waiting");
  auto lock = pool.run([&] { return lock_profile(fs::join(profile_dir, ".velk-update.lock")); });
  if (!lock) {
    // Only a task the pool lost is rewrapped as a filesystem error with the pool's detail; other
    // errors, such as a lock held by another process, pass through unchanged.
    if (lock.error() == BlockingPool::task_lost())
      return unexpected(
          LauncherError::filesystem("Не удалось запустить блокировку профиля: " + lock.error().detail));
    return unexpected(lock.error());
  }
  log_sync(log::Level::Info, fmt::format("[VL-SYNC-111] phase=profile_lock outcome=acquired elapsed_ms={}",
                                         elapsed_ms(lock_started)));
  return lock;
}

// Steps 9 to 12; the lock is released when the synchronisation ends, whatever its outcome.
Status synchronise(const std::string& profile_dir, const std::string& object_dir,
                   const ProfileManifest& manifest, const PrepareProfileArguments& arguments, bool repair,
                   PrepareEnvironment& environment, Clock::time_point sync_started) {
  // A locking failure returns here, before either completion line, so it is logged only by the
  // caller's VL-PREP-189. `lock` lives until the return, spanning all of sync_profile_files.
  VELK_TRY_ASSIGN(lock, lock_profile_dir(profile_dir, object_dir, environment.sync.pool));
  const Status synced = sync_profile_files(profile_dir, object_dir, manifest, arguments.disabledOptionalFiles,
                                           repair, arguments.bandwidthLimitKbps, environment.sync);
  if (synced)
    log_sync(log::Level::Info,
             fmt::format("[VL-SYNC-190] phase=complete outcome=ok elapsed_ms={}", elapsed_ms(sync_started)));
  else
    log_sync(log::Level::Error,
             fmt::format("[VL-SYNC-199] phase=complete outcome=failed elapsed_ms={} class={}",
                         elapsed_ms(sync_started), error_class_code(synced.error())));
  return synced;
}

}  // namespace

// Splits on "/" only; empty and "." components are skipped and the last remaining one decides.
// Looping while start <= size also visits a trailing component; an empty path yields none and
// gives false. Example: "/tmp/../x" leaves "x", true; "/tmp/.." leaves "..", false; "/" leaves
// nothing, false.
bool has_parent_folder(std::string_view path) {
  std::string_view last;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  return !last.empty() && last != "..";
}

bool is_blank(std::string_view text) {
  // Steps by code point; an empty text is blank, and any non-white-space character, including an
  // invalid sequence decoded as U+FFFD, ends the scan with false.
  for (size_t i = 0; i < text.size();) {
    size_t length;
    if (!is_white_space(decode_at(text, i, &length))) return false;
    i += length;
  }
  return true;
}

// Each argument is read in turn and the first failure is returned, so with envelope and
// bandwidthLimitKbps both missing only the envelope error appears.
Expected<PrepareProfileArguments, std::string> read_prepare_profile_arguments(
    const nlohmann::json& arguments) {
  constexpr std::string_view kCommand = "prepare_profile";
  const auto fail = [](std::string message) { return unexpected(std::move(message)); };
  PrepareProfileArguments read;
  VELK_TRY_ASSIGN(envelope, read_signed_manifest(kCommand, arguments));
  read.envelope = std::move(envelope);
  // An absent requestedDirectory leaves the field unset; the remaining keys are read even when
  // absent, so their absence is an error.
  if (arguments.contains("requestedDirectory")) {
    auto directory =
        read_command_argument(kCommand, arguments, "requestedDirectory",
                              [](const nlohmann::json& v) { return read_json_optional(v, read_json_text); });
    if (!directory) return fail(directory.error());
    read.requestedDirectory = std::move(*directory);
  }
  auto limit = read_command_argument(kCommand, arguments, "bandwidthLimitKbps", read_json_u64);
  if (!limit) return fail(limit.error());
  read.bandwidthLimitKbps = *limit;
  auto disabled =
      read_command_argument(kCommand, arguments, "disabledOptionalFiles", json_list_of(read_json_text));
  if (!disabled) return fail(disabled.error());
  read.disabledOptionalFiles = std::move(*disabled);
  return read;
}

nlohmann::ordered_json prepare_profile_answer(const PrepareProfileResult& result) {
  nlohmann::ordered_json answer;
  answer["profileDir"] = utf8_lossy(result.profileDir);
  answer["javaPath"] = utf8_lossy(result.javaPath);
  return answer;
}

Result<PrepareProfileResult> prepare_profile(const PrepareProfileArguments& arguments,
                                             PrepareEnvironment& environment) {
  const auto started = Clock::now();
  const ProfileManifest& manifest = arguments.envelope.manifest;
  // A blank request is treated as no request; a non-blank one is later used exactly as given,
  // surrounding blanks included.
  const std::optional<std::string> custom_dir =
      arguments.requestedDirectory && !is_blank(*arguments.requestedDirectory) ? arguments.requestedDirectory
                                                                               : std::nullopt;
  log_lib(log::Level::Info,
          fmt::format("[VL-PREP-100] phase=start profile={} version={} files={} disabled={} custom_dir={}",
                      manifest.profileId, manifest.profileVersion, manifest.files.size(),
                      arguments.disabledOptionalFiles.size(), custom_dir ? "true" : "false"));

  // The signature is checked first, so a tampered manifest makes no folder and triggers no
  // download.
  if (const Status valid = validate_signed_manifest(arguments.envelope); !valid) {
    log_lib(log::Level::Error, fmt::format("[VL-PREP-109] phase=manifest_verify outcome=failed class={}",
                                           error_class_code(valid.error())));
    return unexpected(valid.error());
  }
  log_lib(log::Level::Info, "[VL-PREP-110] phase=manifest_verify outcome=ok");

  if (!supports_current_platform(manifest.compatibility))
    return unexpected(LauncherError::minecraft("Профиль не поддерживает эту ОС или архитектуру"));

  auto data_folder = environment.data_folder();
  if (!data_folder) return unexpected(LauncherError::filesystem(data_folder.error()));
  const std::string& x = *data_folder;

  std::string profile_dir;
  if (custom_dir) {
    // Checked before any folder is made, so a root spelling such as "/" or "/tmp/.." touches
    // nothing on disk.
    if (!has_parent_folder(*custom_dir)) return unexpected(LauncherError::unsafe_path(*custom_dir));
    profile_dir = *custom_dir;
  } else {
    // safe_relative_path refuses ids such as "..", again before anything is created.
    VELK_TRY_ASSIGN(id, safe_relative_path(manifest.profileId));
    profile_dir = fs::join(fs::join(x, "profiles"), id);
  }
  const std::string object_dir = fs::join(x, "cache/objects");
  const std::string marker = fs::join(x, "full-repair-requested");

  // Read before the lock is taken; its presence turns on repair for the whole synchronisation.
  VELK_TRY_ASSIGN(repair, environment.sync.pool.run([&] { return marker_exists(marker); }));

  const auto sync_started = Clock::now();
  log_sync(log::Level::Info,
           fmt::format("[VL-SYNC-100] phase=initialize files={} disabled={} repair={}", manifest.files.size(),
                       arguments.disabledOptionalFiles.size(), repair ? "true" : "false"));
  const Status synced =
      synchronise(profile_dir, object_dir, manifest, arguments, repair, environment, sync_started);
  if (!synced) {
    log_lib(log::Level::Error,
            fmt::format("[VL-PREP-189] phase=profile_sync outcome=failed elapsed_ms={} class={}",
                        elapsed_ms(sync_started), error_class_code(synced.error())));
    return unexpected(synced.error());
  }
  log_lib(log::Level::Info,
          fmt::format("[VL-PREP-180] phase=profile_sync outcome=ok elapsed_ms={}", elapsed_ms(sync_started)));
  // Deleted only after a successful synchronisation, so a failed repair is retried next run; it is
  // gone before Java is provisioned, so a Java failure does not repeat the repair.
  if (repair) VELK_TRY(environment.sync.pool.run([&] { return fs::remove_file(marker); }));

  const auto java_started = Clock::now();
  log_lib(log::Level::Info, "[VL-PREP-190] phase=java_prepare outcome=start");
  // The profile lock is already released here, so a Java failure leaves the profile synchronised
  // and unlocked.
  auto java = environment.provision_java(manifest.java, fs::join(x, "runtimes"), fs::join(x, "cache/java"));
  if (!java) {
    log_lib(log::Level::Error,
            fmt::format("[VL-PREP-199] phase=java_prepare outcome=failed elapsed_ms={} class={}",
                        elapsed_ms(java_started), error_class_code(java.error())));
    return unexpected(java.error());
  }
  log_lib(log::Level::Info, fmt::format("[VL-PREP-200] phase=complete elapsed_ms={} java_elapsed_ms={}",
                                        elapsed_ms(started), elapsed_ms(java_started)));
  return PrepareProfileResult{profile_dir, *java};
}

Status request_full_repair(PrepareEnvironment& environment) {
  auto data_folder = environment.data_folder();
  if (!data_folder) return unexpected(LauncherError::filesystem(data_folder.error()));
  const std::string x = *data_folder;
  // The data folder is created first so the marker can be written before any profile was ever
  // prepared.
  VELK_TRY(environment.sync.pool.run([&] { return fs::create_directories(x); }));
  VELK_TRY(environment.sync.pool.run([&] { return write_marker(fs::join(x, "full-repair-requested")); }));
  log::info(log::kTargetLib, "[VL-REPAIR-100] phase=request outcome=stored");
  return {};
}

}  // namespace velk
