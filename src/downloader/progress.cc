/*
 * Builds and sends the `launcher-progress` event. progress_payload turns a LauncherProgress into
 * the event payload, emit_progress sends it when there is a sink and swallows any exception, and
 * emit_sync_progress fills a LauncherProgress for profile synchronisation with no transfer rate
 * and forwards it.
 */
#include "downloader/progress.h"

namespace velk {

EventPayload progress_payload(const LauncherProgress& progress) {
  // Receivers read the members by name, but the order stays that of the definition.
  EventPayload payload = {
      {"stage", progress.stage},
      {"currentFile", progress.currentFile ? EventPayload(*progress.currentFile) : EventPayload(nullptr)},
      {"completedBytes", progress.completedBytes},
      {"totalBytes", progress.totalBytes},
      {"completedFiles", progress.completedFiles},
      {"totalFiles", progress.totalFiles},
  };
  if (progress.bytesPerSecond) payload["bytesPerSecond"] = *progress.bytesPerSecond;
  return payload;
}

void emit_progress(EventSink* events, const LauncherProgress& progress) {
  // A null sink, as request_full_repair's environment passes, simply sends nothing.
  if (!events) return;
  try {
    events->emit("launcher-progress", progress_payload(progress));
  } catch (...) {
    // Progress is fire-and-forget.
  }
}

void emit_sync_progress(EventSink* events, const std::string& stage, std::optional<std::string> current_file,
                        uint64_t completed_bytes, uint64_t total_bytes, uint64_t completed_files,
                        uint64_t total_files) {
  // The last member, bytesPerSecond, is left empty, so the payload omits that key.
  emit_progress(events, {stage, std::move(current_file), completed_bytes, total_bytes, completed_files,
                         total_files, std::nullopt});
}

}  // namespace velk
