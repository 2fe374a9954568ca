// The progress counters of one game installation and its `launcher-progress` events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/event_sink.h"

namespace velk {

// Shared by every copy of a context and every download running under it.
struct InstallCounters {
  std::atomic<uint64_t> completed_bytes{0};  // files finished, or found valid on disk
  std::atomic<uint64_t> in_flight_bytes{0};  // received by attempts still running
  std::atomic<uint64_t> total_bytes{0};      // sizes known for the files handed over
  std::atomic<uint64_t> completed_files{0};
  std::atomic<uint64_t> total_files{0};
};

// Sleeps between attempts; tests record the waits instead of sleeping.
using RetryWait = std::function<void(std::chrono::milliseconds)>;
void sleep_between_attempts(std::chrono::milliseconds wait);

struct InstallContext {
  EventSink* events = nullptr;  // every window; may be null
  std::string api_base_url;     // without a trailing "/"
  Clock::time_point started;
  std::shared_ptr<InstallCounters> counters;
  std::vector<std::string> mirrored_hosts;
  RetryWait wait = sleep_between_attempts;  // must be callable from several threads
};

// Removes every trailing "/" of the API base, zeroes the counters, reads the clock.
InstallContext new_install_context(EventSink* events, std::string_view api_base_url,
                                   std::vector<std::string> mirrored_hosts,
                                   RetryWait wait = sleep_between_attempts);

// One event from the counters (each read once); a failure to emit is ignored.
void emit_install_progress(const InstallContext& context, const std::string& stage,
                           std::optional<std::string> current_file);

// "minecraft-resolving" with "Метаданные Minecraft".
void report_resolving_metadata(const InstallContext& context);
// Counts one finished file of `bytes`, then "minecraft-downloading" with the label.
void report_file_downloaded(const InstallContext& context, uint64_t bytes, const std::string& label);
// Completed values become the totals, then "minecraft-ready" with no current file.
void report_install_ready(const InstallContext& context);

// completed bytes over the seconds since the start (at least 0.05), truncated.
uint64_t average_bytes_per_second(uint64_t completed_bytes, double elapsed_seconds);

// a + b, held at the largest 64-bit value.
inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

}  // namespace velk
