// Durations for log lines: whole milliseconds, truncated.
#pragma once

#include <chrono>
#include <cstdint>

namespace velk {

using Clock = std::chrono::steady_clock;

inline uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace velk
