// Moves files the manifest does not allow out of its protected directories.
#pragma once

#include <string>
#include <vector>

#include "downloader/blocking_pool.h"
#include "downloader/optional_files.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

// When the update policy asks for it, moves every regular file or link in a
// protected directory that is not a known (active) or allowed path into
// P/.quarantine/<uuid>/; the temporary file of an interrupted copy to a known
// path is deleted instead. Answers the moved paths, relative to P, in the order moved.
Result<std::vector<std::string>> quarantine_unknown_files(const std::string& profile_dir,
                                                          const ProfileManifest& manifest,
                                                          const DisabledSet& disabled, BlockingPool& pool);

}  // namespace velk
