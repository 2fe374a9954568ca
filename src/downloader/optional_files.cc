#include "downloader/optional_files.h"

#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "downloader/link_check.h"
#include "manifest_trust/platform.h"
#include "manifest_trust/safe_path.h"

namespace velk {

Status check_disabled_files(const ProfileManifest& manifest, const DisabledSet& disabled) {
  for (const std::string& entry : disabled) {
    bool allowed = false;
    for (const ManifestFile& file : manifest.files) {
      if (file.path == entry && file.policy == "optional" && applies_to_platform(file.platforms)) {
        allowed = true;
        break;
      }
    }
    if (!allowed) return unexpected(LauncherError::manifest("Файл нельзя отключить: " + entry));
  }
  return {};
}

namespace {

Status park(const std::string& active, const std::string& parked, BlockingPool& pool) {
  if (!fs::is_regular_file(active)) return {};
  return pool.run([&]() -> Status {
    VELK_TRY(fs::create_directories(fs::parent_of(parked)));
    if (fs::exists(parked)) VELK_TRY(fs::remove_all(parked));
    return fs::rename(active, parked);
  });
}

Status restore(const std::string& active, const std::string& parked, const std::string& sha256,
               BlockingPool& pool) {
  if (fs::exists(active)) return {};
  // A link is no parked copy of ours: restoring it would put a link in the profile. It
  // goes (never what it names), and the file is fetched.
  if (fs::is_link(parked)) return pool.run([&] { return fs::remove_file(parked); });
  if (!fs::is_regular_file(parked)) return {};
  VELK_TRY_ASSIGN(digest, pool.run([&] { return sha256_file(parked); }));
  return pool.run([&]() -> Status {
    if (!digest_matches(digest, sha256)) return fs::remove_file(parked);
    VELK_TRY(fs::create_directories(fs::parent_of(active)));
    return fs::rename(parked, active);
  });
}

}  // namespace

Status apply_optional_file_state(const std::string& profile_dir, const ProfileManifest& manifest,
                                 const DisabledSet& disabled, BlockingPool& pool) {
  const std::string parked_root = fs::join(profile_dir, ".disabled-mods");
  for (const ManifestFile& file : manifest.files) {
    if (file.policy != "optional" || !applies_to_platform(file.platforms)) continue;
    VELK_TRY_ASSIGN(path, safe_relative_path(file.path));
    // A link on the way to the active file is one the quarantine moves next (any other
    // was refused before this step); following it would move files outside the profile.
    if (!check_no_link_components(profile_dir, fs::parent_of(path))) continue;
    const std::string active = fs::join(profile_dir, path);
    const std::string parked = fs::join(parked_root, path);
    if (disabled.count(file.path))
      VELK_TRY(park(active, parked, pool));
    else
      VELK_TRY(restore(active, parked, file.sha256, pool));
  }
  return {};
}

std::vector<ManifestFile> active_manifest_files(const ProfileManifest& manifest,
                                                const DisabledSet& disabled) {
  std::vector<ManifestFile> active;
  for (const ManifestFile& file : manifest.files)
    if (applies_to_platform(file.platforms) && !disabled.count(file.path)) active.push_back(file);
  return active;
}

}  // namespace velk
