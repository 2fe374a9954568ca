// The benchmark's profile: files of random bytes written below a web root,
// and the manifest that lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "manifest_trust/manifest.h"

namespace velk::bench {

struct ServedFile {
  std::string path;  // below the web root, also the profile path
  uint64_t size = 0;
  std::string sha256;
};

// Sizes for `count` files adding up to `total_bytes`: many of a few KiB, some
// of a MiB or two, a few large ones taking the rest. The same for a seed.
std::vector<uint64_t> mixed_sizes(size_t count, uint64_t total_bytes, uint64_t seed);

// Writes one file per size (random bytes) below `root` and answers them with their digests.
std::vector<ServedFile> write_served_files(const std::string& root, const std::vector<uint64_t>& sizes,
                                           uint64_t seed);

// A manifest of managed files whose URLs are `url_prefix` + path.
ProfileManifest manifest_of(const std::vector<ServedFile>& files, const std::string& url_prefix);

}  // namespace velk::bench
