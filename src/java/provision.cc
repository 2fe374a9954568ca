#include "java/provision.h"

#include <fmt/format.h>

#include <optional>

#include "base/clock.h"
#include "downloader/fs_ops.h"
#include "java/archive_checks.h"
#include "java/archive_download.h"
#include "java/extract.h"
#include "java/find_executable.h"
#include "java/java_layout.h"
#include "java/java_progress.h"
#include "logging/log.h"
#include "manifest_trust/platform.h"
#include "manifest_trust/safe_path.h"

namespace velk {
namespace {

void info(const std::string& message) {
  log::info(log::kTargetJava, message);
}

// The job's answer; a job the pool lost answers `lost(<the pool's text>)`.
template <class F, class Lost>
auto run_blocking(BlockingPool& pool, F&& job, Lost&& lost) -> std::invoke_result_t<F> {
  auto future = pool.spawn(std::forward<F>(job));
  try {
    return future.get();
  } catch (...) {
    return unexpected(lost(BlockingPool::task_lost().detail));
  }
}

Result<std::optional<std::string>> find_on_pool(BlockingPool& pool, const RuntimeLayout& layout,
                                                const JavaDownload& download) {
  return pool.run([&]() -> Result<std::optional<std::string>> {
    return find_java_executable(layout.runtime_dir, download.executablePath);
  });
}

Result<HeldLock> take_runtime_lock(BlockingPool& pool, const RuntimeLayout& layout,
                                   const JavaProgress& progress, const JavaLockTiming& timing) {
  const auto waiting_since = Clock::now();
  info("[VL-JRE-110] phase=runtime_lock outcome=waiting");
  progress.emit("java-waiting");
  VELK_TRY_ASSIGN(lock, run_blocking(
                            pool, [&] { return lock_java_runtime(layout.lock_file, timing); },
                            [](const std::string& text) {
                              return LauncherError::filesystem("Не удалось запустить lock Java: " + text);
                            }));
  info(fmt::format("[VL-JRE-111] phase=runtime_lock outcome=acquired elapsed_ms={}",
                   elapsed_ms(waiting_since)));
  return lock;
}

// Steps to a verified archive in the cache: the cached one when valid, else a download.
Status obtain_archive(const JavaDownload& download, const RuntimeLayout& layout, const JavaProgress& progress,
                      BlockingPool& pool, const http::ClientOptions& http_base, const JavaTuning& tuning) {
  const auto verify_started = Clock::now();
  info("[VL-JRE-120] phase=cache_verify outcome=start");
  progress.emit("java-verifying");
  VELK_TRY_ASSIGN(valid, pool.run([&] { return keep_cached_archive(layout.archive, download.sha256); }));
  info(fmt::format("[VL-JRE-121] phase=cache_verify outcome={} elapsed_ms={}",
                   valid ? "valid" : "missing_or_invalid", elapsed_ms(verify_started)));
  if (!valid) {
    const http::Client client(java_download_options(http_base));
    VELK_TRY(download_runtime_archive(
        download, layout, {client, progress, tuning.first_retry_pause, tuning.second_retry_pause}));
  }
  progress.emit("java-verifying", download.size, download.size);
  info("[VL-JRE-140] phase=archive_verify outcome=start");
  VELK_TRY(pool.run([&] { return verify_runtime_archive(layout.archive, download); }));
  info("[VL-JRE-141] phase=archive_verify outcome=ok");
  return {};
}

// Unpacks into the extraction directory, then swaps it in as the runtime directory.
Status unpack_runtime(const JavaDownload& download, const RuntimeLayout& layout, const JavaProgress& progress,
                      BlockingPool& pool) {
  VELK_TRY(pool.run([&]() -> Status {
    VELK_TRY(fs::remove_unpacked_tree(layout.extracting_dir));
    return fs::create_directories(layout.extracting_dir);
  }));
  progress.emit("java-extracting");
  const auto extract_started = Clock::now();
  info("[VL-JRE-150] phase=extract outcome=start");
  const Status extracted = run_blocking(
      pool, [&] { return extract_runtime_archive(layout.archive, layout.extracting_dir, download.archive); },
      [](const std::string& text) { return LauncherError::java_archive(text); });
  if (!extracted) {
    // What a failed unpack wrote is never used, and on a full disk it holds the space the next
    // try needs. A failure to remove it is not the player's problem: the next unpack retries.
    (void)pool.run([&] { return fs::remove_unpacked_tree(layout.extracting_dir); });
    return extracted;
  }
  info(fmt::format("[VL-JRE-151] phase=extract outcome=ok elapsed_ms={}", elapsed_ms(extract_started)));
  return pool.run([&]() -> Status {
    VELK_TRY(fs::remove_unpacked_tree(layout.runtime_dir));
    return fs::rename(layout.extracting_dir, layout.runtime_dir);
  });
}

}  // namespace

Result<std::string> prepare_java_runtime(EventSink* events, const JavaConfig& java,
                                         const std::string& runtimes_dir, const std::string& archive_cache,
                                         BlockingPool& pool, const http::ClientOptions& http_base,
                                         const JavaTuning& tuning) {
  const auto started = Clock::now();
  const JavaDownload* selected = select_java_download(java, current_platform());
  if (!selected) return unexpected(LauncherError::java_unavailable());
  const JavaDownload& download = *selected;
  VELK_TRY(safe_relative_path(download.id));
  VELK_TRY(safe_relative_path(download.executablePath));
  const RuntimeLayout layout = runtime_layout(download, runtimes_dir, archive_cache);
  const JavaProgress progress{events, java.majorVersion};

  info(fmt::format("[VL-JRE-100] phase=runtime_check outcome=start runtime_ref={} expected_size={}",
                   runtime_ref(download.sha256), download.size));
  VELK_TRY_ASSIGN(existing, find_on_pool(pool, layout, download));
  if (existing) {
    info(fmt::format("[VL-JRE-101] phase=runtime_check outcome=ready elapsed_ms={}", elapsed_ms(started)));
    progress.emit("java-ready", download.size, download.size, 1);
    return std::move(*existing);
  }

  VELK_TRY(pool.run([&]() -> Status {
    VELK_TRY(fs::create_directories(runtimes_dir));
    return fs::create_directories(archive_cache);
  }));
  // Held until this function answers, whatever the outcome.
  VELK_TRY_ASSIGN(lock, take_runtime_lock(pool, layout, progress, tuning.lock_timing));

  // Another launcher may have finished the runtime while this one waited.
  VELK_TRY_ASSIGN(finished_meanwhile, find_on_pool(pool, layout, download));
  if (finished_meanwhile) {
    info("[VL-JRE-112] phase=runtime_recheck outcome=ready");
    progress.emit("java-ready", download.size, download.size, 1);
    return std::move(*finished_meanwhile);
  }

  VELK_TRY(obtain_archive(download, layout, progress, pool, http_base, tuning));
  VELK_TRY(unpack_runtime(download, layout, progress, pool));
  VELK_TRY_ASSIGN(found, find_on_pool(pool, layout, download));
  VELK_TRY_ASSIGN(java_path, require_java_executable(std::move(found)));
  progress.emit("java-ready", download.size, download.size, 1);
  info(fmt::format("[VL-JRE-160] phase=complete outcome=ready elapsed_ms={}", elapsed_ms(started)));
  return java_path;
}

}  // namespace velk
