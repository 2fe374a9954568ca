#include "minecraft/install_context.h"

#include <cmath>
#include <thread>

#include "downloader/progress.h"

namespace velk {

void sleep_between_attempts(std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
}

InstallContext new_install_context(EventSink* events, std::string_view api_base_url,
                                   std::vector<std::string> mirrored_hosts, RetryWait wait) {
  while (!api_base_url.empty() && api_base_url.back() == '/') api_base_url.remove_suffix(1);
  InstallContext context;
  context.events = events;
  context.api_base_url = std::string(api_base_url);
  context.started = Clock::now();
  context.counters = std::make_shared<InstallCounters>();
  context.mirrored_hosts = std::move(mirrored_hosts);
  context.wait = std::move(wait);
  return context;
}

uint64_t average_bytes_per_second(uint64_t completed_bytes, double elapsed_seconds) {
  const double rate = static_cast<double>(completed_bytes) / std::max(elapsed_seconds, 0.05);
  if (!(rate > 0)) return 0;  // negative or not a number
  // 2^64 is exact in a double; anything from there on does not fit.
  if (rate >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(rate);
}

void emit_install_progress(const InstallContext& context, const std::string& stage,
                           std::optional<std::string> current_file) {
  const InstallCounters& counters = *context.counters;
  const uint64_t completed = saturating_add(counters.completed_bytes.load(), counters.in_flight_bytes.load());
  const double elapsed = std::chrono::duration<double>(Clock::now() - context.started).count();
  LauncherProgress progress;
  progress.stage = stage;
  progress.currentFile = std::move(current_file);
  progress.completedBytes = completed;
  progress.totalBytes = counters.total_bytes.load();
  progress.completedFiles = counters.completed_files.load();
  progress.totalFiles = counters.total_files.load();
  progress.bytesPerSecond = average_bytes_per_second(completed, elapsed);
  emit_progress(context.events, progress);
}

void report_resolving_metadata(const InstallContext& context) {
  emit_install_progress(context, "minecraft-resolving", "Метаданные Minecraft");
}

void report_file_downloaded(const InstallContext& context, uint64_t bytes, const std::string& label) {
  context.counters->completed_bytes += bytes;
  context.counters->completed_files += 1;
  emit_install_progress(context, "minecraft-downloading", label);
}

void report_install_ready(const InstallContext& context) {
  InstallCounters& counters = *context.counters;
  counters.completed_bytes.store(counters.total_bytes.load());
  counters.completed_files.store(counters.total_files.load());
  emit_install_progress(context, "minecraft-ready", std::nullopt);
}

}  // namespace velk
