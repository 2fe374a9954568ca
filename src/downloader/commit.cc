#include "downloader/commit.h"

#include <optional>

#include "downloader/fs_ops.h"
#include "downloader/progress.h"
#include "downloader/random_uuid.h"
#include "manifest_trust/safe_path.h"

namespace velk {
namespace {

struct RollbackEntry {
  std::string target;
  std::optional<std::string> backup;
};

// Takes placed files out again and puts the old ones back; failures are ignored.
void roll_back(const std::vector<RollbackEntry>& committed, const std::optional<std::string>& failed_backup,
               const std::string& failed_target) {
  for (auto it = committed.rbegin(); it != committed.rend(); ++it) {
    (void)fs::remove_all(it->target);
    if (it->backup) (void)fs::rename(*it->backup, it->target);
  }
  if (failed_backup) (void)fs::rename(*failed_backup, failed_target);
}

Status place(const std::string& object, const std::string& target, bool copy_only) {
  if (!copy_only && fs::hard_link(object, target)) return {};
  return fs::copy_file(object, target);
}

}  // namespace

bool keeps_player_edits(const ManifestFile& file) {
  return file.policy == "preserve" || file.userEditable.value_or(false);
}

Status commit_planned_files(const std::string& profile_dir, const std::vector<FinishedFile>& files,
                            EventSink* events, PlanTotals totals, BlockingPool& pool) {
  const std::string rollback_root = fs::join(profile_dir, ".rollback");
  const std::string rollback = fs::join(rollback_root, random_uuid_v4());
  VELK_TRY(pool.run([&]() -> Status {
    VELK_TRY(fs::make_own_folder(rollback_root));
    return fs::create_directories(rollback);
  }));

  std::vector<RollbackEntry> committed;
  for (const FinishedFile& finished : files) {
    VELK_TRY_ASSIGN(path, safe_relative_path(finished.file.path));
    const std::string target = fs::join(profile_dir, path);
    VELK_TRY(pool.run([&] { return fs::create_directories_naming_obstacle(fs::parent_of(target)); }));
    std::optional<std::string> backup;
    if (fs::exists(target)) {
      backup = fs::join(rollback, path);
      VELK_TRY(pool.run([&]() -> Status {
        VELK_TRY(fs::create_directories(fs::parent_of(*backup)));
        return fs::rename(target, *backup);
      }));
    }
    const Status placed =
        pool.run([&] { return place(finished.object_path, target, keeps_player_edits(finished.file)); });
    if (!placed) {
      (void)pool.run([&]() -> Status {
        roll_back(committed, backup, target);
        return {};
      });
      return placed;
    }
    committed.push_back({target, std::move(backup)});
  }
  (void)pool.run([&] { return fs::remove_all(rollback); });
  emit_sync_progress(events, "ready", std::nullopt, totals.bytes, totals.bytes, totals.files, totals.files);
  return {};
}

}  // namespace velk
