// The `launcher-progress` events of Java provisioning.
#pragma once

#include <cstdint>
#include <string>

#include "base/event_sink.h"

namespace velk {

// Emits one event for "Java <major>" with totalFiles 1 and bytesPerSecond; never fails.
struct JavaProgress {
  EventSink* events;
  uint32_t major_version;

  void emit(const std::string& stage, uint64_t completed_bytes = 0, uint64_t total_bytes = 0,
            uint64_t completed_files = 0, uint64_t bytes_per_second = 0) const;
};

}  // namespace velk
