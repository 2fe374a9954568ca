// Prints how fast sync_profile_files fills and re-checks a profile of 500
// files / 300 MiB served by a local nginx, beside curl and sha256sum doing the
// same work in the same run, and the peak memory of one sync of a 1 GiB file.
// bench/sync/run.sh builds and runs it; README.md says what the figures mean.
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "command.h"
#include "downloader/blocking_pool.h"
#include "downloader/sync.h"
#include "figures.h"
#include "manifest_trust/canonical_json.h"
#include "nginx.h"
#include "profile_files.h"

namespace velk::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFiles = 500;
constexpr uint64_t kProfileBytes = 300ull << 20;
constexpr uint64_t kBigFileBytes = 1ull << 30;
constexpr int kRepeats = 5;  // each figure is the median of this many runs
constexpr double kMiB = 1 << 20;

// Writes back what earlier runs left in the page cache, so their disk work
// does not land on the next figure.
void settle() {
  ::sync();
}

struct Figures {
  std::vector<double> sync, curl, recheck, sha256sum;
};

// One sync in this process; answers seconds, or a negative number after printing the error.
double timed_sync(const fs::path& profile, const fs::path& objects, const ProfileManifest& manifest,
                  const std::string& ca_file) {
  fs::create_directories(profile);
  fs::create_directories(objects);
  BlockingPool pool;
  SyncEnvironment environment{pool, nullptr, {}};
  environment.http_options.ca_file = ca_file;
  const auto started = std::chrono::steady_clock::now();
  const Status status = sync_profile_files(profile, objects, manifest, {}, false, 0, environment);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!status) {
    fmt::print("sync failed: {}\n", display_text(status.error()));
    return -1;
  }
  return seconds;
}

// curl's config file: the manifest's URLs, each with an output file of the same profile path.
void write_curl_list(const fs::path& list, const ProfileManifest& manifest, const fs::path& out_dir) {
  std::ofstream out(list);
  for (const ManifestFile& file : manifest.files)
    out << "url = \"" << file.url << "\"\noutput = \"" << (out_dir / file.path).string() << "\"\n";
}

bool measure_downloads(const WorkDir& work, const Nginx& nginx, const ProfileManifest& manifest,
                       Figures& figures) {
  const fs::path list = work.path / "curl-list.txt", out_dir = work.path / "curl-out";
  write_curl_list(list, manifest, out_dir);
  for (int i = 0; i < kRepeats; ++i) {
    fs::remove_all(out_dir);
    settle();
    const CommandRun curl =
        run_command({"curl", "--parallel", "--parallel-max", "4", "--cacert", nginx.ca_file(), "--fail",
                     "--silent", "--show-error", "--create-dirs", "--config", list.string()},
                    (work.path / "curl.log").string());
    if (curl.exit_code != 0) {
      std::ifstream log(work.path / "curl.log");
      fmt::print("curl failed (exit {}):\n{}\n", curl.exit_code,
                 std::string(std::istreambuf_iterator<char>(log), {}));
      return false;
    }
    figures.curl.push_back(curl.seconds);
    fs::remove_all(out_dir);

    // Every sync starts from an empty cache and profile; the last one stays for the re-check.
    fs::remove_all(work.path / "profile");
    fs::remove_all(work.path / "objects");
    settle();
    const double sync = timed_sync(work.path / "profile", work.path / "objects", manifest, nginx.ca_file());
    if (sync < 0) return false;
    figures.sync.push_back(sync);
  }
  return true;
}

bool measure_rechecks(const WorkDir& work, const std::vector<ServedFile>& files, const Nginx& nginx,
                      const ProfileManifest& manifest, Figures& figures) {
  std::vector<std::string> sha256sum = {"sha256sum"};
  for (const ServedFile& file : files) sha256sum.push_back((work.path / "profile" / file.path).string());
  for (int i = 0; i < kRepeats; ++i) {
    settle();
    const double recheck =
        timed_sync(work.path / "profile", work.path / "objects", manifest, nginx.ca_file());
    if (recheck < 0) return false;
    figures.recheck.push_back(recheck);
    const CommandRun sums = run_command(sha256sum);
    if (sums.exit_code != 0) {
      fmt::print("sha256sum failed\n");
      return false;
    }
    figures.sha256sum.push_back(sums.seconds);
  }
  return true;
}

// The peak resident memory (KiB) of sync_driver fetching one 1 GiB file, or -1.
long measure_big_file_peak(const WorkDir& work, const Nginx& nginx) {
  const fs::path root = work.path / "www";
  const std::vector<ServedFile> big = write_served_files((root / "big").string(), {kBigFileBytes}, 99);
  const ProfileManifest manifest = manifest_of(big, nginx.url("big/"));
  const fs::path manifest_file = work.path / "big-manifest.json";
  std::ofstream(manifest_file) << serialize_profile_manifest(manifest);
  const std::string log = (work.path / "big-sync.log").string();
  const CommandRun run =
      run_command({VELK_SYNC_DRIVER, manifest_file.string(), (work.path / "big-profile").string(),
                   (work.path / "big-objects").string(), nginx.ca_file()},
                  log);
  if (run.exit_code != 0) {
    fmt::print("the 1 GiB sync failed; see {}\n", log);
    return -1;
  }
  fmt::print("1 GiB sync (sync_driver, own process): {:.2f} s\n", run.seconds);
  return run.peak_rss_kib;
}

void print_result(const char* what, double value, const char* unit, double target, const char* target_text) {
  fmt::print("  {:<44} {:>8.3f} {:<4}  target {:<14} {}\n", what, value, unit, target_text,
             value <= target ? "met" : "MISSED");
}

int run() {
  const WorkDir work("velk-bench");
  if (work.path.empty()) return fmt::print("cannot make a temporary folder\n"), 1;
  const fs::path root = work.path / "www";

  const auto generating = std::chrono::steady_clock::now();
  const std::vector<ServedFile> files =
      write_served_files((root / "files").string(), mixed_sizes(kFiles, kProfileBytes, 7), 7);
  uint64_t bytes = 0;
  for (const ServedFile& file : files) bytes += file.size;
  fmt::print(
      "profile: {} files, {:.1f} MiB (largest {:.1f} MiB), written in {:.1f} s\n", files.size(), bytes / kMiB,
      std::max_element(files.begin(), files.end(), [](auto& a, auto& b) { return a.size < b.size; })->size /
          kMiB,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - generating).count());

  auto nginx = Nginx::start((work.path / "nginx").string(), root.string());
  if (!nginx) return fmt::print("{}\n", nginx.error()), 1;
  const ProfileManifest manifest = manifest_of(files, (*nginx)->url("files/"));

  Figures figures;
  if (!measure_downloads(work, **nginx, manifest, figures)) return 1;
  if (!measure_rechecks(work, files, **nginx, manifest, figures)) return 1;
  const long peak_kib = measure_big_file_peak(work, **nginx);
  if (peak_kib < 0) return 1;

  const double sync = median(figures.sync), curl = median(figures.curl);
  const double recheck = median(figures.recheck), sums = median(figures.sha256sum);
  fmt::print(
      "\nmedians of {} runs (all runs, s: sync {:.3f}; curl {:.3f}; re-check {:.3f}; sha256sum {:.3f})\n",
      kRepeats, fmt::join(figures.sync, " "), fmt::join(figures.curl, " "), fmt::join(figures.recheck, " "),
      fmt::join(figures.sha256sum, " "));
  fmt::print("  {:<44} {:>8.3f} s     {:.0f} MiB/s\n", "sync into an empty cache and profile", sync,
             bytes / kMiB / sync);
  fmt::print("  {:<44} {:>8.3f} s     {:.0f} MiB/s\n", "curl --parallel --parallel-max 4 (to files)", curl,
             bytes / kMiB / curl);
  print_result("sync / curl", sync / curl, "x", 1.1, "<= 1.1");
  fmt::print("  {:<44} {:>8.3f} s\n", "unchanged re-check (a sync fetching nothing)", recheck);
  fmt::print("  {:<44} {:>8.3f} s\n", "sha256sum over the same files", sums);
  print_result("re-check / sha256sum", recheck / sums, "x", 1.0, "<= 1.0");
  print_result("peak resident memory, 1 GiB file (VmHWM)", peak_kib / 1024.0, "MiB", 64, "< 64 MiB");
  return 0;
}

}  // namespace
}  // namespace velk::bench

int main() {
  return velk::bench::run();
}
