// Downloading a runtime archive into the archive cache: resume from the partial file,
// size and SHA-256 checks, progress, three attempts.
#pragma once

#include <chrono>

#include "http/client.h"
#include "java/java_layout.h"
#include "java/java_progress.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

struct ArchiveDownloadContext {
  const http::Client& client;
  JavaProgress progress;
  std::chrono::milliseconds first_retry_pause{750};    // after attempt 1
  std::chrono::milliseconds second_retry_pause{1500};  // after attempt 2
};

// Brings `download` to `layout.archive` through `layout.partial`, up to three attempts; the
// third failure is the answer. The partial file stays for the next try unless it was found
// oversized or with a wrong digest.
Status download_runtime_archive(const JavaDownload& download, const RuntimeLayout& layout,
                                const ArchiveDownloadContext& context);

// The client settings of archive downloads on top of the environment's.
http::ClientOptions java_download_options(http::ClientOptions base);

}  // namespace velk
