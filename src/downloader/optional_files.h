// The player's optional-file choices: which files count for this run, and the
// parking of switched-off files under ".disabled-mods".
#pragma once

#include <set>
#include <string>
#include <vector>

#include "downloader/blocking_pool.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

using DisabledSet = std::set<std::string>;

// Every entry must be exactly the path of an optional manifest file that
// applies to this platform; else Manifest "Файл нельзя отключить: " + entry.
Status check_disabled_files(const ProfileManifest& manifest, const DisabledSet& disabled);

// Parks switched-off optional files and brings back switched-on ones whose
// parked copy is intact (a damaged parked copy is deleted). A file whose way
// from the profile passes a link is left alone: the caller has refused every
// such link but those the quarantine moves.
Status apply_optional_file_state(const std::string& profile_dir, const ProfileManifest& manifest,
                                 const DisabledSet& disabled, BlockingPool& pool);

// Copies of the manifest files that apply here and are not switched off, in manifest order.
std::vector<ManifestFile> active_manifest_files(const ProfileManifest& manifest, const DisabledSet& disabled);

}  // namespace velk
