// Fetching one content into the shared object cache: resume, retries,
// bandwidth cap, size and SHA-256 checks, progress.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/event_sink.h"
#include "downloader/commit.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

// O/<first two characters of the digest>/<digest>.
std::string object_path(const std::string& object_dir, const std::string& sha256);

struct SyncCounters {
  std::atomic<uint64_t> completed_bytes{0};
  std::atomic<uint64_t> completed_files{0};
};

struct FetchContext {
  const http::Client& client;
  EventSink* events;
  SyncCounters& counters;
  PlanTotals totals;
  uint64_t bandwidth_limit_kbps = 0;  // per transfer, 1024 bytes per second; 0 = no cap
  std::chrono::milliseconds first_retry_pause{500};
};

// Brings the content of `file` to its object path: a cache hit costs a digest,
// otherwise up to three attempts. Answers the object path.
Result<std::string> fetch_object(const ManifestFile& file, const std::string& object_dir,
                                 const FetchContext& context);

// The first 12 characters of a digest text for log lines, or "invalid-hash".
std::string file_ref(const std::string& sha256);

}  // namespace velk
