// The `launcher-progress` event and its payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/event_sink.h"

namespace velk {

struct LauncherProgress {
  std::string stage;
  std::optional<std::string> currentFile;
  uint64_t completedBytes = 0;
  uint64_t totalBytes = 0;
  uint64_t completedFiles = 0;
  uint64_t totalFiles = 0;
  std::optional<uint64_t> bytesPerSecond;  // left out of the profile-sync events
};

// Members in the order of the struct; `bytesPerSecond` only when it is set.
EventPayload progress_payload(const LauncherProgress& progress);

// Emits `launcher-progress`; a failure to emit never fails the work.
void emit_progress(EventSink* events, const LauncherProgress& progress);

// The profile-sync form, without `bytesPerSecond`.
void emit_sync_progress(EventSink* events, const std::string& stage, std::optional<std::string> current_file,
                        uint64_t completed_bytes, uint64_t total_bytes, uint64_t completed_files,
                        uint64_t total_files);

}  // namespace velk
