// Provisioning the Java runtime a profile asks for: reuse, download, verify, unpack.
#pragma once

#include <chrono>
#include <string>

#include "base/event_sink.h"
#include "downloader/blocking_pool.h"
#include "downloader/locks.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

// Pauses and waits the launcher keeps; tests shorten them.
struct JavaTuning {
  std::chrono::milliseconds first_retry_pause{750};
  std::chrono::milliseconds second_retry_pause{1500};
  JavaLockTiming lock_timing = {};
};

// Answers the full path of the Java executable of the download for this machine. A runtime
// already in `runtimes_dir` is answered at once; otherwise, under the runtime's lock, the
// archive is taken from `archive_cache` or downloaded into it, verified, unpacked beside the
// runtime and swapped into place. `http_base` carries the environment's CA and address
// overrides. Emits `launcher-progress` (java-waiting, java-verifying, java-downloading,
// java-extracting, java-ready) to `events` when given.
Result<std::string> prepare_java_runtime(EventSink* events, const JavaConfig& java,
                                         const std::string& runtimes_dir, const std::string& archive_cache,
                                         BlockingPool& pool, const http::ClientOptions& http_base,
                                         const JavaTuning& tuning = {});

}  // namespace velk
