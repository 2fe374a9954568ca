// Prints how fast install_asset_objects brings 4,000 small objects (sizes drawn from a real
// asset index) from a local nginx, beside curl doing the same downloads in the same run, and
// how fast an unchanged re-check is beside sha1sum over the same files.
// bench/assets/run.sh builds and runs it.
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "command.h"
#include "downloader/file_digest.h"
#include "figures.h"
#include "minecraft/assets.h"
#include "minecraft/game_services.h"
#include "nginx.h"

namespace velk::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kObjects = 4000;
constexpr int kRepeats = 5;  // each figure is the median of this many runs
constexpr double kMiB = 1 << 20;
const char* const kIndexFile = VELK_TESTDATA_DIR "/minecraft/assets/indexes/1.12.json";

// splitmix64: fast, and good enough that neither TLS nor a disk can compress it.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// `count` sizes drawn (with replacement) from the sizes of the real index; empty when it is missing.
std::vector<uint64_t> sampled_sizes(size_t count) {
  std::ifstream in(kIndexFile, std::ios::binary);
  const auto index = parse_asset_index(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!index || index->objects.empty()) return {};
  std::vector<uint64_t> real;
  for (const auto& [name, object] : index->objects) real.push_back(object.size);
  Random random{1012};
  std::vector<uint64_t> sizes;
  for (size_t i = 0; i < count; ++i) sizes.push_back(real[random.next() % real.size()]);
  return sizes;
}

// Writes one object per size below <root>/<two hash characters>/<hash> and answers the index.
AssetObjects write_objects(const fs::path& root, const std::vector<uint64_t>& sizes) {
  Random random{7};
  AssetObjects index;
  std::string bytes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    bytes.resize(sizes[i]);
    for (size_t at = 0; at < bytes.size(); at += 8) {
      const uint64_t word = random.next();
      std::memcpy(bytes.data() + at, &word, std::min<size_t>(8, bytes.size() - at));
    }
    Sha1 hasher;
    hasher.update(bytes);
    const std::string hash = hasher.finish();
    fs::create_directories(root / hash.substr(0, 2));
    std::ofstream(root / hash.substr(0, 2) / hash, std::ios::binary).write(bytes.data(), bytes.size());
    index.objects[fmt::format("minecraft/objects/{:04}", i)] = {hash, sizes[i]};
  }
  return index;
}

// One install in this process; answers seconds, or a negative number after printing the error.
double timed_install(const Nginx& nginx, const fs::path& objects, const AssetObjects& index) {
  http::ClientOptions options = game_client_options();
  options.ca_file = nginx.ca_file();
  const http::Client client(options);
  const InstallContext context = new_install_context(nullptr, nginx.url(""), {});
  const AssetSources sources{.client = &client,
                             .context = &context,
                             .objects_directory = objects.string(),
                             .object_base = nginx.url("objects")};
  const auto started = std::chrono::steady_clock::now();
  const Status status = install_asset_objects(sources, index);
  const double seconds = seconds_since(started);
  if (!status) {
    fmt::print("install failed: {}\n", display_text(status.error()));
    return -1;
  }
  return seconds;
}

struct Figures {
  std::vector<double> install, curl, recheck, sha1sum;
};

bool measure(const WorkDir& work, const Nginx& nginx, const AssetObjects& index, Figures& figures) {
  const fs::path list = work.path / "curl-list.txt", curl_out = work.path / "curl-out";
  const fs::path objects = work.path / "objects";
  std::vector<std::string> sha1sum = {"sha1sum"};
  {
    std::ofstream out(list);
    for (const auto& [name, object] : index.objects) {
      const std::string path = object.hash.substr(0, 2) + "/" + object.hash;
      out << "url = \"" << nginx.url("objects/" + path) << "\"\noutput = \"" << (curl_out / path).string()
          << "\"\n";
      sha1sum.push_back((objects / path).string());
    }
  }
  for (int i = 0; i < kRepeats; ++i) {
    fs::remove_all(curl_out);
    ::sync();
    const CommandRun curl =
        run_command({"curl", "--parallel", "--parallel-max", "8", "--cacert", nginx.ca_file(), "--fail",
                     "--silent", "--show-error", "--create-dirs", "--config", list.string()},
                    (work.path / "curl.log").string());
    if (curl.exit_code != 0)
      return fmt::print("curl failed (exit {}); see curl.log\n", curl.exit_code), false;
    figures.curl.push_back(curl.seconds);
    fs::remove_all(curl_out);

    fs::remove_all(objects);
    ::sync();
    const double install = timed_install(nginx, objects, index);
    if (install < 0) return false;
    figures.install.push_back(install);
  }
  for (int i = 0; i < kRepeats; ++i) {
    const double recheck = timed_install(nginx, objects, index);
    if (recheck < 0) return false;
    figures.recheck.push_back(recheck);
    const CommandRun sums = run_command(sha1sum);
    if (sums.exit_code != 0) return fmt::print("sha1sum failed\n"), false;
    figures.sha1sum.push_back(sums.seconds);
  }
  return true;
}

void print_result(const char* what, double value, double target, const char* target_text) {
  fmt::print("  {:<48} {:>8.3f} x     target {:<8} {}\n", what, value, target_text,
             value <= target ? "met" : "MISSED");
}

int run() {
  const std::vector<uint64_t> sizes = sampled_sizes(kObjects);
  if (sizes.empty()) return fmt::print("cannot read the asset index {}\n", kIndexFile), 1;
  const WorkDir work("velk-bench-assets");
  if (work.path.empty()) return fmt::print("cannot make a temporary folder\n"), 1;
  const fs::path root = work.path / "www";

  const auto generating = std::chrono::steady_clock::now();
  const AssetObjects index = write_objects(root / "objects", sizes);
  uint64_t bytes = 0;
  for (uint64_t size : sizes) bytes += size;
  std::vector<uint64_t> sorted = sizes;
  std::sort(sorted.begin(), sorted.end());
  fmt::print("objects: {} ({} distinct), {:.1f} MiB, median {} B, largest {:.1f} MiB, written in {:.1f} s\n",
             sizes.size(), index.objects.size(), bytes / kMiB, sorted[sorted.size() / 2],
             sorted.back() / kMiB, seconds_since(generating));

  auto nginx = Nginx::start((work.path / "nginx").string(), root.string());
  if (!nginx) return fmt::print("{}\n", nginx.error()), 1;

  Figures figures;
  if (!measure(work, **nginx, index, figures)) return 1;

  const double install = median(figures.install), curl = median(figures.curl);
  const double recheck = median(figures.recheck), sums = median(figures.sha1sum);
  fmt::print(
      "\nmedians of {} runs (all runs, s: install {:.3f}; curl {:.3f}; re-check {:.3f}; sha1sum {:.3f})\n",
      kRepeats, fmt::join(figures.install, " "), fmt::join(figures.curl, " "),
      fmt::join(figures.recheck, " "), fmt::join(figures.sha1sum, " "));
  fmt::print("  {:<48} {:>8.3f} s     {:.0f} MiB/s\n", "install_asset_objects into an empty folder", install,
             bytes / kMiB / install);
  fmt::print("  {:<48} {:>8.3f} s     {:.0f} MiB/s\n", "curl --parallel --parallel-max 8 (to files)", curl,
             bytes / kMiB / curl);
  print_result("install / curl", install / curl, 1.2, "<= 1.2");
  fmt::print("  {:<48} {:>8.3f} s\n", "unchanged re-check (an install fetching nothing)", recheck);
  fmt::print("  {:<48} {:>8.3f} s\n", "sha1sum over the same files", sums);
  print_result("re-check / sha1sum", recheck / sums, 1.0, "<= 1.0");
  return 0;
}

}  // namespace
}  // namespace velk::bench

int main() {
  return velk::bench::run();
}
