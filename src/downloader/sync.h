// Brings a profile directory to the state its verified manifest describes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/event_sink.h"
#include "downloader/blocking_pool.h"
#include "http/client.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

struct SyncEnvironment {
  BlockingPool& pool;
  EventSink* events = nullptr;
  // The launcher keeps the defaults; tests and development tools add a CA or address overrides.
  http::ClientOptions http_options = {};
};

// In order: the disabled-file check, the link check of the manifest paths and
// the parked copies (so that a refused profile has nothing moved), the
// optional-file state, the quarantine, the local scan, the plan, the downloads
// into the object cache (at most four at once) and the commit. The caller
// holds the profile lock.
Status sync_profile_files(const std::string& profile_dir, const std::string& object_dir,
                          const ProfileManifest& manifest,
                          const std::vector<std::string>& disabled_optional_files, bool repair,
                          uint64_t bandwidth_limit_kbps, SyncEnvironment& environment);

// The client settings of profile-file downloads on top of the environment's.
http::ClientOptions profile_download_options(http::ClientOptions base);

}  // namespace velk
