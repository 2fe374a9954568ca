#include "profile_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "downloader/file_digest.h"

namespace velk::bench {
namespace {

// splitmix64: fast, and good enough that neither TLS nor a disk can compress it.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t between(uint64_t low, uint64_t high) { return low + next() % (high - low + 1); }
};

}  // namespace

std::vector<uint64_t> mixed_sizes(size_t count, uint64_t total_bytes, uint64_t seed) {
  Random random{seed};
  const size_t small = count * 7 / 10, medium = count * 24 / 100, large = count - small - medium;
  std::vector<uint64_t> sizes;
  uint64_t used = 0;
  for (size_t i = 0; i < small; ++i) sizes.push_back(random.between(1 << 10, 64 << 10));
  for (size_t i = 0; i < medium; ++i) sizes.push_back(random.between(256 << 10, 2 << 20));
  for (uint64_t size : sizes) used += size;
  // The large files share what is left, in random proportions between 1 and 3.
  std::vector<uint64_t> weights;
  uint64_t weight_sum = 0;
  for (size_t i = 0; i < large; ++i) weight_sum += weights.emplace_back(random.between(1, 3));
  const uint64_t rest = total_bytes > used ? total_bytes - used : 0;
  uint64_t given = 0;
  for (size_t i = 0; i < large; ++i) {
    const uint64_t size = i + 1 == large ? rest - given : rest * weights[i] / weight_sum;
    sizes.push_back(size);
    given += size;
  }
  // Interleave the kinds, as a real profile's listing would.
  for (size_t i = sizes.size(); i > 1; --i) std::swap(sizes[i - 1], sizes[random.next() % i]);
  return sizes;
}

std::vector<ServedFile> write_served_files(const std::string& root, const std::vector<uint64_t>& sizes,
                                           uint64_t seed) {
  Random random{seed};
  std::vector<ServedFile> files;
  std::vector<uint64_t> words(1 << 17);  // 1 MiB at a time
  const char* folders[] = {"mods", "resourcepacks", "config", "shaderpacks"};
  for (size_t i = 0; i < sizes.size(); ++i) {
    ServedFile file{fmt::format("{}/file-{:03}.bin", folders[i % 4], i), sizes[i], {}};
    const std::filesystem::path target = std::filesystem::path(root) / file.path;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    Sha256 hasher;
    for (uint64_t left = file.size; left > 0;) {
      for (uint64_t& word : words) word = random.next();
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, words.size() * 8));
      const std::string_view bytes(reinterpret_cast<const char*>(words.data()), piece);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      hasher.update(bytes);
      left -= piece;
    }
    file.sha256 = hasher.finish();
    files.push_back(std::move(file));
  }
  return files;
}

ProfileManifest manifest_of(const std::vector<ServedFile>& files, const std::string& url_prefix) {
  ProfileManifest manifest;
  manifest.schemaVersion = 1;
  manifest.profileId = "bench";
  manifest.profileVersion = "1";
  manifest.compatibility = {{"any", "any"}};
  for (const ServedFile& served : files) {
    ManifestFile file;
    file.path = served.path;
    file.size = served.size;
    file.sha256 = served.sha256;
    file.url = url_prefix + served.path;
    file.type = "mod";
    file.policy = "managed";
    manifest.files.push_back(std::move(file));
  }
  return manifest;
}

}  // namespace velk::bench
