// Puts fetched files into the profile, moving old ones aside and putting them
// back when placing a file fails.
#pragma once

#include <string>
#include <vector>

#include "base/event_sink.h"
#include "downloader/blocking_pool.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

struct FinishedFile {
  ManifestFile file;
  std::string object_path;
};

struct PlanTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// Places each file in order; the old entry at its path goes to
// P/.rollback/<uuid>. Files that keep the player's edits are copied; others are
// hard links to their cache object (a copy where a link cannot be made).
Status commit_planned_files(const std::string& profile_dir, const std::vector<FinishedFile>& files,
                            EventSink* events, PlanTotals totals, BlockingPool& pool);

// Whether a file keeps the player's edits, so it must never share the cache object.
bool keeps_player_edits(const ManifestFile& file);

}  // namespace velk
