#include "downloader/quarantine.h"

#include <dirent.h>
#include <sys/stat.h>

#include "downloader/fs_ops.h"
#include "downloader/path_match.h"
#include "downloader/random_uuid.h"
#include "manifest_trust/safe_path.h"

namespace velk {
namespace {

struct Pass {
  const std::string& profile_dir;
  std::vector<std::string> known;
  const std::vector<std::string>& allowed;
  std::string folder;  // P/.quarantine/<uuid>, made on the first move
  BlockingPool& pool;
  std::vector<std::string> moved;

  bool stays(const std::string& relative) const {
    for (const std::string& path : known)
      if (paths_equal(relative, path)) return true;
    for (const std::string& path : allowed)
      if (path_lies_under(relative, path)) return true;
    return false;
  }

  // The temporary file of a copy to a known path that a killed run cut short.
  bool is_interrupted_copy(const std::string& relative) const {
    for (const std::string& path : known)
      if (paths_equal(relative, path + fs::kCopySuffix)) return true;
    return false;
  }

  Status move(const std::string& absolute, const std::string& relative) {
    const std::string destination = fs::join(folder, relative);
    VELK_TRY(pool.run([&]() -> Status {
      VELK_TRY(fs::create_directories(fs::parent_of(destination)));
      return fs::rename(absolute, destination);
    }));
    moved.push_back(relative);
    return {};
  }

  // Looks at one walked entry; folders are entered, links are never followed.
  Status visit(const std::string& absolute, const std::string& relative, bool is_root) {
    struct stat info;
    const int rc = is_root ? ::stat(absolute.c_str(), &info) : ::lstat(absolute.c_str(), &info);
    if (rc != 0) return {};  // vanished or unreadable: skipped
    if (S_ISDIR(info.st_mode)) return walk(absolute, relative);
    const bool is_link = S_ISLNK(info.st_mode);
    if (!is_link && !S_ISREG(info.st_mode)) return {};
    if (!is_link && stays(relative)) return {};
    // Half a copy is nobody's file: it is deleted, not kept for the player.
    if (!is_link && is_interrupted_copy(relative)) return pool.run([&] { return fs::remove_file(absolute); });
    return move(absolute, relative);
  }

  Status walk(const std::string& absolute, const std::string& relative) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(absolute.c_str()), &::closedir);
    if (!dir) return {};
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    dir.reset();
    for (const std::string& name : names)
      VELK_TRY(visit(absolute + "/" + name, relative + "/" + name, false));
    return {};
  }
};

}  // namespace

Result<std::vector<std::string>> quarantine_unknown_files(const std::string& profile_dir,
                                                          const ProfileManifest& manifest,
                                                          const DisabledSet& disabled, BlockingPool& pool) {
  if (!manifest.updatePolicy.quarantineUnknown) return std::vector<std::string>{};
  Pass pass{profile_dir,
            {},
            manifest.allowedExtraFiles,
            fs::join(fs::join(profile_dir, ".quarantine"), random_uuid_v4()),
            pool,
            {}};
  for (const ManifestFile& file : active_manifest_files(manifest, disabled)) pass.known.push_back(file.path);
  for (const std::string& entry : manifest.protectedDirectories) {
    VELK_TRY_ASSIGN(path, safe_relative_path(entry));
    const std::string root = fs::join(profile_dir, path);
    if (!fs::exists(root)) continue;
    VELK_TRY(pass.visit(root, path, true));
  }
  return std::move(pass.moved);
}

}  // namespace velk
