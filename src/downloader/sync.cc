#include "downloader/sync.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>

#include "base/ascii.h"
#include "base/clock.h"
#include "downloader/commit.h"
#include "downloader/file_digest.h"
#include "downloader/fs_ops.h"
#include "downloader/link_check.h"
#include "downloader/object_cache.h"
#include "downloader/optional_files.h"
#include "downloader/path_match.h"
#include "downloader/progress.h"
#include "downloader/quarantine.h"
#include "logging/log.h"
#include "manifest_trust/platform.h"
#include "manifest_trust/safe_path.h"

namespace velk {
namespace {

void log_sync(const std::string& line) {
  log::info(log::kTargetDownloader, line);
}

// The folders on the way to a manifest path; a link there would let a move reach outside.
Status check_folders(const std::string& profile_dir, const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (!check_no_link_components(profile_dir, std::string_view(path).substr(0, slash)))
    return unexpected(LauncherError::unsafe_path(path));
  return {};
}

// The outermost protected folder whose quarantine walk passes `path`, and so moves any
// link standing below it on the way; none when the quarantine does not walk past it.
std::optional<std::string> protected_folder_above(const ProfileManifest& manifest, const std::string& path) {
  if (!manifest.updatePolicy.quarantineUnknown) return std::nullopt;
  std::optional<std::string> outermost;
  for (const std::string& entry : manifest.protectedDirectories)
    if (path_lies_under(path, entry) && !paths_equal(path, entry) &&
        (!outermost || path_lies_under(*outermost, entry)))
      outermost = entry;
  return outermost;
}

// The link check of `path` up to the protected folder above it, if any, which the
// quarantine walks: a link further down is moved by it, not followed.
Status check_links_before_quarantine(const std::string& profile_dir, const ProfileManifest& manifest,
                                     const std::string& path, bool file_itself) {
  const std::optional<std::string> folder = protected_folder_above(manifest, path);
  if (!folder)
    return file_itself ? check_no_link_components(profile_dir, path) : check_folders(profile_dir, path);
  if (!check_no_link_components(profile_dir, *folder)) return unexpected(LauncherError::unsafe_path(path));
  return {};
}

// Refuses, before anything is moved, the links the later steps would reach through: on the
// way to the active and optional files and to the parked copies, and the protected folders
// themselves (the quarantine would walk a linked one). Below a protected folder the
// quarantine moves every link it meets, so a link there is left for it.
Status check_manifest_links(const std::string& profile_dir, const ProfileManifest& manifest,
                            const std::vector<ManifestFile>& active) {
  for (const ManifestFile& file : active) {
    VELK_TRY_ASSIGN(path, safe_relative_path(file.path));
    VELK_TRY(check_links_before_quarantine(profile_dir, manifest, path, true));
  }
  for (const ManifestFile& file : manifest.files) {
    if (file.policy != "optional" || !applies_to_platform(file.platforms)) continue;
    VELK_TRY_ASSIGN(path, safe_relative_path(file.path));
    VELK_TRY(check_links_before_quarantine(profile_dir, manifest, path, false));
    VELK_TRY(check_folders(profile_dir, ".disabled-mods/" + path));
  }
  if (!manifest.updatePolicy.quarantineUnknown) return {};
  for (const std::string& entry : manifest.protectedDirectories) {
    VELK_TRY_ASSIGN(path, safe_relative_path(entry));
    VELK_TRY(check_no_link_components(profile_dir, path));
  }
  return {};
}

Result<std::vector<ManifestFile>> scan_local_files(const std::string& profile_dir,
                                                   const std::vector<ManifestFile>& active, bool repair,
                                                   BlockingPool& pool) {
  const auto started = Clock::now();
  log_sync(fmt::format("[VL-SYNC-140] phase=local_scan outcome=start files={}", active.size()));
  std::vector<ManifestFile> plan;
  for (size_t i = 0; i < active.size(); ++i) {
    const ManifestFile& file = active[i];
    log_sync(fmt::format("[VL-SYNC-141] phase=local_scan index={} total={} file_ref={} size={}", i + 1,
                         active.size(), file_ref(file.sha256), file.size));
    VELK_TRY_ASSIGN(path, safe_relative_path(file.path));
    VELK_TRY(check_no_link_components(profile_dir, path));
    const std::string target = fs::join(profile_dir, path);
    const bool exists = fs::is_regular_file(target);
    bool planned;
    if (keeps_player_edits(file)) {
      planned = !exists;  // the player's copy is never compared, not even in a repair
    } else if (repair || !exists) {
      planned = true;
    } else {
      VELK_TRY_ASSIGN(digest, pool.run([&] { return sha256_file(target); }));
      planned = !digest_matches(digest, file.sha256);
    }
    if (planned) plan.push_back(file);
  }
  log_sync(fmt::format("[VL-SYNC-149] phase=local_scan outcome=ok elapsed_ms={} changed={}",
                       elapsed_ms(started), plan.size()));
  return plan;
}

// One content to fetch and the planned files that share it.
struct ObjectJob {
  std::vector<const ManifestFile*> files;
};

// Runs the fetches with at most four at once, in plan order; every file runs
// to its end. Answers the files in finishing order, or the first failure to finish.
Result<std::vector<FinishedFile>> download_plan(const std::vector<ManifestFile>& plan,
                                                const std::string& object_dir, const FetchContext& context,
                                                BlockingPool& pool) {
  // Two planned files with one digest are fetched once.
  std::vector<ObjectJob> jobs;
  std::map<std::string, size_t> by_digest;
  for (const ManifestFile& file : plan) {
    const auto [it, added] = by_digest.emplace(ascii_lowercase(file.sha256), jobs.size());
    if (added) jobs.emplace_back();
    jobs[it->second].files.push_back(&file);
  }

  std::mutex mutex;
  size_t next = 0;
  std::vector<FinishedFile> finished;
  std::optional<LauncherError> first_failure;
  auto lane = [&]() -> Status {
    while (true) {
      size_t index;
      {
        std::lock_guard lock(mutex);
        if (next == jobs.size()) return {};
        index = next++;
      }
      const ObjectJob& job = jobs[index];
      const ManifestFile& lead = *job.files.front();
      auto object = fetch_object(lead, object_dir, context);
      std::lock_guard lock(mutex);
      if (!object) {
        if (!first_failure) first_failure = object.error();
        continue;
      }
      finished.push_back({lead, *object});
      for (size_t i = 1; i < job.files.size(); ++i) {
        const uint64_t done = ++context.counters.completed_files;
        emit_sync_progress(context.events, "downloading", job.files[i]->path,
                           context.counters.completed_bytes.load(), context.totals.bytes, done,
                           context.totals.files);
        finished.push_back({*job.files[i], *object});
      }
    }
  };

  constexpr size_t kMaxTransfers = 4;
  const size_t lanes = std::min(kMaxTransfers, jobs.size());
  std::vector<std::future<Status>> running;
  for (size_t i = 0; i < lanes; ++i) running.push_back(pool.spawn(lane));
  for (auto& lane_result : running) {
    Status status = BlockingPool::wait(lane_result);
    if (!status) {
      std::lock_guard lock(mutex);
      if (!first_failure) first_failure = status.error();
    }
  }
  if (first_failure) return unexpected(*first_failure);
  return finished;
}

}  // namespace

http::ClientOptions profile_download_options(http::ClientOptions base) {
  base.user_agent = http::launcher_user_agent();
  base.connect_timeout = std::chrono::seconds(15);
  base.request_timeout = std::chrono::seconds(900);
  return base;
}

Status sync_profile_files(const std::string& profile_dir, const std::string& object_dir,
                          const ProfileManifest& manifest,
                          const std::vector<std::string>& disabled_optional_files, bool repair,
                          uint64_t bandwidth_limit_kbps, SyncEnvironment& environment) {
  BlockingPool& pool = environment.pool;
  const DisabledSet disabled(disabled_optional_files.begin(), disabled_optional_files.end());
  VELK_TRY(check_disabled_files(manifest, disabled));
  const std::vector<ManifestFile> active = active_manifest_files(manifest, disabled);
  VELK_TRY(check_manifest_links(profile_dir, manifest, active));

  auto started = Clock::now();
  log_sync("[VL-SYNC-120] phase=optional_state outcome=start");
  VELK_TRY(apply_optional_file_state(profile_dir, manifest, disabled, pool));
  log_sync(fmt::format("[VL-SYNC-121] phase=optional_state outcome=ok elapsed_ms={}", elapsed_ms(started)));

  started = Clock::now();
  log_sync("[VL-SYNC-130] phase=quarantine outcome=start");
  VELK_TRY_ASSIGN(moved, quarantine_unknown_files(profile_dir, manifest, disabled, pool));
  log_sync(fmt::format("[VL-SYNC-131] phase=quarantine outcome=ok elapsed_ms={} moved={}",
                       elapsed_ms(started), moved.size()));

  VELK_TRY_ASSIGN(plan, scan_local_files(profile_dir, active, repair, pool));

  PlanTotals totals{plan.size(), 0};
  for (const ManifestFile& file : plan) totals.bytes += file.size;
  log_sync(fmt::format("[VL-DL-200] phase=plan files={} bytes={}", totals.files, totals.bytes));
  emit_sync_progress(environment.events, "downloading", std::nullopt, 0, totals.bytes, 0, totals.files);
  const http::Client client(profile_download_options(environment.http_options));

  SyncCounters counters;
  const FetchContext context{client, environment.events, counters, totals, bandwidth_limit_kbps};
  VELK_TRY_ASSIGN(finished, download_plan(plan, object_dir, context, pool));
  return commit_planned_files(profile_dir, finished, environment.events, totals, pool);
}

}  // namespace velk
