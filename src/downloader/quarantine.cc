#include "downloader/quarantine.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "downloader/fs_ops.h"
#include "downloader/link_check.h"
#include "downloader/path_match.h"
#include "downloader/random_uuid.h"
#include "manifest_trust/platform.h"
#include "manifest_trust/safe_path.h"

namespace velk {
namespace {

// Where one walked entry stands: its path as found (relative to P) and its
// normal form, with whether that lies at or under an allowed entry.
struct WalkedPath {
  std::string absolute;
  std::string relative;
  std::string normal;
  bool under_allowed = false;
};

struct Pass {
  const std::string& profile_dir;
  const QuarantineIndex& index;
  std::string root;    // P/.quarantine
  std::string folder;  // P/.quarantine/<uuid>, made on the first move
  BlockingPool& pool;
  std::vector<std::string> moved;

  // Appends the components of `name` (a "\" in it separates too) to the normal
  // form, noting each leading part that is an allowed entry.
  void extend_normal(WalkedPath& path, std::string_view name) const {
    for (std::string_view part : path_components(name)) {
      if (!path.normal.empty()) path.normal += '/';
      path.normal.append(part);
      if (!path.under_allowed && !index.allowed.empty() && index.allowed.count(path.normal))
        path.under_allowed = true;
    }
  }

  bool stays(const WalkedPath& path) const { return path.under_allowed || index.known.count(path.normal); }

  // The temporary file of a copy to a known path that a killed run cut short.
  bool is_interrupted_copy(const WalkedPath& path) const { return index.copies.count(path.normal); }

  Status move(const WalkedPath& path) {
    const std::string destination = fs::join(folder, path.relative);
    VELK_TRY(pool.run([&]() -> Status {
      if (moved.empty()) VELK_TRY(fs::make_own_folder(root));
      VELK_TRY(fs::create_directories(fs::parent_of(destination)));
      return fs::rename(path.absolute, destination);
    }));
    moved.push_back(path.relative);
    return {};
  }

  // Looks at one walked entry; folders are entered, links are never followed.
  Status visit(const WalkedPath& path, bool is_root) {
    struct stat info;
    const int rc = is_root ? ::stat(path.absolute.c_str(), &info) : ::lstat(path.absolute.c_str(), &info);
    if (rc != 0) return {};  // vanished or unreadable: skipped
    if (S_ISDIR(info.st_mode)) return walk(path);
    const bool is_link = S_ISLNK(info.st_mode);
    if (!is_link && !S_ISREG(info.st_mode)) return {};
    if (!is_link && stays(path)) return {};
    // Half a copy is nobody's file: it is deleted, not kept for the player.
    if (!is_link && is_interrupted_copy(path))
      return pool.run([&] { return fs::remove_file(path.absolute); });
    return move(path);
  }

  Status walk(const WalkedPath& folder_path) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_path.absolute.c_str()), &::closedir);
    if (!dir) return {};
    std::vector<std::pair<std::string, unsigned char>> entries;  // name, type as listed
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") entries.emplace_back(name, entry->d_type);
    }
    dir.reset();
    WalkedPath path;
    for (const auto& [name, type] : entries) {
      path.normal.assign(folder_path.normal);
      path.under_allowed = folder_path.under_allowed;
      extend_normal(path, name);
      // A file listed as regular that may stay needs no look of its own: this
      // keeps a pass to the cost of listing the folders.
      if (type == DT_REG && stays(path)) continue;
      path.absolute = folder_path.absolute + "/" + name;
      path.relative = folder_path.relative + "/" + name;
      VELK_TRY(visit(path, false));
    }
    return {};
  }
};

}  // namespace

QuarantineIndex index_quarantine(const ProfileManifest& manifest, const DisabledSet& disabled) {
  QuarantineIndex index;
  index.enabled = manifest.updatePolicy.quarantineUnknown;
  if (!index.enabled) return index;
  index.protected_entries = manifest.protectedDirectories;
  index.known.reserve(manifest.files.size());
  index.copies.reserve(manifest.files.size());
  for (const ManifestFile& file : manifest.files) {
    // The active files, as active_manifest_files picks them, without copying each.
    if (!applies_to_platform(file.platforms) || disabled.count(file.path)) continue;
    index.known.insert(normal_path(file.path));
    index.copies.insert(normal_path(file.path + fs::kCopySuffix));
  }
  for (const std::string& entry : manifest.allowedExtraFiles) {
    std::string normal = normal_path(entry);
    if (normal.empty()) index.allows_everything = true;
    index.allowed.insert(std::move(normal));
  }
  return index;
}

Result<std::vector<std::string>> quarantine_unknown_files(const std::string& profile_dir,
                                                          const ProfileManifest& manifest,
                                                          const DisabledSet& disabled, BlockingPool& pool) {
  return quarantine_unknown_files(profile_dir, index_quarantine(manifest, disabled), pool);
}

Result<std::vector<std::string>> quarantine_unknown_files(const std::string& profile_dir,
                                                          const QuarantineIndex& index, BlockingPool& pool) {
  if (!index.enabled) return std::vector<std::string>{};
  const std::string root = fs::join(profile_dir, ".quarantine");
  Pass pass{profile_dir, index, root, fs::join(root, random_uuid_v4()), pool, {}};
  for (const std::string& entry : index.protected_entries) {
    VELK_TRY_ASSIGN(path, safe_relative_path(entry));
    WalkedPath root{fs::join(profile_dir, path), path, {}, index.allows_everything};
    // A protected folder reached through a link would lead the pass out of the profile.
    VELK_TRY(check_no_link_components(profile_dir, entry));
    if (!fs::exists(root.absolute)) continue;
    pass.extend_normal(root, path);
    VELK_TRY(pass.visit(root, true));
  }
  return std::move(pass.moved);
}

}  // namespace velk
