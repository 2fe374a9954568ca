// Moves files the manifest does not allow out of its protected directories.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "downloader/blocking_pool.h"
#include "downloader/optional_files.h"
#include "manifest_trust/error.h"
#include "manifest_trust/manifest.h"

namespace velk {

// What a quarantine pass compares the walked files with, worked out once from
// the manifest and the disabled set, so that a pass costs a walk of the tree
// and one hash look-up per entry. Paths are kept in their normal form
// (normal_path): "/" and "\" alike, empty components dropped, letter case kept.
struct QuarantineIndex {
  bool enabled = false;                        // the update policy asks for quarantine
  std::vector<std::string> protected_entries;  // as the manifest writes them
  std::unordered_set<std::string> known;       // the active manifest files
  std::unordered_set<std::string> copies;      // a known path followed by the copy suffix
  std::unordered_set<std::string> allowed;     // the allowed extra files
  bool allows_everything = false;              // an allowed entry without components
};

QuarantineIndex index_quarantine(const ProfileManifest& manifest, const DisabledSet& disabled);

// When the update policy asks for it, moves every regular file or link in a
// protected directory that is not a known (active) or allowed path into
// P/.quarantine/<uuid>/; the temporary file of an interrupted copy to a known
// path is deleted instead. Answers the moved paths, relative to P, in the order moved.
Result<std::vector<std::string>> quarantine_unknown_files(const std::string& profile_dir,
                                                          const ProfileManifest& manifest,
                                                          const DisabledSet& disabled, BlockingPool& pool);

// The same pass against an index made once for many passes.
Result<std::vector<std::string>> quarantine_unknown_files(const std::string& profile_dir,
                                                          const QuarantineIndex& index, BlockingPool& pool);

}  // namespace velk
